#pragma once

#include <QString>

#include <cerrno>
#include <cstring>

namespace Platform {

// "what: the system's words for the error", for a call that failed.
inline QString callFailure(const char *what, int error = errno)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace Platform
