#pragma once

#include "updater/UpdatePlan.h"

#include <filesystem>

namespace updater {

// The lock that an installer holds on "updater.lock" beside the journal for
// as long as it runs. The system drops it when the process ends, however it
// ends, so the application knows a "running" result whose installer died from
// one that is still at work, and a recovery never runs beside a job.
class InstallerLock
{
public:
    enum Wait { WaitForIt, DontWait };
    // Damaged: something stands at the lock's name that is not a plain file
    // of this account which it can open (a folder, a link, a pipe, another
    // account's file). No installer may work beside it, since the
    // application cannot tell whether one is at work.
    enum State { Held, HeldElsewhere, Damaged, Unavailable };

    InstallerLock(const UpdatePlan &plan, Wait wait);
    InstallerLock(const InstallerLock &) = delete;
    InstallerLock &operator=(const InstallerLock &) = delete;
    ~InstallerLock();

    State state() const { return m_state; }
    const std::filesystem::path &path() const { return m_path; }

private:
    int m_fd = -1;
    State m_state = Unavailable;
    std::filesystem::path m_path;
};

} // namespace updater
