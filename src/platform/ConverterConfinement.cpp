#include "platform/ConverterConfinement.h"

#include "platform/FontFolders.h"
#include "platform/SanitizedBuild.h"
#include "platform/SystemCallFilter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>

#include <utility>
#include <unistd.h>

namespace Platform {

namespace {

// The loader an executable names (PT_INTERP); empty for one that names none.
QString loaderOf(const QString &program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    Elf64_Ehdr header{};
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 256)
        return QString();
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        if (!file.seek(qint64(header.e_phoff) + i * qint64(sizeof entry))
            || file.read(reinterpret_cast<char *>(&entry), sizeof entry) != qint64(sizeof entry))
            return QString();
        if (entry.p_type != PT_INTERP || entry.p_filesz == 0 || entry.p_filesz > 4096)
            continue;
        if (!file.seek(qint64(entry.p_offset)))
            return QString();
        QByteArray name = file.read(qint64(entry.p_filesz));
        const int end = name.indexOf('\0');
        if (end >= 0)
            name.truncate(end);
        return QFile::decodeName(name);
    }
    return QString();
}

// The interpreter a script names on its first line; empty for no script.
QString interpreterOf(const QString &program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = file.readLine(256);
    if (!line.startsWith("#!"))
        return QString();
    const QByteArray named = line.mid(2).trimmed();
    const int space = named.indexOf(' ');
    return QFile::decodeName(space < 0 ? named : named.left(space));
}

} // namespace

QStringList ConverterConfinement::executablesOf(const QString &tool)
{
    QStringList files{tool};
    const QString interpreter = interpreterOf(tool);
    if (!interpreter.isEmpty())
        files << interpreter;
    for (const QString &file : QStringList(files)) {
        const QString loader = loaderOf(file);
        if (!loader.isEmpty())
            files << loader;
    }
    QStringList real;
    for (const QString &file : files) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!canonical.isEmpty())
            real << canonical;
    }
    return real;
}

namespace {

// What every converter reads beside its input: libraries and the loader's
// cache, locale and time-zone files, fontconfig's settings, the installed
// data of Ghostscript (its resources, the font maps Debian generates, the
// paper size) and Poppler, colour profiles, and the processor count.
const char *const systemReadable[] = {
    "/usr/lib", "/lib", "/lib64", "/usr/lib64", "/usr/local/lib", "/etc/ld.so.cache",
    "/usr/share/locale", "/usr/share/i18n", "/etc/localtime", "/usr/share/zoneinfo",
    "/etc/fonts", "/usr/share/fontconfig", "/usr/share/fonts", "/usr/local/share/fonts",
    "/usr/share/ghostscript", "/var/lib/ghostscript", "/etc/ghostscript", "/etc/papersize",
    "/usr/share/poppler", "/usr/share/color", "/var/lib/colord/icc",
    "/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
};

// What every converter may read, each by its real path, and none beneath
// another: the kernel's rule for a folder holds for all below it.
QStringList sharedReadable()
{
    QStringList paths;
    for (const char *path : systemReadable)
        paths << QString::fromLatin1(path);
    paths += fontFolders();
    paths += fontSettings();
    QStringList real;
    for (const QString &path : paths) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            real << canonical;
    }
    real.sort();
    real.removeDuplicates();
    QStringList kept;
    for (const QString &path : real) {
        // Sorted: a folder comes right before what lies beneath it.
        if (!kept.isEmpty() && path.startsWith(kept.last() + QLatin1Char('/')))
            continue;
        kept << path;
    }
    return kept;
}

// An allow list: what Ghostscript, Poppler's tools and cdr2xhtml were seen to
// call (strace over every file of the import tests and of a corpus of text,
// fonts named and embedded, pictures, shadings and broken tables), what the
// shell stand-ins of the tests call, and what bwrap's own first process calls
// once the filter holds (waiting, a write, its end); beside them the calls
// the C library makes on other paths of the same work (its threads, its time
// and memory, its files). Every other call is answered ENOSYS, as a call the
// kernel lacks, which libraries meet with their fallbacks (clone3 with clone,
// statx with fstatat); a few that reach past the process are answered with a
// refusal of their own.
Confinement::Filter converterFilter(bool forHost, QString *error)
{
    SystemCallFilter filter(SCMP_ACT_ERRNO(ENOSYS));
    for (const int call :
         {// Files, within what the sandbox or the path rule lets it reach.
          SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(pread64), SCMP_SYS(pwrite64), SCMP_SYS(readv), SCMP_SYS(writev),
          SCMP_SYS(preadv), SCMP_SYS(pwritev), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(open), SCMP_SYS(openat),
          SCMP_SYS(stat), SCMP_SYS(fstat), SCMP_SYS(lstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(statfs),
          SCMP_SYS(fstatfs), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink),
          SCMP_SYS(readlinkat), SCMP_SYS(getdents64), SCMP_SYS(getcwd), SCMP_SYS(chdir), SCMP_SYS(fchdir),
          SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
          SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(ftruncate), SCMP_SYS(fallocate),
          SCMP_SYS(fsync), SCMP_SYS(fdatasync), SCMP_SYS(fadvise64), SCMP_SYS(umask), SCMP_SYS(flock),
          SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3), SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(poll),
          SCMP_SYS(ppoll), SCMP_SYS(select), SCMP_SYS(pselect6),
          // Memory.
          SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap), SCMP_SYS(madvise),
          SCMP_SYS(msync),
          // What the process asks of itself and of the system.
          SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
          SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getresuid), SCMP_SYS(getresgid), SCMP_SYS(getgroups),
          SCMP_SYS(getpgrp), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrusage), SCMP_SYS(times),
          SCMP_SYS(getcpu), SCMP_SYS(getrandom), SCMP_SYS(getrlimit), SCMP_SYS(setrlimit),
          SCMP_SYS(sched_yield), SCMP_SYS(arch_prctl), SCMP_SYS(set_tid_address), SCMP_SYS(set_robust_list),
          SCMP_SYS(rseq), SCMP_SYS(futex), SCMP_SYS(exit), SCMP_SYS(exit_group),
          // Time.
          SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
          SCMP_SYS(gettimeofday), SCMP_SYS(time),
          // Its own signals.
          SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
          SCMP_SYS(restart_syscall),
          // Running the program, and bwrap's first process waiting for it.
          SCMP_SYS(execve), SCMP_SYS(wait4)})
        filter.allow(call);

    // Threads, and no other process: a clone without CLONE_THREAD is a new
    // process (fork() is one), and one into new namespaces would be another
    // world of its own. clone3 hides its flags from a filter: answered as a
    // call the kernel lacks, the C library falls back to clone. The host
    // forks each run's process, never into a namespace of its own.
    const scmp_datum_t namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER
        | CLONE_NEWPID | CLONE_NEWNET;
    if (forHost) {
        filter.add(SCMP_ACT_ALLOW, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, namespaces, 0)});
    } else {
        filter.add(SCMP_ACT_ALLOW, SCMP_SYS(clone),
                   {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | namespaces, CLONE_THREAD)});
        filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
    }
    for (const int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(unshare), SCMP_SYS(setns),
                           SCMP_SYS(memfd_create), SCMP_SYS(execveat)})
        filter.answer(EPERM, call);
    // The host's own: its socket to the program, its children's ends, each
    // child's group, limits and confinement.
    if (forHost) {
        for (const int call : {SCMP_SYS(setsid), SCMP_SYS(setpgid), SCMP_SYS(sendmsg), SCMP_SYS(recvmsg),
                               SCMP_SYS(signalfd4), SCMP_SYS(waitid), SCMP_SYS(close_range), SCMP_SYS(seccomp),
                               SCMP_SYS(landlock_add_rule), SCMP_SYS(landlock_restrict_self)})
            filter.allow(call);
    } else {
        for (const int call : {SCMP_SYS(setsid), SCMP_SYS(setpgid)})
            filter.answer(EPERM, call);
    }
    // No socket of any family (a local one reaches the user's agents and
    // sessions as surely as the network).
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect)})
        filter.answer(EACCES, call);
    // No other process traced, read or written.
    for (const int call : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)})
        filter.answer(EPERM, call);

    // Calls that name a process: this one alone (0, or its id, put in as it
    // holds the filter), never another of the user's: no signal, no limit,
    // no priority, processor or schedule set on the program. The host's
    // filter lets them name any process of its sandbox (the sandbox's
    // namespace holds no other), the host's children ending theirs: each
    // run's own filter keeps it to itself.
    const scmp_datum_t own = Confinement::ownProcessId;
    // The process named by argument `argument`, beside what `also` holds.
    const auto ownOnly = [&](int call, unsigned argument, const std::vector<scmp_arg_cmp> &also) {
        if (forHost) {
            filter.add(SCMP_ACT_ALLOW, call, also);
            return;
        }
        for (const scmp_datum_t self : {scmp_datum_t(0), own}) {
            std::vector<scmp_arg_cmp> comparisons = also;
            comparisons.push_back(scmp_arg_cmp{argument, SCMP_CMP_EQ, self, 0});
            filter.add(SCMP_ACT_ALLOW, call, comparisons);
        }
    };
    for (const int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)}) {
        if (forHost) {
            filter.allow(call);
            continue;
        }
        filter.add(SCMP_ACT_ALLOW, call, {SCMP_A0(SCMP_CMP_EQ, own)});
        filter.add(SCMP_ACT_ERRNO(EPERM), call, {SCMP_A0(SCMP_CMP_NE, own)});
    }
    for (const int call : {SCMP_SYS(prlimit64), SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_setaffinity),
                           SCMP_SYS(sched_getscheduler), SCMP_SYS(sched_setscheduler), SCMP_SYS(sched_getparam),
                           SCMP_SYS(sched_setparam), SCMP_SYS(sched_getattr), SCMP_SYS(sched_setattr)})
        ownOnly(call, 0, {});
    // (which, who): a process by its id alone, never a process group or a
    // user's processes.
    constexpr scmp_datum_t byProcess = 0; // PRIO_PROCESS
    constexpr scmp_datum_t byIoProcess = 1; // IOPRIO_WHO_PROCESS
    for (const auto &[call, which] : {std::pair<int, scmp_datum_t>{SCMP_SYS(getpriority), byProcess},
                                      {SCMP_SYS(setpriority), byProcess},
                                      {SCMP_SYS(ioprio_get), byIoProcess},
                                      {SCMP_SYS(ioprio_set), byIoProcess}})
        ownOnly(call, 1, {SCMP_A0(SCMP_CMP_EQ, which)});

    // Descriptors' own settings and locks; no owner to signal, no lease
    // that holds another's open, no notice of a folder's changes. The
    // kernel reads the command from the low half of its register.
    constexpr scmp_datum_t command = 0xffffffffU;
    for (const scmp_datum_t allowed :
         {scmp_datum_t(F_DUPFD), scmp_datum_t(F_DUPFD_CLOEXEC), scmp_datum_t(F_GETFD), scmp_datum_t(F_SETFD),
          scmp_datum_t(F_GETFL), scmp_datum_t(F_SETFL), scmp_datum_t(F_GETLK), scmp_datum_t(F_SETLK),
          scmp_datum_t(F_SETLKW), scmp_datum_t(F_OFD_GETLK), scmp_datum_t(F_OFD_SETLK), scmp_datum_t(F_OFD_SETLKW),
          scmp_datum_t(F_GETPIPE_SZ), scmp_datum_t(F_GET_SEALS)})
        filter.add(SCMP_ACT_ALLOW, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_MASKED_EQ, command, allowed)});
    // Whether a descriptor is a terminal, and its size: nothing else of a
    // device's (a terminal's input pushed, say).
    for (const scmp_datum_t allowed : {scmp_datum_t(TCGETS), scmp_datum_t(TIOCGWINSZ), scmp_datum_t(FIONREAD)})
        filter.add(SCMP_ACT_ALLOW, SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_MASKED_EQ, command, allowed)});
    // Its threads' names, the capabilities it may hold, its dump setting.
    std::vector<scmp_datum_t> prctls{PR_SET_NAME, PR_GET_NAME, PR_CAPBSET_READ, PR_GET_DUMPABLE};
    // The host's: its end with its parent's, its dump setting, and each
    // child's own before it holds its filter.
    if (forHost)
        prctls.insert(prctls.end(), {PR_SET_PDEATHSIG, PR_SET_DUMPABLE, PR_SET_NO_NEW_PRIVS});
    for (const scmp_datum_t allowed : prctls)
        filter.add(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_MASKED_EQ, command, allowed)});
    return filter.finished(error);
}

// The same for every converter, sandboxed or not: built once.
const Confinement::Filter &sharedFilter(QString *error)
{
    static QString filterError;
    static const Confinement::Filter filter = converterFilter(false, &filterError);
    if (!filter.isValid())
        *error = filterError;
    return filter;
}

// The host's, which each converter's stacks under: built once.
const Confinement::Filter &hostFilter(QString *error)
{
    static QString filterError;
    static const Confinement::Filter filter = converterFilter(true, &filterError);
    if (!filter.isValid())
        *error = filterError;
    return filter;
}

// The installed data of Ghostscript and Poppler that lies outside /usr: the
// font maps Debian generates, Ghostscript's settings, the paper size.
const char *const toolData[] = {"/var/lib/ghostscript", "/etc/ghostscript", "/etc/papersize"};

} // namespace

QProcessEnvironment ConverterConfinement::environmentFor(const QProcessEnvironment &program,
                                                         const QString &outputFolder)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    const auto keep = [&](const QString &name) {
        if (program.contains(name))
            environment.insert(name, program.value(name));
    };
    for (const QString &name : program.keys()) {
        if (name.startsWith(QLatin1String("LC_")))
            keep(name);
    }
    for (const char *name : {"LANG", "LANGUAGE", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                             "LD_LIBRARY_PATH", "GS_LIB"})
        keep(QString::fromLatin1(name));
    // fontconfig finds the user's fonts, settings and caches by these; they
    // are given as the folders themselves so that HOME need not be.
    const QString home = QDir::homePath();
    const QPair<const char *, const char *> userFolders[] = {
        {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CONFIG_HOME", "/.config"}, {"XDG_CACHE_HOME", "/.cache"}};
    for (const auto &folder : userFolders) {
        const QString name = QString::fromLatin1(folder.first);
        const QString value = program.value(name);
        environment.insert(name, QDir::isAbsolutePath(value) ? value : home + QLatin1String(folder.second));
    }
    if (!outputFolder.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), outputFolder);
    return environment;
}

bool ConverterConfinement::prepare(const QString &tool, const QString &toolsFolder, const Files &files,
                                   const QProcessEnvironment &environment, Confinement *into, QString *error)
{
    QList<Confinement::Reach> reaches;
    const auto reach = [&reaches](const QString &path, unsigned access) {
        if (!path.isEmpty())
            reaches.append({path, access});
    };
    // Computed once: the folders fontconfig knows do not change while the
    // program runs, and listing every font takes a while.
    static const QStringList shared = sharedReadable();
    for (const QString &path : shared)
        reach(path, Confinement::Read);
    for (const char *name : {"LD_LIBRARY_PATH", "GS_LIB"}) {
        for (const QString &folder : environment.value(QString::fromLatin1(name)).split(QDir::listSeparator(), Qt::SkipEmptyParts))
            reach(folder, Confinement::Read);
    }
    // The user's fonts and fontconfig's settings and caches of the user's
    // own, beneath the folders the environment names.
    // (A run in a sandbox is given none of them: nothing of the home folder
    // is there.)
    for (const auto &[name, below] : {std::pair<const char *, const char *>{"XDG_DATA_HOME", "/fonts"},
                                      {"XDG_CONFIG_HOME", "/fontconfig"},
                                      {"XDG_CACHE_HOME", "/fontconfig"}}) {
        const QString folder = environment.value(QString::fromLatin1(name));
        if (!folder.isEmpty())
            reach(folder + QLatin1String(below), Confinement::Read);
    }
    reach(toolsFolder, Confinement::Read);
    // Its own state (its maps, its limits, its name), and no other process's.
    reach(QString::fromLatin1(Confinement::ownProcessFolder), Confinement::Read);
    for (const QString &input : files.inputs)
        reach(input, Confinement::Read);
    reach(files.outputFolder, Confinement::Read | Confinement::Write);
    for (const QString &program : executablesOf(tool))
        reach(program, Confinement::Read | Confinement::Execute);

    const Confinement::Filter &filter = sharedFilter(error);
    if (!filter.isValid())
        return false;
    Confinement::tellWhatTheKernelLacks();
    Confinement confinement;
    confinement.setEnvironment(environment.toStringList());
    const bool scoped =
        !(QStandardPaths::isTestModeEnabled() && qEnvironmentVariableIsSet(Confinement::withoutScopesVariable));
    if (!confinement.prepare(reaches, filter, scoped, error))
        return false;
    *into = std::move(confinement);
    return true;
}

} // namespace Platform

namespace Platform {

bool ConverterConfinement::sandboxed()
{
    if (QStandardPaths::isTestModeEnabled() && qEnvironmentVariableIsSet(withoutSandboxVariable))
        return false;
    return Bubblewrap::isUsable();
}

QProcessEnvironment ConverterConfinement::inSandbox(const QProcessEnvironment &environment)
{
    // Nothing of the home folder: fontconfig's folders of the user's are
    // not named, and without HOME it looks for none.
    QProcessEnvironment given = environment;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"})
        given.remove(QString::fromLatin1(name));
    return given;
}

bool ConverterConfinement::prepareHostSandbox(const QString &host, const QStringList &tools,
                                              const QString &toolsFolder, const Files &files,
                                              const QProcessEnvironment &environment, Bubblewrap::Sandbox *into,
                                              UniqueDescriptor *filterDescriptor, QString *error)
{
    UniqueDescriptor held;
    // A sanitizer's runtime reads the process's maps and binaries as it
    // reports: the sanitized host holds no filter of its own, each run
    // holds its own all the same.
    if (!sanitizedBuild) {
        const Confinement::Filter &filter = hostFilter(error);
        if (!filter.isValid())
            return false;
        held = Bubblewrap::filterDescriptor(filter, Bubblewrap::programProcessId, error);
        if (!held.isValid())
            return false;
    }

    const QString home = QDir::homePath();
    const auto ofHome = [&home](const QString &path) {
        return path == home || path.startsWith(home + QLatin1Char('/'));
    };
    Bubblewrap::Sandbox sandbox;
    for (const char *path : toolData)
        sandbox.readOnly << QString::fromLatin1(path);
    sandbox.readOnly << toolsFolder;
    // Libraries and Ghostscript's resources the tools folder points at, and
    // others the program's environment named, unless they are the user's.
    for (const char *name : {"LD_LIBRARY_PATH", "GS_LIB"}) {
        for (const QString &folder :
             environment.value(QString::fromLatin1(name)).split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
            if (!ofHome(QDir::cleanPath(folder)) || folder.startsWith(toolsFolder + QLatin1Char('/')))
                sandbox.readOnly << folder;
        }
    }
    sandbox.readOnly += executablesOf(host);
    for (const QString &tool : tools)
        sandbox.readOnly += executablesOf(tool);
    sandbox.readOnly += files.inputs;
    if (!files.outputFolder.isEmpty())
        sandbox.writable << files.outputFolder;
    *into = std::move(sandbox);
    *filterDescriptor = std::move(held);
    return true;
}

} // namespace Platform
