#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Redirects the process's standard output into a private temporary file
// until finish(), for tests of printers that write there.
class GeometryStdoutCapture
{
public:
    GeometryStdoutCapture();
    ~GeometryStdoutCapture();

    // Restores standard output and returns what was written meanwhile.
    QByteArray finish();

private:
    QTemporaryFile m_file;
    int m_savedStdout = -1;
};
