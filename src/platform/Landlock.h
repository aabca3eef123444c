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

// Every right to files the running kernel's version knows; 0 for none.
std::uint64_t fileRightsOf(int version);

// The running kernel's version of the interface; 0 where it has none (or
// it is turned off).
int version();

// A new rule set that handles `handledRights`: -1 (errno set) on failure.
int createRuleSet(std::uint64_t handledRights);
// Lets `rights` reach what `beneath` (a descriptor, best opened O_PATH) names
// and all below it.
bool allowBeneath(int ruleSet, int beneath, std::uint64_t rights);
// Holds the rule set for the calling thread and the threads it starts from
// now on; needs no new privileges set first.
bool restrictSelf(int ruleSet);

} // namespace Platform::Landlock
