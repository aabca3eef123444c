/*
 * Swaps descriptor 1 for a temporary file and back.
 */
#include "common/GeometryStdoutCapture.h"

#include <cstdio>
#include <unistd.h>

GeometryStdoutCapture::GeometryStdoutCapture()
{
    if (!m_file.open())
        return;
    // Text buffered earlier belongs to the real output.
    std::fflush(stdout);
    m_savedStdout = ::dup(STDOUT_FILENO);
    if (m_savedStdout >= 0)
        ::dup2(m_file.handle(), STDOUT_FILENO);
}

GeometryStdoutCapture::~GeometryStdoutCapture()
{
    finish();
}

QByteArray GeometryStdoutCapture::finish()
{
    if (m_savedStdout < 0)
        return QByteArray();
    // Buffered text must reach the file before the switch back.
    std::fflush(stdout);
    ::dup2(m_savedStdout, STDOUT_FILENO);
    ::close(m_savedStdout);
    // Makes a second finish(), such as the destructor's, return empty.
    m_savedStdout = -1;
    m_file.seek(0);
    return m_file.readAll();
}
