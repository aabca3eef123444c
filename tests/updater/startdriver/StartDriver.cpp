// One start of the program as far as updates go, in a process of its own, so
// that a test can kill it after any one of its changes to the files, as a
// power cut or a killed task would stop it: every call of the system that
// makes, writes, renames or removes a file or folder is counted once the
// start begins, whoever makes it (the start's own code, Qt's settings and
// save files, the removal of folders).
//
// Arguments: the program folder, the updates folder, the installed version,
// the report file (each notice posted is added to it as "posted <title>"),
// and the application and organisation names whose settings it shares with
// the test. INKVANE_START_KILL_AFTER=N kills it after its N-th change; it
// writes "end" to the report when it ran to its end.

#include "help/Notification.h"
#include "help/NotificationCenter.h"
#include "update/UpdateCoordinator.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int killAfter = 0;
bool counting = false;
int changes = 0;

void changed()
{
    if (counting && killAfter > 0 && ++changes == killAfter)
        std::raise(SIGKILL);
}

template<typename Function>
Function systemFunction(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The system's own function of that name, found once, called, and counted
// as a change.
template<typename Result, typename... Arguments>
Result passOn(Result (*&call)(Arguments...), const char *name, Arguments... arguments)
{
    if (!call)
        call = systemFunction<Result (*)(Arguments...)>(name);
    const Result result = call(arguments...);
    changed();
    return result;
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

// The opening function's result, counted as a change when its flags make or
// empty a file.
int opened(int result, int flags)
{
    if (flags & (O_CREAT | O_TRUNC))
        changed();
    return result;
}

using Open = int (*)(const char *, int, ...);
using OpenAt = int (*)(int, const char *, int, ...);

} // namespace

// Every call that makes, writes, renames or removes a file or folder, of
// those that Qt and the library make.
extern "C" {

int unlink(const char *path)
{
    static int (*call)(const char *) = nullptr;
    return passOn(call, "unlink", path);
}

int unlinkat(int folder, const char *path, int flags)
{
    static int (*call)(int, const char *, int) = nullptr;
    return passOn(call, "unlinkat", folder, path, flags);
}

int rmdir(const char *path)
{
    static int (*call)(const char *) = nullptr;
    return passOn(call, "rmdir", path);
}

int mkdir(const char *path, mode_t mode)
{
    static int (*call)(const char *, mode_t) = nullptr;
    return passOn(call, "mkdir", path, mode);
}

int rename(const char *from, const char *to)
{
    static int (*call)(const char *, const char *) = nullptr;
    return passOn(call, "rename", from, to);
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static int (*call)(int, const char *, int, const char *, unsigned int) = nullptr;
    return passOn(call, "renameat2", fromFolder, from, toFolder, to, flags);
}

ssize_t write(int fd, const void *data, size_t size)
{
    static ssize_t (*call)(int, const void *, size_t) = nullptr;
    return passOn(call, "write", fd, data, size);
}

int ftruncate(int fd, off_t size)
{
    static int (*call)(int, off_t) = nullptr;
    return passOn(call, "ftruncate", fd, size);
}

// The opening calls take the mode only with a flag that makes a file; it is
// handed on as the system's own calls read it.
int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const Open call = systemFunction<Open>("open");
    return opened(call(path, flags, mode), flags);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const OpenAt call = systemFunction<OpenAt>("openat");
    return opened(call(folder, path, flags, mode), flags);
}

// The system's open64 and ftruncate64 are its open and ftruncate, where
// files have 64-bit sizes.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));
int ftruncate64(int fd, off64_t size) __attribute__((alias("ftruncate")));

} // extern "C"

namespace {

void note(const QString &report, const QString &line)
{
    QFile file(report);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 7)
        return 2;
    const QString report = arguments.at(4);
    QCoreApplication::setApplicationName(arguments.at(5));
    QCoreApplication::setOrganizationName(arguments.at(6));
    QCoreApplication::setApplicationVersion(arguments.at(3));

    NotificationCenter centre;
    QObject::connect(&centre, &NotificationCenter::posted,
                     [report](const Notification &notice) { note(report, QStringLiteral("posted ") + notice.title); });
    QWidget window;
    UpdateCoordinator coordinator(&window, &centre);
    UpdateController *controller = coordinator.controller();
    controller->setProgramFolder(arguments.at(1));
    controller->setUpdatesFolder(arguments.at(2));
    controller->setArguments({QStringLiteral("Inkvane_v6")});
    killAfter = qEnvironmentVariableIntValue("INKVANE_START_KILL_AFTER");
    counting = true;
    coordinator.handleStartup(3600 * 1000);
    // The start's work that waits for the notice to be shown runs on the
    // event loop's first turn; this ends the run after it.
    QTimer::singleShot(0, &app, [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });
    const int code = app.exec();
    note(report, QStringLiteral("end"));
    return code;
}
