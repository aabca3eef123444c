#include "updater/InstallerLock.h"

#include "updater/FolderHandle.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

// The errors that say what stands at the name, as opposed to a folder that
// cannot take a new file.
bool meansDamaged(int error)
{
    return error == ELOOP || error == EISDIR || error == EINVAL || error == ENXIO || error == EACCES
        || error == EPERM || error == EMLINK;
}

} // namespace

InstallerLock::InstallerLock(const UpdatePlan &plan, Wait wait)
    : m_path(plan.journal.parent_path() / "updater.lock")
{
    const FolderHandle folder = FolderHandle::open(plan.journal.parent_path());
    m_fd = folder.openFile("updater.lock", O_RDWR | O_CREAT, 0644);
    if (m_fd < 0) {
        m_state = folder.isOpen() && meansDamaged(errno) ? Damaged : Unavailable;
        return;
    }
    struct stat status{};
    if (::fstat(m_fd, &status) != 0 || status.st_uid != ::geteuid()) {
        m_state = Damaged;
        return;
    }
    // An open-file-description lock: it belongs to this descriptor alone,
    // which closes on exec, so the programs that the installer starts do not
    // inherit it, and the application can test for it without taking it.
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int result;
    do {
        result = ::fcntl(m_fd, wait == WaitForIt ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        m_state = Held;
    else if (errno == EAGAIN || errno == EACCES)
        m_state = HeldElsewhere;
}

InstallerLock::~InstallerLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace updater
