#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// The search path without curl while this lives, so that an https address
// takes Qt's road.
class PathWithoutCurl
{
public:
    PathWithoutCurl() : m_saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(m_empty.path())); }
    ~PathWithoutCurl() { qputenv("PATH", m_saved); }
    PathWithoutCurl(const PathWithoutCurl &) = delete;
    PathWithoutCurl &operator=(const PathWithoutCurl &) = delete;

private:
    QTemporaryDir m_empty;
    QByteArray m_saved;
};
