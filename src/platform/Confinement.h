#pragma once

#include "platform/UniqueDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <linux/filter.h>

class QDataStream;

namespace Platform {

// What "confined" means for a process that reads bytes from outside (the
// picture reader, the outside converters): the environment it is given and
// nothing else of the program's, no new privileges, a path rule (Landlock)
// that says what it may read, write and run, and a system-call filter. Each
// kind of process has its policy (DecoderConfinement, ConverterConfinement);
// this is the one way such a policy is prepared and held.
//
// Prepared in full where memory may still be allocated, and held by calls
// alone, so that a child can hold it between fork and exec.
class Confinement
{
public:
    enum Access : unsigned { Read = 1U << 0, Write = 1U << 1, Execute = 1U << 2 };
    // What may be done beneath a path (a folder and all below it, or one file).
    struct Reach
    {
        QString path;
        unsigned access = Read;
    };

    // The confined process's own folder in /proc, as a reach's path: opened
    // by that process as it holds the rule (the preparing one's is another).
    static const char *const ownProcessFolder;

    // A filter's rules compare a process id with this where they mean the
    // confined process's own: its real id is put in as it holds the filter
    // (a child's is not known before it is started).
    static constexpr std::uint32_t ownProcessId = 0x7ffffff3U;

    Confinement() = default;
    Confinement(Confinement &&other) noexcept = default;
    Confinement &operator=(Confinement &&other) noexcept = default;
    Confinement(const Confinement &) = delete;
    Confinement &operator=(const Confinement &) = delete;

    // NAME=value entries: all of an environment the process gets.
    void setEnvironment(const QStringList &environment) { m_environment = environment; }
    const QStringList &environment() const { return m_environment; }

    // A system-call filter as the kernel takes it (SystemCallFilter builds
    // one), built once by a policy and held by as many processes as it
    // confines.
    struct Filter
    {
        std::vector<sock_filter> program;
        // Where the program compares with ownProcessId.
        std::vector<std::size_t> ownProcessSlots;

        bool isValid() const { return !program.empty(); }
    };

    // Builds the path rule from `reaches` (a path that does not exist is left
    // out; none at all where the kernel has no path rules), which reaches no
    // port either, and takes `filter`. With `scoped` the path rule also keeps
    // signals and abstract sockets inside (where the kernel can). False with
    // the reason in `error`.
    bool prepare(const QList<Reach> &reaches, const Filter &filter, bool scoped, QString *error);

    bool isPrepared() const { return m_filter.isValid(); }
    // Whether the path rule is part of it (false where the kernel has none).
    bool hasPathRule() const { return m_ruleSet.isValid(); }
    // Whether its path rule keeps signals and abstract sockets inside.
    bool hasScopes() const { return m_scoped; }

    // Set in a test's environment, confinements leave the scopes out: the
    // filters alone are shown to hold (as on a kernel without them).
    static constexpr const char *withoutScopesVariable = "INKVANE_TEST_CONFINEMENT_WITHOUT_SCOPES";

    // Tells the log, once a session, what of a confinement the running
    // kernel cannot hold (path rules, or their scopes): the rest holds.
    static void tellWhatTheKernelLacks();

    // No new privileges, the path rule and the filter, for the calling
    // thread and what it starts or executes from now on. Only calls that are
    // safe between fork and exec. 0, or the errno of the step that failed
    // (with `step` naming it).
    int hold(const char **step);
    // The confinement as it travels to a process that holds it on this
    // one's behalf (the converter host's child): all of it but its path
    // rule's set, which travels beside as a descriptor (ruleSetDescriptor(),
    // -1 where there is none).
    void writeTo(QDataStream &stream) const;
    int ruleSetDescriptor() const { return m_ruleSet.get(); }
    // What writeTo wrote, with the set's descriptor that came beside it
    // (invalid where none was sent). False when the words are no
    // confinement's, or name a set that did not come.
    bool readFrom(QDataStream &stream, UniqueDescriptor ruleSet);

    // Closes this process's copy of the path rule's set once it holds it
    // (a process forked from the preparing one keeps nothing of it).
    void closeRuleSet() { m_ruleSet.reset(); }

private:
    QStringList m_environment;
    UniqueDescriptor m_ruleSet;
    bool m_scoped = false;
    // The rights to its own /proc folder; 0: none.
    std::uint64_t m_ownFolderRights = 0;
    Filter m_filter;
};

} // namespace Platform
