#pragma once

#include "platform/Confinement.h"

#include <QString>

#include <seccomp.h>

#include <sys/types.h>
#include <vector>

namespace Platform {

// A system-call filter under construction (libseccomp), with the shapes of
// rule a confined process needs: calls on descriptors that leave standard
// output and error alone, calls that may name this process alone, and
// ranges of an argument's values. The first failure to add a rule is kept
// and reported by load().
//
// The library builds one tree of comparisons per call, and where two rules
// of one call overlap, the one with fewer comparisons decides: so every
// refusal that shares a call with an allowance is written to be disjoint
// from it, never as a catch-all beneath it.
class SystemCallFilter
{
public:
    // `otherwise`: what a call no rule names gets. A call of another
    // architecture (32-bit or x32 numbers, which no rule names) ends the
    // process whatever `otherwise` says.
    explicit SystemCallFilter(uint32_t otherwise);
    ~SystemCallFilter();
    SystemCallFilter(const SystemCallFilter &) = delete;
    SystemCallFilter &operator=(const SystemCallFilter &) = delete;

    void add(uint32_t action, int call, std::vector<scmp_arg_cmp> comparisons = {});
    void allow(int call) { add(SCMP_ACT_ALLOW, call); }
    void answer(int error, int call) { add(SCMP_ACT_ERRNO(error), call); }

    // `action` where argument `argument` lies in [first, last], the rest of
    // `comparisons` holding too: one masked comparison per aligned block.
    void between(uint32_t action, int call, std::vector<scmp_arg_cmp> comparisons, unsigned argument,
                 scmp_datum_t first, scmp_datum_t last);

    // Calls on a descriptor: standard output and error are the program's
    // standard error (the terminal the user types in, a session's log, a
    // file the user named), printed on and nothing else: never read, moved
    // about, cut, mapped, copied to another number or closed for a file of
    // the process's own to take its number and these rules with it. Every
    // other descriptor gets `action` where one of `allowed` holds too. The
    // kernel reads a descriptor from the low half of its register alone, so
    // the refusals look at that half; having fewer comparisons, they win
    // where a wider value also passes a rule above 2.
    void besideOutput(int call, unsigned argument, const std::vector<std::vector<scmp_arg_cmp>> &allowed = {{}},
                      uint32_t action = SCMP_ACT_ALLOW);
    // The descriptors besideOutput lets through: standard input, and every
    // one above standard error.
    static std::vector<scmp_arg_cmp> descriptorsBesideOutput(unsigned argument);

    // A call that names a process by argument `argument`: this process
    // (0 or `own`, its id) where `allowed` holds too, any other answered
    // EPERM, never reached. Its threads are not named by their own ids: no
    // call a confined process makes needs that.
    void ownProcessOnly(int call, unsigned argument, pid_t own, std::vector<scmp_arg_cmp> allowed = {});

    // The filter as the kernel takes it, to be held by a Confinement; invalid,
    // with the reason in `error`, when a rule or the building failed.
    Confinement::Filter finished(QString *error) const;

private:
    scmp_filter_ctx m_context;
    int m_failed = 0;
};

} // namespace Platform
