/*
 * A polling thread raises m_largest until the destructor sets m_stop and joins it.
 */
#include "common/FileSizeWatch.h"

#include <QFile>

#include <chrono>

#include <sys/stat.h>

FileSizeWatch::FileSizeWatch(const QString &path) : m_path(QFile::encodeName(path))
{
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            struct stat status {};
            // A failed stat() changes nothing, so a removed file keeps its maximum.
            if (::stat(m_path.constData(), &status) == 0 && qint64(status.st_size) > m_largest.load())
                m_largest.store(qint64(status.st_size));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

FileSizeWatch::~FileSizeWatch()
{
    m_stop.store(true);
    m_thread.join();
}
