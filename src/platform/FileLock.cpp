#include "platform/FileLock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

LockState lockState(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? LockState::Free : LockState::Untestable;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return LockState::Untestable;
    }
    // The installer's lock belongs to its open file description, so asking
    // from a description of our own reports it, even within one process.
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const int asked = ::fcntl(fd, F_OFD_GETLK, &probe);
    ::close(fd);
    if (asked != 0)
        return LockState::Untestable;
    return probe.l_type != F_UNLCK ? LockState::Held : LockState::Free;
}

bool isLockedByAnotherProcess(const QString &path)
{
    return lockState(path) == LockState::Held;
}

} // namespace Platform
