#include "platform/ConverterConfinement.h"

#include "platform/FontFolders.h"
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

// What starting `tool` executes: the file itself, and the loader or script
// interpreter the kernel runs it with (and the interpreter's own loader).
QStringList executablesOf(const QString &tool)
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

// A deny list: the converters are outside programs whose every call is not
// ours to know, so what reaches past the process is refused and the rest
// is left alone. Refusals answer with an error: a library that tries (a
// name service asked over a socket, say) goes on without.
Confinement::Filter converterFilter(QString *error)
{
    SystemCallFilter filter(SCMP_ACT_ALLOW);
    // No socket of any family (a local one reaches the user's agents and
    // sessions as surely as the network), nor the ring that opens and
    // connects them past this filter.
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                           SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(sendto),
                           SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg), SCMP_SYS(recvmsg), SCMP_SYS(recvmmsg),
                           SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
        filter.answer(EACCES, call);
    // No other process traced, read, written or reached through a handle,
    // nor the user's keys held by the kernel.
    for (const int call : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                           SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal),
                           SCMP_SYS(kcmp), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key)})
        filter.answer(EPERM, call);
    // Signals to itself alone (abort() raises one); process id 0 would be
    // the program's whole process group. The id is the confined process's,
    // put in as it holds the filter.
    const scmp_datum_t own = Confinement::ownProcessId;
    for (const int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
        filter.add(SCMP_ACT_ERRNO(EPERM), call, {SCMP_A0(SCMP_CMP_NE, own)});
    filter.answer(EPERM, SCMP_SYS(tkill));
    // Nor a signal sent for it by the kernel: no descriptor is given an
    // owner to signal, nor a lease that holds another's open. The kernel
    // reads the command from the low half of its register.
    constexpr scmp_datum_t command = 0xffffffffU;
    for (const scmp_datum_t refused : {scmp_datum_t(F_SETOWN), scmp_datum_t(F_SETOWN_EX), scmp_datum_t(F_SETSIG),
                                       scmp_datum_t(F_SETLEASE)})
        filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_MASKED_EQ, command, refused)});
    // Limits set on another process (the program's, to make it fail).
    filter.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_NE, 0), SCMP_A2(SCMP_CMP_NE, 0)});
    return filter.finished(error);
}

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
    reach(environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/fonts"), Confinement::Read);
    reach(environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/fontconfig"), Confinement::Read);
    reach(environment.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/fontconfig"), Confinement::Read);
    reach(toolsFolder, Confinement::Read);
    // Its own state (its maps, its limits, its name), and no other process's.
    reach(QString::fromLatin1(Confinement::ownProcessFolder), Confinement::Read);
    for (const QString &input : files.inputs)
        reach(input, Confinement::Read);
    reach(files.outputFolder, Confinement::Read | Confinement::Write);
    for (const QString &program : executablesOf(tool))
        reach(program, Confinement::Read | Confinement::Execute);

    // The same for every converter: built once.
    static QString filterError;
    static const Confinement::Filter filter = converterFilter(&filterError);
    if (!filter.isValid()) {
        *error = filterError;
        return false;
    }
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
