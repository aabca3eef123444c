#include "platform/ConfinedProgram.h"

#include <QProcessEnvironment>

#include <cstring>
#include <csignal>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// Between fork and exec: write() alone.
void say(const char *text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(written);
}

} // namespace

ConfinedProgram::ConfinedProgram(Confinement confinement, QObject *parent)
    : LimitedProcess(parent)
    , m_confinement(std::move(confinement))
{
    QProcessEnvironment environment;
    for (const QString &entry : m_confinement.environment()) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    // An empty environment is no environment to QProcess: it would pass
    // the program's own on.
    if (environment.isEmpty())
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    setProcessEnvironment(environment);
}

void ConfinedProgram::setupChildProcess()
{
    // Between fork and exec: only calls that are safe there.
    LimitedProcess::setupChildProcess();
    // A session of its own: no terminal of the user's to push keys into, and
    // no process group shared with the program. So that it still ends with
    // the program, as the program's group would, its end follows the
    // program's.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Of the program's descriptors (documents, links to machines) nothing
    // passes exec, close-on-exec or not.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    const char *step = nullptr;
    if (m_confinement.hold(&step) != 0) {
        say("The program could not be confined (");
        say(step);
        say(").\n");
        _exit(126);
    }
}

} // namespace Platform
