/*
 * Builds a seccomp filter through libseccomp and exports it as a BPF program. The constructor sets
 * the action for calls that match no rule, add and the helpers on top of it append rules, and
 * finished reads the program back. The first failure is kept in m_failed as a negative errno and
 * makes later adds do nothing, so rules can be added unchecked and finished reports the error.
 */
#include "platform/SystemCallFilter.h"

#include "platform/CallFailure.h"
#include "platform/UniqueDescriptor.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

SystemCallFilter::SystemCallFilter(uint32_t otherwise)
    : m_context(seccomp_init(otherwise))
{
    if (!m_context)
        m_failed = -ENOMEM;
    else
        m_failed = seccomp_attr_set(m_context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
}

SystemCallFilter::~SystemCallFilter()
{
    if (m_context)
        seccomp_release(m_context);
}

// The comparisons of one rule must all hold; alternatives need a rule each, which is why the
// helpers below call this repeatedly.
void SystemCallFilter::add(uint32_t action, int call, std::vector<scmp_arg_cmp> comparisons)
{
    if (!m_failed)
        m_failed = seccomp_rule_add_array(m_context, action, call, unsigned(comparisons.size()), comparisons.data());
}

// Covers first to last, both included, with aligned blocks whose sizes are powers of two, one rule
// each. The range 1 to 6 becomes 1, 2-3, 4-5 and 6. Nothing is added when first is above last.
void SystemCallFilter::between(uint32_t action, int call, std::vector<scmp_arg_cmp> comparisons, unsigned argument,
                               scmp_datum_t first, scmp_datum_t last)
{
    while (first <= last) {
        scmp_datum_t block = 1;
        // Doubles the block while `first` is aligned to the double size and the range still holds
        // it.
        while ((first & (2 * block - 1)) == 0 && last - first >= 2 * block - 1)
            block *= 2;
        std::vector<scmp_arg_cmp> all = comparisons;
        // The mask drops the bits that vary inside the block: a block of 2 at 4 matches 4 and 5.
        all.push_back(scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, ~(block - 1), first});
        add(action, call, all);
        // A block ending at the largest 64-bit value would wrap `first` to 0 and start the range
        // over.
        if (first + block < first)
            break;
        first += block;
    }
}

// Adds each allowed set once for descriptor 0 and once for those above 2, so three sets make six
// rules; standard output and standard error get EBADF.
void SystemCallFilter::besideOutput(int call, unsigned argument, const std::vector<std::vector<scmp_arg_cmp>> &allowed,
                                    uint32_t action)
{
    constexpr scmp_datum_t lowHalf = 0xffffffffu;
    for (const scmp_arg_cmp &descriptor : descriptorsBesideOutput(argument)) {
        // Copied on purpose, as the descriptor's comparison is inserted into it.
        for (std::vector<scmp_arg_cmp> comparisons : allowed) {
            comparisons.insert(comparisons.begin(), descriptor);
            add(action, call, comparisons);
        }
    }
    for (const scmp_datum_t output : {STDOUT_FILENO, STDERR_FILENO})
        add(SCMP_ACT_ERRNO(EBADF), call, {scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, lowHalf, output}});
}

std::vector<scmp_arg_cmp> SystemCallFilter::descriptorsBesideOutput(unsigned argument)
{
    return {scmp_arg_cmp{argument, SCMP_CMP_EQ, STDIN_FILENO, 0},
            scmp_arg_cmp{argument, SCMP_CMP_GT, STDERR_FILENO, 0}};
}

// Allows the call for 0 and for `own`, provided `allowed` holds too, and answers other ids with
// EPERM. With own 1000, that refuses 1 to 999 and everything above 1000; with own 1 the lower
// range is empty.
void SystemCallFilter::ownProcessOnly(int call, unsigned argument, pid_t own, std::vector<scmp_arg_cmp> allowed)
{
    for (const scmp_datum_t self : {scmp_datum_t(0), scmp_datum_t(own)}) {
        std::vector<scmp_arg_cmp> comparisons = allowed;
        comparisons.insert(comparisons.begin(), scmp_arg_cmp{argument, SCMP_CMP_EQ, self, 0});
        add(SCMP_ACT_ALLOW, call, comparisons);
    }
    // A wider value, which the kernel would cut to a process id, is greater
    // still: answered as well.
    between(SCMP_ACT_ERRNO(EPERM), call, {}, argument, 1, scmp_datum_t(own) - 1);
    add(SCMP_ACT_ERRNO(EPERM), call, {scmp_arg_cmp{argument, SCMP_CMP_GT, scmp_datum_t(own), 0}});
}

Confinement::Filter SystemCallFilter::finished(QString *error) const
{
    Confinement::Filter filter;
    const auto failure = [&](const char *what, int code) {
        if (error)
            *error = callFailure(what, code);
        return Confinement::Filter();
    };
    if (!m_context)
        return failure("seccomp_init", ENOMEM);
    // Checked before the export, so a filter lacking some of its rules is not handed out.
    if (m_failed)
        return failure("seccomp_rule_add", -m_failed);
    // libseccomp writes the program to a descriptor: a memory file's.
    const UniqueDescriptor memory(int(syscall(SYS_memfd_create, "filter", MFD_CLOEXEC)));
    if (!memory.isValid())
        return failure("memfd_create", errno);
    const int exported = seccomp_export_bpf(m_context, memory.get());
    if (exported != 0)
        return failure("seccomp_export_bpf", -exported);
    struct stat status
    {
    };
    if (fstat(memory.get(), &status) != 0 || status.st_size <= 0
        || status.st_size % qint64(sizeof(sock_filter)) != 0)
        return failure("seccomp_export_bpf", EINVAL);
    std::vector<sock_filter> program(std::size_t(status.st_size) / sizeof(sock_filter));
    // Reads from offset 0 whatever the file position is, which the export has left at the end.
    if (pread(memory.get(), program.data(), std::size_t(status.st_size), 0) != status.st_size)
        return failure("pread", EIO);
    // Notes the index of each comparison with Confinement::ownProcessId. The indexes stay right
    // because the program is moved out whole afterwards.
    for (std::size_t i = 0; i < program.size(); ++i) {
        if (program[i].k != Confinement::ownProcessId)
            continue;
        // Only a comparison may carry it: anything else is a rule that
        // does not say what it seems to.
        if (program[i].code != (BPF_JMP | BPF_JEQ | BPF_K))
            return failure("seccomp filter: the own process's id outside a comparison", EINVAL);
        filter.ownProcessSlots.push_back(i);
    }
    filter.program = std::move(program);
    return filter;
}

} // namespace Platform
