#include "updater/InstallerLock.h"

#include "updater/FolderHandle.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace updater {

InstallerLock::InstallerLock(const UpdatePlan &plan, Wait wait)
{
    const FolderHandle folder = FolderHandle::open(plan.journal.parent_path());
    m_fd = folder.openFile("updater.lock", O_RDWR | O_CREAT, 0644);
    if (m_fd < 0)
        return;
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
