#include "platform/DecoderConfinement.h"

#include "platform/CallFailure.h"
#include "platform/Confinement.h"
#include "platform/FontFolders.h"
#include "platform/ForkServer.h"
#include "platform/Landlock.h"
#include "platform/SanitizedBuild.h"
#include "platform/SystemCallFilter.h"

#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {


// What read-only opens may reach: the fonts, and what the C library and
// Qt read while decoding.
QStringList readablePaths()
{
    QStringList paths = fontFolders();
    // The C library counts the processors here each time a thread pool asks.
    paths << QStringLiteral("/sys/devices/system/cpu/online");
    return paths;
}

// Where the running kernel lacks the scopes, or a test asks the filter to
// hold alone.
bool scopesWanted(int version)
{
    return Landlock::scopesOf(version) != 0 && !qEnvironmentVariableIsSet(DecoderConfinement::withoutScopesVariable);
}


// What a descriptor's fcntl may do: its own flags, its status flags (never
// asking for a signal as input comes: a signal's target is whatever process
// the owner names), a copy that closes on exec, the seals of a memory file.
// Every other command (owners, signals, leases, notices, locks, pipe sizes)
// is answered EPERM; status flags with O_ASYNC EINVAL.
void fcntlRules(SystemCallFilter &filter)
{
    const int call = SCMP_SYS(fcntl);
    const auto command = [](scmp_datum_t value) { return scmp_arg_cmp{1, SCMP_CMP_EQ, value, 0}; };
    std::vector<std::vector<scmp_arg_cmp>> allowed;
    for (const scmp_datum_t value : {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC, F_ADD_SEALS, F_GET_SEALS})
        allowed.push_back({command(value)});
    allowed.push_back({command(F_SETFL), scmp_arg_cmp{2, SCMP_CMP_MASKED_EQ, O_ASYNC, 0}});
    filter.besideOutput(call, 0, allowed);
    // The refusals, disjoint from the allowances: every other command below
    // the last allowed one, block by block, and every one past it.
    constexpr scmp_datum_t lastAllowed = F_GET_SEALS;
    static_assert(F_GETFD == 1 && F_SETFD == 2 && F_GETFL == 3 && F_SETFL == 4 && F_DUPFD_CLOEXEC == 1030
                      && F_ADD_SEALS == 1033 && F_GET_SEALS == 1034,
                  "the ranges below lie between the allowed commands");
    for (const scmp_arg_cmp &descriptor : SystemCallFilter::descriptorsBesideOutput(0)) {
        filter.add(SCMP_ACT_ERRNO(EINVAL), call,
                   {descriptor, command(F_SETFL), scmp_arg_cmp{2, SCMP_CMP_MASKED_EQ, O_ASYNC, O_ASYNC}});
        const std::pair<scmp_datum_t, scmp_datum_t> refused[] = {
            {F_DUPFD, F_DUPFD}, {F_SETFL + 1, F_DUPFD_CLOEXEC - 1}, {F_DUPFD_CLOEXEC + 1, F_ADD_SEALS - 1}};
        for (const auto &[first, last] : refused)
            filter.between(SCMP_ACT_ERRNO(EPERM), call, {descriptor}, 1, first, last);
        filter.add(SCMP_ACT_ERRNO(EPERM), call, {descriptor, scmp_arg_cmp{1, SCMP_CMP_GT, lastAllowed, 0}});
    }
}

// The calls decoding makes once every library is loaded, and nothing that
// reaches past the process: no socket, no other program, no other process,
// no file opened for writing, no file changed by name, no memory of its own
// beyond what its address-space limit counts.
Confinement::Filter decoderFilter(QString *error)
{
    SystemCallFilter filter(SCMP_ACT_KILL_PROCESS);
    // Prepared once for every process that holds it: its own id is put in
    // as each holds it.
    const scmp_datum_t own = Confinement::ownProcessId;
    for (const int call : {
             // the program's socket and the descriptors it hands over
             SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(fstat),
             SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(fstatfs), SCMP_SYS(getdents64), SCMP_SYS(fadvise64),
             // memory, and the memory files pictures are handed over in
             SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
             // threads, and the wake-ups their event loops use
             SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
             SCMP_SYS(eventfd2), SCMP_SYS(gettid), SCMP_SYS(exit),
             // signals, time and the process's own facts
             SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
             SCMP_SYS(restart_syscall), SCMP_SYS(alarm), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
             SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom),
             SCMP_SYS(getpid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
             SCMP_SYS(getcwd), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrusage), SCMP_SYS(exit_group)})
        filter.allow(call);
    for (const int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(pwrite64), SCMP_SYS(recvmsg),
                           SCMP_SYS(sendmsg), SCMP_SYS(close), SCMP_SYS(lseek), SCMP_SYS(dup)})
        filter.besideOutput(call, 0);
    // Memory files: the program makes each one the reader fills, at the
    // most it takes and sealed against growing. Pages written into one are
    // mapped by no one, so the address-space limit never sees them: the
    // reader makes none, and grows or makes room in none.
    filter.answer(EPERM, SCMP_SYS(memfd_create));
    filter.besideOutput(SCMP_SYS(ftruncate), 0, {{}}, SCMP_ACT_ERRNO(EPERM));
    filter.answer(EPERM, SCMP_SYS(fallocate));
    fcntlRules(filter);
    // An anonymous mapping names no file: its descriptor is -1.
    filter.besideOutput(SCMP_SYS(mmap), 4);
    // Opens for reading files alone; the path rule decides where they
    // reach. An open for writing, creating or truncating, or of a folder,
    // is answered, not punished: libraries try such opens and go on
    // without. O_TMPFILE holds O_DIRECTORY's bit beside its own: each bit is
    // refused by a rule of its own, so that every value is either read-only
    // or refused.
    constexpr scmp_datum_t refusedBits[] = {O_WRONLY, O_RDWR,      O_CREAT,
                                            O_TRUNC,  O_APPEND,    __O_TMPFILE & ~scmp_datum_t(O_DIRECTORY),
                                            O_DIRECTORY};
    scmp_datum_t anyRefused = 0;
    for (const scmp_datum_t bit : refusedBits)
        anyRefused |= bit;
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, anyRefused, 0)});
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, anyRefused, 0)});
    for (const scmp_datum_t bit : refusedBits) {
        filter.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, bit, bit)});
        filter.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, bit, bit)});
    }
    filter.answer(EACCES, SCMP_SYS(creat));
    // Questions about other files by name, which the path rule does not
    // cover: answered as a refusal.
    for (const int call : {SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink),
                           SCMP_SYS(readlinkat)})
        filter.answer(EACCES, call);
    // Flags a filter cannot read: the C library falls back to the calls above.
    filter.answer(ENOSYS, SCMP_SYS(openat2));
    filter.answer(ENOSYS, SCMP_SYS(clone3));
    // Threads of this process, in its namespaces; never a new process. A
    // namespace of its own (a user namespace's capabilities among them) is
    // answered, not punished.
    constexpr scmp_datum_t namespaces[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                           CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET};
    scmp_datum_t anyNamespace = 0;
    for (const scmp_datum_t flag : namespaces)
        anyNamespace |= flag;
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(clone),
               {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | anyNamespace, CLONE_THREAD)});
    for (const scmp_datum_t flag : namespaces)
        filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)});
    filter.answer(EPERM, SCMP_SYS(unshare));
    filter.answer(EPERM, SCMP_SYS(setns));
    // A thread's name; nothing else of what prctl sets.
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)});
    // Its own limits read, none set; its own processors, asked as the C
    // library and Qt ask them (process 0). Another process's would tell a
    // decoder taken over which ids are there to aim at.
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_NE, 0)});
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(sched_getaffinity), {SCMP_A0(SCMP_CMP_EQ, 0)});
    filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(sched_getaffinity), {SCMP_A0(SCMP_CMP_NE, 0)});
    for (const int call : {SCMP_SYS(sched_setaffinity), SCMP_SYS(sched_getparam), SCMP_SYS(sched_getscheduler),
                           SCMP_SYS(getpriority), SCMP_SYS(setpriority), SCMP_SYS(getpgid), SCMP_SYS(getsid)})
        filter.answer(EPERM, call);
    // abort() signals this process alone.
    filter.add(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, own)});
    filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_NE, own)});
    // No terminal is ever driven from here (a taken-over decoder could push
    // keys into the user's shell through one).
    filter.answer(ENOTTY, SCMP_SYS(ioctl));
    return filter.finished(error);
}

} // namespace

QStringList DecoderConfinement::environmentFor(const QProcessEnvironment &program)
{
    static const char *const kept[] = {
        // where fontconfig finds the user's fonts, font settings and caches
        "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
        "FONTCONFIG_SYSROOT",
        // the language fonts are matched for
        "LC_ALL", "LC_CTYPE", "LANG",
        // where this installation's libraries and Qt's plugins are
        "LD_LIBRARY_PATH", "QT_PLUGIN_PATH",
        // asked by Qt as it starts (a name alone: nothing in it can be
        // reached from the reader)
        "XDG_RUNTIME_DIR",
    };
    static const char *const sanitizerOptions[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
    QStringList environment{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    const auto keep = [&](const char *name) {
        const QString key = QString::fromLatin1(name);
        if (program.contains(key))
            environment << key + QLatin1Char('=') + program.value(key);
    };
    for (const char *name : kept)
        keep(name);
    if (sanitizedBuild) {
        for (const char *name : sanitizerOptions)
            keep(name);
    }
    if (QStandardPaths::isTestModeEnabled()) {
        keep(withoutScopesVariable);
        keep(readerNotesVariable);
    }
    return environment;
}

bool DecoderConfinement::pathRuleAvailable()
{
    return Landlock::version() > 0;
}

bool DecoderConfinement::scopesAvailable()
{
    return Landlock::scopesOf(Landlock::version()) != 0;
}

bool DecoderConfinement::filterInThisBuild()
{
    return !sanitizedBuild;
}

bool DecoderConfinement::prepare(Prepared *prepared, QString *error)
{
    // Loaded now, while files may still be opened: later a plugin's library
    // could no longer be read.
    QImageReader::supportedImageFormats();
    QFontDatabase().families();
    QThreadPool::globalInstance();
    QThread::idealThreadCount();
    prepared->confinement = Confinement();
    if (!filterInThisBuild())
        return true;
    const Confinement::Filter filter = decoderFilter(error);
    if (!filter.isValid())
        return false;
    QList<Confinement::Reach> reaches;
    for (const QString &path : readablePaths())
        reaches.append({path, Confinement::Read});
    // Made once for every process forked after it: it names no process's
    // own folder, so holding it changes nothing of it.
    return prepared->confinement.prepare(reaches, filter, scopesWanted(Landlock::version()), error);
}

DecoderConfinement::Outcome DecoderConfinement::hold(Prepared &prepared)
{
    Outcome outcome;
    if (!filterInThisBuild()) {
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            outcome.error = callFailure("PR_SET_NO_NEW_PRIVS");
        return outcome;
    }
    // No new privileges and the path rule hold for the calling thread and
    // those it starts later, not for one running already.
    if (const int threads = ForkServer::threadCount(); threads != 1) {
        outcome.error = QStringLiteral("%1 threads run already").arg(threads);
        return outcome;
    }
    Confinement &confinement = prepared.confinement;
    const char *step = nullptr;
    const int failed = confinement.hold(&step);
    outcome.pathRule = confinement.hasPathRule();
    outcome.scopes = confinement.hasScopes();
    // The rule set is the server's to hand the next process: none of it
    // stays here.
    confinement.closeRuleSet();
    if (failed != 0) {
        outcome.pathRule = outcome.scopes = false;
        outcome.error = callFailure(step, failed);
        return outcome;
    }
    outcome.confined = true;
    return outcome;
}

DecoderConfinement::Outcome DecoderConfinement::enter()
{
    Prepared prepared;
    Outcome outcome;
    if (!prepare(&prepared, &outcome.error))
        return outcome;
    return hold(prepared);
}

} // namespace Platform
