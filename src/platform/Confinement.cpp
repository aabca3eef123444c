/*
 * Builds, carries and applies a process's restrictions: a Landlock rule set and a seccomp filter.
 * prepare() does the work that allocates and opens paths; writeTo() and readFrom() carry the
 * result to another process, with the rule set's descriptor travelling apart from the stream.
 * hold() applies it to the process that calls it and needs a successful prepare() or readFrom()
 * first, since it fails with EINVAL on an empty filter. Two parts wait for hold() because they
 * depend on the caller: the rule for its own /proc folder and its process id inside the filter.
 */
#include "platform/Confinement.h"

#include "platform/CallFailure.h"
#include "platform/Landlock.h"
#include "platform/MessageFrames.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

std::uint64_t rightsOf(unsigned access, std::uint64_t handled, bool folder)
{
    std::uint64_t rights = 0;
    if (access & Confinement::Read)
        rights |= Landlock::readFile | (folder ? Landlock::readFolder : 0);
    if (access & Confinement::Write) {
        rights |= Landlock::writeFile | Landlock::truncate;
        if (folder) {
            rights |= Landlock::removeFolder | Landlock::removeFile | Landlock::makeFolder
                | Landlock::makeRegularFile;
        }
    }
    if (access & Confinement::Execute)
        rights |= Landlock::executeFile;
    if (!folder)
        rights &= Landlock::fileOnlyRights;
    // The kernel refuses a rule with rights its set does not handle. Where `handled` lacks
    // truncate, for example, Write on a file comes down to writeFile.
    return rights & handled;
}

// A rule set for the reaches; invalid where the kernel has none.
bool buildRuleSet(const QList<Confinement::Reach> &reaches, bool scoped, UniqueDescriptor *ruleSet,
                  std::uint64_t *ownFolderRights, bool *scopes, QString *error)
{
    const int version = Landlock::version();
    // No error: the set stays invalid, and prepare() goes on with the filter alone.
    if (version <= 0)
        return true;
    const std::uint64_t handled = Landlock::fileRightsOf(version);
    Landlock::RuleSetAttributes attributes;
    attributes.handledFileRights = handled;
    // No port is reached: no rule lets any through.
    attributes.handledNetworkRights = Landlock::networkRightsOf(version);
    if (scoped)
        attributes.scopes = Landlock::scopesOf(version);
    *scopes = attributes.scopes != 0;
    UniqueDescriptor made(Landlock::createRuleSet(attributes, version));
    if (!made.isValid()) {
        *error = callFailure("landlock_create_ruleset", errno);
        return false;
    }
    for (const Confinement::Reach &reach : reaches) {
        if (reach.path == QLatin1String(Confinement::ownProcessFolder)) {
            *ownFolderRights = rightsOf(reach.access, handled, true);
            continue;
        }
        // Never the working folder for a name given relative.
        if (!QDir::isAbsolutePath(reach.path))
            continue;
        const UniqueDescriptor beneath(::open(QFile::encodeName(reach.path).constData(), O_PATH | O_CLOEXEC));
        if (!beneath.isValid())
            continue;
        struct stat status
        {
        };
        // If fstat fails, the path counts as a file and gets the narrower rights.
        const bool folder = fstat(beneath.get(), &status) == 0 && S_ISDIR(status.st_mode);
        const std::uint64_t rights = rightsOf(reach.access, handled, folder);
        // The kernel refuses a rule that grants nothing, which would fail the whole set, so such a
        // reach is skipped.
        if (rights == 0)
            continue;
        if (!Landlock::allowBeneath(made.get(), beneath.get(), rights)) {
            *error = callFailure("landlock_add_rule", errno);
            return false;
        }
    }
    *ruleSet = std::move(made);
    return true;
}

} // namespace

const char *const Confinement::ownProcessFolder = "/proc/self";

void Confinement::tellWhatTheKernelLacks()
{
    static std::once_flag told;
    // ConverterConfinement::prepare() comes through here for each run; call_once keeps the warning
    // to the first.
    std::call_once(told, [] {
        const int version = Landlock::version();
        if (version <= 0) {
            qWarning("This system holds no path rules (Landlock): the picture reader and the converters of "
                     "outside files are confined by their environment, no new privileges and their system-call "
                     "filters alone.");
        } else if (Landlock::scopesOf(version) == 0) {
            qWarning("This system's path rules (Landlock version %d) keep no signals or abstract sockets in: the "
                     "system-call filters of the picture reader and the converters of outside files hold them "
                     "alone.",
                     version);
        }
    });
}

bool Confinement::prepare(const QList<Reach> &reaches, const Filter &filter, bool scoped, QString *error)
{
    // Earlier state goes first and the filter is set last, so after a failure isPrepared() is
    // false even if an earlier prepare() had succeeded. The environment is left as it was.
    m_filter = Filter();
    m_ruleSet.reset();
    m_ownFolderRights = 0;
    m_scoped = false;
    if (!filter.isValid()) {
        *error = QStringLiteral("no system-call filter");
        return false;
    }
    if (!buildRuleSet(reaches, scoped, &m_ruleSet, &m_ownFolderRights, &m_scoped, error))
        return false;
    m_filter = filter;
    return true;
}

void Confinement::writeTo(QDataStream &stream) const
{
    // readFrom() takes the fields in this same order. Of the rule set only its presence is
    // written, to be checked against the descriptor that arrives.
    stream << m_environment << m_scoped << m_ruleSet.isValid() << quint64(m_ownFolderRights);
    // The instructions go as raw memory, 8 bytes each: a filter of 100 becomes 800 bytes, and
    // readFrom() divides back to 100.
    stream << QByteArray(reinterpret_cast<const char *>(m_filter.program.data()),
                         int(m_filter.program.size() * sizeof(sock_filter)));
    stream << quint32(m_filter.ownProcessSlots.size());
    for (const std::size_t slot : m_filter.ownProcessSlots)
        stream << quint32(slot);
}

bool Confinement::readFrom(QDataStream &stream, UniqueDescriptor ruleSet)
{
    bool withRuleSet = false;
    quint64 ownFolderRights = 0;
    QByteArray program;
    quint32 slotCount = 0;
    QStringList environment;
    bool scoped = false;
    MessageFrames::readStrings(stream, &environment);
    stream >> scoped >> withRuleSet >> ownFolderRights >> program >> slotCount;
    // A set announced but not received is refused, and so is one received but not announced. A
    // program of 804 bytes fails too, as 804 % 8 leaves 4. The limit of BPF_MAXINSNS also keeps
    // the length within the unsigned short that hold() casts it to.
    if (stream.status() != QDataStream::Ok || withRuleSet != ruleSet.isValid() || program.isEmpty()
        || program.size() % int(sizeof(sock_filter)) != 0
        || program.size() / int(sizeof(sock_filter)) > BPF_MAXINSNS || slotCount > quint32(program.size()))
        return false;
    Filter filter;
    filter.program.resize(std::size_t(program.size()) / sizeof(sock_filter));
    std::memcpy(filter.program.data(), program.constData(), std::size_t(program.size()));
    for (quint32 i = 0; i < slotCount; ++i) {
        quint32 slot = 0;
        stream >> slot;
        // hold() writes to the program at this index, so one past the end would write outside the
        // vector.
        if (slot >= filter.program.size())
            return false;
        filter.ownProcessSlots.push_back(slot);
    }
    // Reading past the end of the stream yields 0, which passes as a slot; the status tells a
    // cut-off list from a real one.
    if (stream.status() != QDataStream::Ok)
        return false;
    // Members change only from here on, so a refused stream leaves the object as it was.
    m_environment = environment;
    m_scoped = scoped;
    m_ownFolderRights = ownFolderRights;
    m_ruleSet = std::move(ruleSet);
    m_filter = std::move(filter);
    return true;
}

int Confinement::hold(const char **step)
{
    const auto failed = [step](const char *what) {
        const int error = errno;
        *step = what;
        // 0 means success to the caller, so a failure that left no errno is reported as EINVAL.
        return error ? error : EINVAL;
    };
    if (!m_filter.isValid()) {
        errno = EINVAL;
        return failed("prepare");
    }
    // Without CAP_SYS_ADMIN, the kernel demands this before it accepts either the path rule or the
    // filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failed("PR_SET_NO_NEW_PRIVS");
    // This rule has to be in the set before restrictSelf(): rules added later do not change what
    // is already enforced.
    if (m_ruleSet.isValid() && m_ownFolderRights != 0) {
        const int own = ::open(ownProcessFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (own < 0)
            return failed("open /proc/self");
        const bool added = Landlock::allowBeneath(m_ruleSet.get(), own, m_ownFolderRights);
        ::close(own);
        if (!added)
            return failed("landlock_add_rule /proc/self");
    }
    if (m_ruleSet.isValid() && !Landlock::restrictSelf(m_ruleSet.get()))
        return failed("landlock_restrict_self");
    const std::uint32_t own = std::uint32_t(getpid());
    // The slots give the places to patch, so nothing is searched for or allocated here. The id
    // stays right across exec, which keeps the process id.
    for (const std::size_t slot : m_filter.ownProcessSlots)
        m_filter.program[slot].k = own;
    const sock_fprog program{static_cast<unsigned short>(m_filter.program.size()), m_filter.program.data()};
    // The filter comes last: the one for converters does not allow the Landlock calls above, nor
    // seccomp itself.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
        return failed("seccomp");
    return 0;
}

} // namespace Platform
