#include "platform/FileLock.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool isLockedByAnotherProcess(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The installer's lock belongs to its open file description, so asking
    // from a description of our own reports it, even within one process.
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace Platform
