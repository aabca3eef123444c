/*
 * Answers size() from a value stored at opening.
 */
#include "io/SizedInputFile.h"

bool SizedInputFile::openForReading()
{
    if (!open(QIODevice::ReadOnly))
        return false;
    // Qualified, as the override would return m_size itself once open.
    m_size = QFile::size();
    return true;
}

qint64 SizedInputFile::size() const
{
    return isOpen() ? m_size : QFile::size();
}
