/*
 * Opens a path without blocking, checks the open descriptor with fstat, and returns it in blocking
 * mode only for a regular file.
 */
#include "platform/PlainFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

int openPlainFileToRead(const QString &path, bool followLinks)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat status{};
    int refusal = 0;
    if (::fstat(fd, &status) != 0)
        refusal = errno;
    else if (!S_ISREG(status.st_mode))
        refusal = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    if (refusal != 0) {
        ::close(fd);
        // Set after close, which may change errno itself, so the caller sees why the file was
        // refused.
        errno = refusal;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace Platform
