#include "platform/DecoderConfinement.h"

#include "platform/CallFailure.h"
#include "platform/FontFolders.h"
#include "platform/Landlock.h"
#include "platform/SanitizedBuild.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>
#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// What read-only opens may reach: the fonts, and what the C library and
// Qt read while decoding.
QStringList readablePaths()
{
    QStringList paths = fontFolders();
    // The C library counts the processors here each time a thread pool asks.
    paths << QStringLiteral("/sys/devices/system/cpu/online");
    return paths;
}

bool holdPathRule(QString *error)
{
    const int version = Landlock::version();
    if (version <= 0)
        return false;
    const std::uint64_t handled = Landlock::fileRightsOf(version);
    const int ruleSet = Landlock::createRuleSet(handled);
    if (ruleSet < 0) {
        *error = callFailure("landlock_create_ruleset");
        return false;
    }
    for (const QString &path : readablePaths()) {
        // Never the working folder (the program's, perhaps the user's home)
        // for a name fontconfig gave relative.
        if (!QDir::isAbsolutePath(path))
            continue;
        const int beneath = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
        if (beneath < 0)
            continue;
        struct stat status
        {
        };
        const bool folder = fstat(beneath, &status) == 0 && S_ISDIR(status.st_mode);
        const std::uint64_t rights = Landlock::readFile | (folder ? Landlock::readFolder : 0);
        const bool added = Landlock::allowBeneath(ruleSet, beneath, rights);
        const int why = errno;
        ::close(beneath);
        if (!added) {
            ::close(ruleSet);
            *error = callFailure("landlock_add_rule", why);
            return false;
        }
    }
    const bool held = Landlock::restrictSelf(ruleSet);
    const int why = errno;
    ::close(ruleSet);
    if (!held)
        *error = callFailure("landlock_restrict_self", why);
    return held;
}

// The calls decoding makes once every library is loaded, and nothing that
// reaches past the process: no socket, no other program, no other process,
// no file opened for writing, no file changed by name.
bool holdFilter(QString *error)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) {
        *error = QStringLiteral("seccomp_init failed");
        return false;
    }
    int failed = 0;
    const auto allow = [&](int call) { failed = failed ? failed : seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); };
    const auto rule = [&](uint32_t action, int call, scmp_arg_cmp comparison) {
        failed = failed ? failed : seccomp_rule_add(filter, action, call, 1, comparison);
    };
    const auto answer = [&](int error, int call) {
        failed = failed ? failed : seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 0);
    };
    for (const int call : {
             // the program's socket and the descriptors it hands over
             SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(fstat),
             SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(fstatfs), SCMP_SYS(getdents64), SCMP_SYS(fadvise64),
             // memory, and the sealed memory files pictures are handed over in
             SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
             SCMP_SYS(memfd_create),
             // threads, and the wake-ups their event loops use
             SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
             SCMP_SYS(sched_getaffinity), SCMP_SYS(eventfd2), SCMP_SYS(gettid), SCMP_SYS(exit),
             // signals, time and the process's own facts
             SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
             SCMP_SYS(restart_syscall), SCMP_SYS(alarm), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
             SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom),
             SCMP_SYS(getpid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
             SCMP_SYS(getcwd), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrusage), SCMP_SYS(exit_group)})
        allow(call);
    // Standard output and error are the program's standard error: the
    // terminal the user types in, a session's log, a file the user named.
    // Printed on and nothing else: never read, moved about, cut, mapped,
    // copied to another number or closed for a file of the reader's own to
    // take its number and these rules with it. The kernel reads a
    // descriptor from the low half of its register alone, so the refusals
    // look at that half; they win where a wider value also passes the
    // allowance above 2.
    const auto besideOutput = [&](int call, unsigned int argument) {
        constexpr scmp_datum_t lowHalf = 0xffffffffu;
        rule(SCMP_ACT_ALLOW, call, scmp_arg_cmp{argument, SCMP_CMP_EQ, STDIN_FILENO, 0});
        rule(SCMP_ACT_ALLOW, call, scmp_arg_cmp{argument, SCMP_CMP_GT, STDERR_FILENO, 0});
        for (const scmp_datum_t output : {STDOUT_FILENO, STDERR_FILENO})
            rule(SCMP_ACT_ERRNO(EBADF), call, scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, lowHalf, output});
    };
    for (const int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(pwrite64), SCMP_SYS(recvmsg),
                           SCMP_SYS(sendmsg), SCMP_SYS(close), SCMP_SYS(lseek), SCMP_SYS(fcntl), SCMP_SYS(dup),
                           SCMP_SYS(ftruncate)})
        besideOutput(call, 0);
    // An anonymous mapping names no file: its descriptor is -1.
    besideOutput(SCMP_SYS(mmap), 4);
    // Opens for reading alone; the path rule decides where they reach. An
    // open for writing, creating or truncating is answered, not punished:
    // libraries try such opens and go on without.
    constexpr scmp_datum_t writing[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND, __O_TMPFILE};
    scmp_datum_t anyWriting = 0;
    for (const scmp_datum_t bit : writing)
        anyWriting |= bit;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(openat), SCMP_A2(SCMP_CMP_MASKED_EQ, anyWriting, 0));
    rule(SCMP_ACT_ALLOW, SCMP_SYS(open), SCMP_A1(SCMP_CMP_MASKED_EQ, anyWriting, 0));
    for (const scmp_datum_t bit : writing) {
        rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), SCMP_A2(SCMP_CMP_MASKED_EQ, bit, bit));
        rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), SCMP_A1(SCMP_CMP_MASKED_EQ, bit, bit));
    }
    answer(EACCES, SCMP_SYS(creat));
    // Questions about other files by name, which the path rule does not
    // cover: answered as a refusal.
    for (const int call : {SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink),
                           SCMP_SYS(readlinkat)})
        answer(EACCES, call);
    // Flags a filter cannot read: the C library falls back to the calls above.
    answer(ENOSYS, SCMP_SYS(openat2));
    answer(ENOSYS, SCMP_SYS(clone3));
    // Threads of this process; never a new process.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    // A thread's name; nothing else of what prctl sets.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME));
    // Reading its own limits; setting none.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));
    // abort() signals this process alone.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid())));
    // No terminal is ever driven from here (a taken-over decoder could push
    // keys into the user's shell through one).
    answer(ENOTTY, SCMP_SYS(ioctl));
    if (failed) {
        seccomp_release(filter);
        *error = callFailure("seccomp_rule_add", -failed);
        return false;
    }
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) {
        *error = callFailure("seccomp_load", -loaded);
        return false;
    }
    return true;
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
    return environment;
}

bool DecoderConfinement::pathRuleAvailable()
{
    return Landlock::version() > 0;
}

bool DecoderConfinement::filterInThisBuild()
{
    return !sanitizedBuild;
}

DecoderConfinement::Outcome DecoderConfinement::enter()
{
    Outcome outcome;
    // Loaded now, while files may still be opened: later a plugin's library
    // could no longer be read.
    QImageReader::supportedImageFormats();
    QFontDatabase().families();
    QThreadPool::globalInstance();
    QThread::idealThreadCount();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        outcome.error = callFailure("PR_SET_NO_NEW_PRIVS");
        return outcome;
    }
    if (!filterInThisBuild())
        return outcome;
    // No new privileges and the path rule hold for the calling thread and
    // those it starts later, not for one running already.
    if (threadCount() != 1) {
        outcome.error = QStringLiteral("%1 threads run already").arg(threadCount());
        return outcome;
    }
    outcome.pathRule = holdPathRule(&outcome.error);
    if (!outcome.error.isEmpty())
        return outcome;
    outcome.confined = holdFilter(&outcome.error);
    return outcome;
}

} // namespace Platform
