#pragma once

#include <cstdint>

// The kernel's path rules (Landlock), as its documented interface defines
// them: Debian 12's header stops at the second version, and the system
// library has no wrappers for its calls.
namespace Platform::Landlock {

// Access rights to files, by the version of the interface that brought them.
constexpr std::uint64_t executeFile = 1ULL << 0;
constexpr std::uint64_t writeFile = 1ULL << 1;
constexpr std::uint64_t readFile = 1ULL << 2;
constexpr std::uint64_t readFolder = 1ULL << 3;
constexpr std::uint64_t removeFolder = 1ULL << 4;
constexpr std::uint64_t removeFile = 1ULL << 5;
constexpr std::uint64_t makeFolder = 1ULL << 7;
constexpr std::uint64_t makeRegularFile = 1ULL << 8;
constexpr std::uint64_t firstVersionRights = (1ULL << 13) - 1; // execute .. make a symbolic link
constexpr std::uint64_t refer = 1ULL << 13;                     // version 2
constexpr std::uint64_t truncate = 1ULL << 14;                  // version 3
constexpr std::uint64_t deviceControl = 1ULL << 15;             // version 5: ioctl on devices
// The rights a rule on a file, not a folder, may give.
constexpr std::uint64_t fileOnlyRights = executeFile | writeFile | readFile | truncate | deviceControl;

// Rights to the network, from version 4: binding and connecting TCP ports.
constexpr std::uint64_t bindTcp = 1ULL << 0;
constexpr std::uint64_t connectTcp = 1ULL << 1;

// What a confined process may no longer reach outside its own domain, from
// version 6: sockets of the abstract namespace, and signals (those sent by
// kill and its kin, and those a file's owner gets for its input).
constexpr std::uint64_t abstractSocketScope = 1ULL << 0;
constexpr std::uint64_t signalScope = 1ULL << 1;

// What a rule set handles, in the form the kernel reads: a caller passes as
// much of it as the running kernel's version knows.
struct RuleSetAttributes
{
    std::uint64_t handledFileRights = 0;
    std::uint64_t handledNetworkRights = 0; // version 4
    std::uint64_t scopes = 0;               // version 6
};

// Every right to files the running kernel's version knows; 0 for none.
std::uint64_t fileRightsOf(int version);
// Every right to the network it knows; 0 before version 4.
std::uint64_t networkRightsOf(int version);
// Every scope it knows; 0 before version 6.
std::uint64_t scopesOf(int version);

// The running kernel's version of the interface; 0 where it has none (or
// it is turned off).
int version();

// A new rule set that handles what `attributes` name, passed as far as
// `version` reads them: -1 (errno set) on failure.
int createRuleSet(const RuleSetAttributes &attributes, int version);
// Lets `rights` reach what `beneath` (a descriptor, best opened O_PATH) names
// and all below it.
bool allowBeneath(int ruleSet, int beneath, std::uint64_t rights);
// Holds the rule set for the calling thread and the threads it starts from
// now on; needs no new privileges set first.
bool restrictSelf(int ruleSet);

} // namespace Platform::Landlock
