#include "platform/SandboxedProgram.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace Platform {

SandboxedProgram::SandboxedProgram(Bubblewrap::Sandbox sandbox, UniqueDescriptor filter, QObject *parent)
    : LimitedProcess(parent)
    , m_sandbox(std::move(sandbox))
    , m_filter(std::move(filter))
{
    m_sandbox.filterDescriptor = m_filter.isValid() ? m_filter.get() : -1;
    // What the program gets is set by bwrap; bwrap itself needs nothing of
    // this process's environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    setProcessEnvironment(environment);
}

void SandboxedProgram::startInSandbox(const QString &program, const QStringList &arguments, OpenMode mode)
{
    start(Bubblewrap::program(), Bubblewrap::arguments(m_sandbox, program, arguments), mode);
}

void SandboxedProgram::endSandbox(int timeoutMs)
{
    if (state() == NotRunning)
        return;
    QElapsedTimer clock;
    clock.start();
    Bubblewrap::end(processId(), timeoutMs);
    waitForFinished(std::max<int>(1, timeoutMs - int(clock.elapsed())));
}

void SandboxedProgram::setupChildProcess()
{
    // Between fork and exec: only calls that are safe there.
    LimitedProcess::setupChildProcess();
    // bwrap asks the same of its own processes, once it runs.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int filter = m_filter.get();
    Bubblewrap::keepAcrossExec(&filter, m_filter.isValid() ? 1 : 0);
}

} // namespace Platform
