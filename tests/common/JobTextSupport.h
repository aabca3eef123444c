#pragma once

#include <QString>

#include <initializer_list>

namespace TestSupport {

// A string of the given character codes: the binary runs of a job text.
inline QString charCodes(std::initializer_list<int> codes)
{
    QString text;
    for (int code : codes)
        text.append(QChar(ushort(code)));
    return text;
}

} // namespace TestSupport
