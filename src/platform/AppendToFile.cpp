#include "platform/AppendToFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool appendToPlainFile(const QString &path, const QByteArray &bytes)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    qint64 done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        done += ok ? written : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // A part of the bytes, left by a disk that filled within them, would
    // stand before the next try's whole line on one line of its own.
    if (!ok && done > 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, status.st_size) == 0)
        ::fsync(fd);
    return ::close(fd) == 0 && ok;
}

} // namespace Platform
