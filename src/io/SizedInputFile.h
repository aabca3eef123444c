#pragma once

#include <QFile>

// A file opened for reading whose size is taken once. QFile asks the file
// system for the size on every call, and the record readers ask for the
// bytes left after every path and picture they bound, and at every record.
class SizedInputFile : public QFile
{
public:
    using QFile::QFile;

    bool openForReading();
    qint64 size() const override;

private:
    qint64 m_size = 0;
};
