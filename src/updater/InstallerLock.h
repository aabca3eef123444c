#pragma once

#include "updater/UpdatePlan.h"

namespace updater {

// The lock that an installer holds on "updater.lock" beside the journal for
// as long as it runs. The system drops it when the process ends, however it
// ends, so the application knows a "running" result whose installer died from
// one that is still at work, and a recovery never runs beside a job.
class InstallerLock
{
public:
    enum Wait { WaitForIt, DontWait };
    enum State { Held, HeldElsewhere, Unavailable };

    InstallerLock(const UpdatePlan &plan, Wait wait);
    InstallerLock(const InstallerLock &) = delete;
    InstallerLock &operator=(const InstallerLock &) = delete;
    ~InstallerLock();

    State state() const { return m_state; }

private:
    int m_fd = -1;
    State m_state = Unavailable;
};

} // namespace updater
