#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// The largest size a file reaches while this object lives, looked at every
// millisecond from a thread of its own: it sees the file grow while the
// thread under test is busy and after the file has been removed again.
class FileSizeWatch
{
public:
    explicit FileSizeWatch(const QString &path);
    ~FileSizeWatch();
    FileSizeWatch(const FileSizeWatch &) = delete;
    FileSizeWatch &operator=(const FileSizeWatch &) = delete;

    // The largest size seen so far; -1 when the file never existed.
    qint64 largest() const { return m_largest.load(); }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_largest{-1};
    std::thread m_thread;
};
