#include "platform/Bubblewrap.h"

#include "platform/CallFailure.h"
#include "platform/FontFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int kProbeTimeoutMs = 30000;

// The system's folders that usr-merged systems keep as links into /usr (and
// older ones as folders of their own).
const char *const rootFolders[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// What every sandboxed program reads beside /usr: the loader's cache, the
// fonts' settings and caches, and the local time.
const char *const systemFiles[] = {"/etc/ld.so.cache", "/etc/fonts", "/var/cache/fontconfig", "/etc/localtime"};

bool isBeneath(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The folders fontconfig reads fonts from that lie outside /usr and outside
// the home folder (whose fonts a sandbox never sees): computed once, as
// listing every font takes a while and the folders do not change.
const QStringList &systemFontFolders()
{
    static const QStringList folders = [] {
        QStringList home{QDir::homePath()};
        const QString realHome = QFileInfo(QDir::homePath()).canonicalFilePath();
        if (!realHome.isEmpty())
            home << realHome;
        QStringList kept;
        for (const QString &folder : fontFolders()) {
            const QString real = QFileInfo(folder).canonicalFilePath();
            if (real.isEmpty() || isBeneath(real, QStringLiteral("/usr")))
                continue;
            if (std::any_of(home.cbegin(), home.cend(), [&](const QString &h) { return isBeneath(real, h); }))
                continue;
            kept << real;
        }
        kept.sort();
        kept.removeDuplicates();
        return kept;
    }();
    return folders;
}

struct Bind
{
    QString path;
    bool writable = false;
};

// Absolute paths that exist, sorted so that a folder is bound before what is
// bound beneath it; a read-only path beneath another read-only one is left
// out (each bind is a mount bwrap makes at every start).
QList<Bind> bindsOf(const QStringList &readOnly, const QStringList &writable)
{
    QList<Bind> binds;
    const auto add = [&binds](const QString &path, bool write) {
        if (!QDir::isAbsolutePath(path))
            return;
        const QString clean = QDir::cleanPath(path);
        struct stat status
        {
        };
        if (::stat(QFile::encodeName(clean).constData(), &status) != 0)
            return;
        binds.append({clean, write});
    };
    for (const QString &path : readOnly)
        add(path, false);
    for (const QString &path : writable)
        add(path, true);
    std::stable_sort(binds.begin(), binds.end(), [](const Bind &a, const Bind &b) { return a.path < b.path; });
    QList<Bind> kept;
    QStringList readOnlyFolders{QStringLiteral("/usr")};
    for (const Bind &bind : binds) {
        if (!bind.writable
            && std::any_of(readOnlyFolders.cbegin(), readOnlyFolders.cend(),
                           [&](const QString &folder) { return isBeneath(bind.path, folder); }))
            continue;
        if (!bind.writable)
            readOnlyFolders << bind.path;
        kept << bind;
    }
    return kept;
}

// The first process of the sandbox that `bubblewrap` made (its one child),
// held by a descriptor so that its number cannot be taken by another
// process while it is waited for; invalid when there is none.
UniqueDescriptor sandboxOf(pid_t bubblewrap)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(bubblewrap));
    if (!children.open(QIODevice::ReadOnly))
        return UniqueDescriptor();
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    for (const QByteArray &text : pids) {
        bool number = false;
        const pid_t child = pid_t(text.toInt(&number));
        if (!number || child <= 0)
            continue;
        UniqueDescriptor held(int(syscall(SYS_pidfd_open, child, 0)));
        if (!held.isValid())
            continue;
        // Still bwrap's child once held: the descriptor is the sandbox's,
        // not a later process's that was given the same number.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() >= 2 && after.at(1).toLongLong() == qint64(bubblewrap))
            return held;
    }
    return UniqueDescriptor();
}

} // namespace

QString Bubblewrap::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("bwrap"),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                           QStringLiteral("/usr/local/bin")});
}

QString Bubblewrap::probe(const QString &bubblewrap)
{
    if (bubblewrap.isEmpty())
        return QStringLiteral("bwrap is not installed");
    const QString truth = QStandardPaths::findExecutable(QStringLiteral("true"),
                                                         {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (truth.isEmpty())
        return QStringLiteral("no program to try it with");
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(bubblewrap, arguments(Sandbox(), truth, {}));
    if (!process.waitForStarted(kProbeTimeoutMs))
        return QStringLiteral("%1 could not be started").arg(bubblewrap);
    if (!process.waitForFinished(kProbeTimeoutMs)) {
        process.kill();
        process.waitForFinished(kProbeTimeoutMs);
        return QStringLiteral("%1 did not end").arg(bubblewrap);
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    const QString said = QString::fromLocal8Bit(process.readAll()).simplified().left(400);
    return said.isEmpty() ? QStringLiteral("%1 ended with exit code %2").arg(bubblewrap).arg(process.exitCode())
                          : said;
}

bool Bubblewrap::isUsable()
{
    static std::once_flag asked;
    static bool usable = false;
    std::call_once(asked, [] {
        const QString refusal = probe(program());
        usable = refusal.isEmpty();
        if (!usable) {
            qWarning("No bubblewrap sandbox can be made on this system (%s): the picture reader and the converters "
                     "of outside files run under their path rules, system-call filters and limits alone.",
                     qPrintable(refusal));
        }
    });
    return usable;
}

QStringList Bubblewrap::arguments(const Sandbox &sandbox, const QString &program, const QStringList &arguments)
{
    QStringList line{QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-net"), QStringLiteral("--unshare-ipc"),
                     QStringLiteral("--unshare-uts")};
    // Root makes the namespaces without a user namespace of its own, and
    // keeps no capability in them; anyone else needs one (and has none).
    if (geteuid() == 0)
        line << QStringLiteral("--cap-drop") << QStringLiteral("ALL");
    else
        line << QStringLiteral("--unshare-user");
    line << QStringLiteral("--die-with-parent") << QStringLiteral("--new-session") << QStringLiteral("--clearenv");
    for (const QString &entry : sandbox.environment) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            line << QStringLiteral("--setenv") << entry.left(equals) << entry.mid(equals + 1);
    }

    line << QStringLiteral("--ro-bind") << QStringLiteral("/usr") << QStringLiteral("/usr");
    for (const char *name : rootFolders) {
        const QString folder = QString::fromLatin1(name);
        char target[256];
        const ssize_t length = ::readlink(name, target, sizeof target);
        if (length > 0 && std::size_t(length) < sizeof target)
            line << QStringLiteral("--symlink") << QFile::decodeName(QByteArray(target, int(length))) << folder;
        else if (QFileInfo(folder).isDir())
            line << QStringLiteral("--ro-bind") << folder << folder;
    }
    line << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev")
         << QStringLiteral("--size") << QString::number(sandbox.temporaryBytes) << QStringLiteral("--tmpfs")
         << QStringLiteral("/tmp");

    QStringList readOnly;
    for (const char *name : systemFiles)
        readOnly << QString::fromLatin1(name);
    readOnly += systemFontFolders();
    readOnly += sandbox.readOnly;
    for (const Bind &bind : bindsOf(readOnly, sandbox.writable))
        line << (bind.writable ? QStringLiteral("--bind") : QStringLiteral("--ro-bind")) << bind.path << bind.path;

    // Nothing but the writable binds takes a byte: not the sandbox's root,
    // nor its /dev (both in memory).
    line << QStringLiteral("--remount-ro") << QStringLiteral("/dev") << QStringLiteral("--remount-ro")
         << QStringLiteral("/");
    line << QStringLiteral("--chdir")
         << (sandbox.workingFolder.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(sandbox.workingFolder));
    if (sandbox.filterDescriptor >= 0)
        line << QStringLiteral("--seccomp") << QString::number(sandbox.filterDescriptor);
    line << QStringLiteral("--") << program << arguments;
    return line;
}

UniqueDescriptor Bubblewrap::filterDescriptor(const Confinement::Filter &filter, std::uint32_t own, QString *error)
{
    const auto failed = [error](const char *what) {
        if (error)
            *error = callFailure(what);
        return UniqueDescriptor();
    };
    if (!filter.isValid()) {
        errno = EINVAL;
        return failed("seccomp filter");
    }
    std::vector<sock_filter> program = filter.program;
    for (const std::size_t slot : filter.ownProcessSlots)
        program[slot].k = own;
    UniqueDescriptor memory(int(syscall(SYS_memfd_create, "bubblewrap-filter", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (!memory.isValid())
        return failed("memfd_create");
    const char *bytes = reinterpret_cast<const char *>(program.data());
    std::size_t left = program.size() * sizeof(sock_filter);
    while (left > 0) {
        const ssize_t written = ::write(memory.get(), bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failed("write");
        bytes += written;
        left -= std::size_t(written);
    }
    // Read as it was written, by every sandbox it is handed to.
    if (fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return failed("F_ADD_SEALS");
    if (::lseek(memory.get(), 0, SEEK_SET) != 0)
        return failed("lseek");
    return memory;
}

void Bubblewrap::keepAcrossExec(const int *descriptors, std::size_t count)
{
    // Between fork and exec: no allocation, a few descriptors at most.
    int kept[8];
    const std::size_t n = std::min(count, sizeof kept / sizeof kept[0]);
    for (std::size_t i = 0; i < n; ++i) {
        int descriptor = descriptors[i];
        std::size_t at = i;
        for (; at > 0 && kept[at - 1] > descriptor; --at)
            kept[at] = kept[at - 1];
        kept[at] = descriptor;
    }
    unsigned from = STDERR_FILENO + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const int descriptor = kept[i];
        if (descriptor <= STDERR_FILENO || unsigned(descriptor) < from)
            continue;
        fcntl(descriptor, F_SETFD, 0);
        if (unsigned(descriptor) > from)
            syscall(SYS_close_range, from, unsigned(descriptor) - 1, CLOSE_RANGE_CLOEXEC);
        from = unsigned(descriptor) + 1;
    }
    syscall(SYS_close_range, from, ~0U, CLOSE_RANGE_CLOEXEC);
}

void Bubblewrap::end(qint64 bubblewrap, int timeoutMs)
{
    if (bubblewrap <= 0)
        return;
    // Held before bwrap is ended: once bwrap is gone its first process is no
    // longer known as its child.
    const UniqueDescriptor sandbox = sandboxOf(pid_t(bubblewrap));
    ::kill(pid_t(bubblewrap), SIGKILL);
    if (!sandbox.isValid())
        return;
    // Its end (which bwrap's own end brings, a moment later) ends every other
    // process of its namespace; it is over once the kernel has reaped them.
    syscall(SYS_pidfd_send_signal, sandbox.get(), SIGKILL, nullptr, 0);
    pollfd ending{sandbox.get(), POLLIN, 0};
    while (poll(&ending, 1, std::max(0, timeoutMs)) < 0 && errno == EINTR) {
    }
}

} // namespace Platform
