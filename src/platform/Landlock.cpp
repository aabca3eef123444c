/*
 * Wraps the Landlock system calls and works out what each interface version supports. A caller
 * asks version() first, since its answer selects the rights to handle and the structure size
 * createRuleSet passes. Rules are then added to the returned descriptor, and restrictSelf puts
 * them in force.
 */
#include "platform/Landlock.h"

#include <cerrno>
#include <cstddef>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Landlock {

namespace {

// Packed as the kernel declares it: 12 bytes, not 16.
struct BeneathAttributes
{
    std::uint64_t allowedRights;
    std::int32_t parent;
} __attribute__((packed));

constexpr unsigned askVersion = 1U << 0;
constexpr int pathBeneath = 1;

// The size the kernel of `version` expects: a larger one is refused by an
// older kernel (unless the rest is zero), a smaller one silently drops what
// it leaves out.
std::size_t attributesSizeFor(int version)
{
    // Version 5 gets 16 bytes, version 3 gets 8.
    if (version >= 6)
        return sizeof(RuleSetAttributes);
    if (version >= 4)
        return offsetof(RuleSetAttributes, scopes);
    return offsetof(RuleSetAttributes, handledNetworkRights);
}

} // namespace

static_assert(sizeof(RuleSetAttributes) == 24, "the kernel reads three 64-bit members");

std::uint64_t fileRightsOf(int version)
{
    if (version <= 0)
        return 0;
    // Rights add up: version 3 has the first set, refer and truncate, but not deviceControl.
    std::uint64_t rights = firstVersionRights;
    if (version >= 2)
        rights |= refer;
    if (version >= 3)
        rights |= truncate;
    if (version >= 5)
        rights |= deviceControl;
    return rights;
}

std::uint64_t networkRightsOf(int version)
{
    return version >= 4 ? bindTcp | connectTcp : 0;
}

std::uint64_t scopesOf(int version)
{
    return version >= 6 ? abstractSocketScope | signalScope : 0;
}

int version()
{
    // With this flag the call returns the version number and creates no descriptor.
    const long answer = syscall(SYS_landlock_create_ruleset, nullptr, 0, askVersion);
    return answer < 0 ? 0 : int(answer);
}

int createRuleSet(const RuleSetAttributes &attributes, int version)
{
    return int(syscall(SYS_landlock_create_ruleset, &attributes, attributesSizeFor(version), 0));
}

bool allowBeneath(int ruleSet, int beneath, std::uint64_t rights)
{
    // The kernel refuses rights the rule set does not handle.
    const BeneathAttributes attributes{rights, beneath};
    return syscall(SYS_landlock_add_rule, ruleSet, pathBeneath, &attributes, 0) == 0;
}

bool restrictSelf(int ruleSet)
{
    // Cannot be undone for the thread; later rule sets only restrict further.
    return syscall(SYS_landlock_restrict_self, ruleSet, 0) == 0;
}

} // namespace Platform::Landlock
