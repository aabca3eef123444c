#include "platform/Landlock.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Landlock {

namespace {

// The kernel reads the first member alone from a caller that passes this
// size, whatever its version: the rights to files.
struct RuleSetAttributes
{
    std::uint64_t handledFileRights;
};

struct BeneathAttributes
{
    std::uint64_t allowedRights;
    std::int32_t parent;
} __attribute__((packed));

constexpr unsigned askVersion = 1U << 0;
constexpr int pathBeneath = 1;

} // namespace

std::uint64_t fileRightsOf(int version)
{
    if (version <= 0)
        return 0;
    std::uint64_t rights = firstVersionRights;
    if (version >= 2)
        rights |= refer;
    if (version >= 3)
        rights |= truncate;
    if (version >= 5)
        rights |= deviceControl;
    return rights;
}

int version()
{
    const long answer = syscall(SYS_landlock_create_ruleset, nullptr, 0, askVersion);
    return answer < 0 ? 0 : int(answer);
}

int createRuleSet(std::uint64_t handledRights)
{
    const RuleSetAttributes attributes{handledRights};
    return int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
}

bool allowBeneath(int ruleSet, int beneath, std::uint64_t rights)
{
    const BeneathAttributes attributes{rights, beneath};
    return syscall(SYS_landlock_add_rule, ruleSet, pathBeneath, &attributes, 0) == 0;
}

bool restrictSelf(int ruleSet)
{
    return syscall(SYS_landlock_restrict_self, ruleSet, 0) == 0;
}

} // namespace Platform::Landlock
