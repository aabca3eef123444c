/*
 * Sets the limits above zero one after another and stops at the first refusal; limits set before
 * it stay in force.
 */
#include "platform/ProcessLimits.h"

#include <cerrno>
#include <sys/resource.h>

namespace Platform {

int ProcessLimits::apply() const
{
    const auto set = [](int resource, rlim_t soft, rlim_t hard) {
        const rlimit limit{soft, hard};
        return setrlimit(resource, &limit) == 0 ? 0 : errno;
    };
    int failed = 0;
    if (addressSpaceBytes > 0 && !failed)
        failed = set(RLIMIT_AS, rlim_t(addressSpaceBytes), rlim_t(addressSpaceBytes));
    // With 10 seconds the soft limit is 10 and the hard one 11.
    if (processorSeconds > 0 && !failed)
        failed = set(RLIMIT_CPU, rlim_t(processorSeconds), rlim_t(processorSeconds) + 1);
    if (fileSizeBytes > 0 && !failed)
        failed = set(RLIMIT_FSIZE, rlim_t(fileSizeBytes), rlim_t(fileSizeBytes));
    return failed;
}

} // namespace Platform
