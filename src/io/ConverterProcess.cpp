#include "io/ConverterProcess.h"

#include "io/ArtworkImportText.h"
#include "io/ConverterHost.h"
#include "io/ConverterRunner.h"
#include "platform/ConfinedProgram.h"
#include "platform/ConfinedRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDebug>

#include <QDirIterator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kPollMs = 200;
constexpr int kKillWaitMs = 2000;
constexpr int kErrorTextLength = 400;
// Enough of the error output for the message; the rest is only counted.
constexpr int kErrorOutputKept = 65536;

using ArtworkImportText::tr;

// The variables a program shipped in the tools folder needs to find its own
// libraries and Ghostscript's resources, put into `environment`.
QProcessEnvironment converterEnvironment(QProcessEnvironment environment, const QString &programFolder)
{
    const QString libraries = programFolder + QStringLiteral("/lib");
    if (QFileInfo(libraries).isDir()) {
        const QString inherited = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           inherited.isEmpty() ? libraries : libraries + QLatin1Char(':') + inherited);
    }

    const QString ghostscript = programFolder + QStringLiteral("/share/ghostscript");
    if (QFileInfo(ghostscript + QStringLiteral("/Resource/Init")).isDir()) {
        // Ghostscript splits GS_LIB at the platform's list separator; any
        // other separator would make the three folders one bad name.
        const QStringList folders = {ghostscript + QStringLiteral("/Resource/Init"),
                                     ghostscript + QStringLiteral("/lib"),
                                     ghostscript + QStringLiteral("/Resource/Font")};
        environment.insert(QStringLiteral("GS_LIB"), folders.join(QDir::listSeparator()));
    }
    return environment;
}

QString errorOutputText(const QByteArray &output)
{
    const int zero = output.indexOf('\0');
    const QByteArray text = zero < 0 ? output : output.left(zero);
    return QString::fromLocal8Bit(text).trimmed().left(kErrorTextLength);
}

void keepErrorOutput(QByteArray &kept, const QByteArray &more)
{
    if (kept.size() < kErrorOutputKept)
        kept += more.left(kErrorOutputKept - kept.size());
}

// What the output folder takes on the disk: every entry at least a block,
// a file by its size or its blocks, whichever is more (a file with holes
// reads as its size). Links are counted, never followed.
qint64 folderBytes(const QString &folder)
{
    constexpr qint64 block = 4096;
    qint64 bytes = 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(entries.next()).constData(), &status) != 0)
            continue;
        bytes += std::max({block, qint64(status.st_size), qint64(status.st_blocks) * 512});
    }
    return bytes;
}

// Processor seconds for a run of this many milliseconds, at least one.
int processorSeconds(int milliseconds)
{
    return std::max(1, (milliseconds + 999) / 1000);
}

// A pipe whose reading end is this process's (never blocking) and whose
// writing end goes to a run.
bool makePipe(Platform::UniqueDescriptor *reading, Platform::UniqueDescriptor *writing)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    *reading = Platform::UniqueDescriptor(ends[0]);
    *writing = Platform::UniqueDescriptor(ends[1]);
    return true;
}

// What has come through a pipe, at most `most` bytes at a time (a writer
// without end is measured between reads); the pipe is closed at its end.
QByteArray readPipe(Platform::UniqueDescriptor &pipe, int most)
{
    QByteArray taken;
    char block[65536];
    while (pipe.isValid() && taken.size() < most) {
        const ssize_t got = ::read(pipe.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            pipe.reset();
            break;
        }
        taken.append(block, int(got));
    }
    return taken;
}

} // namespace

ConverterProcess::ConverterProcess(const QString &program, const QStringList &arguments, const ConverterFiles &files,
                                   bool captureOutput, std::shared_ptr<ConverterHost> host)
    : m_program(program)
    , m_arguments(arguments)
    , m_files(files)
    , m_capture(captureOutput)
    , m_host(std::move(host))
{
}

ConverterProcess::~ConverterProcess()
{
    if ((m_process && m_process->state() != QProcess::NotRunning) || (m_run != 0 && !hasEnded()))
        stop();
    if (m_run != 0)
        m_host->forget(m_run);
}

QProcessEnvironment ConverterProcess::environmentOf(const QString &program, const QString &outputFolder)
{
    // The environment is the program's to set: of the user's own (agents'
    // sockets, secrets in variables) nothing reaches what a crafted file
    // may take over.
    return converterEnvironment(
        Platform::ConverterConfinement::environmentFor(QProcessEnvironment::systemEnvironment(), outputFolder),
        QFileInfo(program).absolutePath());
}

bool ConverterProcess::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool ConverterProcess::start()
{
    const QString name = QFileInfo(m_program).fileName();
    const QProcessEnvironment environment = environmentOf(m_program, m_files.outputFolder);
    QString why;
    m_sandboxed = Platform::ConverterConfinement::sandboxed();
    if (m_sandboxed)
        return startInHost(environment);
    Platform::Confinement confinement;
    if (!Platform::ConverterConfinement::prepare(m_program, converterToolsFolder(), m_files, environment,
                                                 &confinement, &why)) {
        qWarning().noquote() << QStringLiteral("[import] %1 was not started: it could not be confined (%2)")
                                    .arg(name, why);
        return fail(tr("%1 could not be started.").arg(name));
    }
    m_process = std::make_unique<Platform::ConfinedProgram>(std::move(confinement));
    m_process->setWorkingDirectory(m_files.outputFolder.isEmpty() ? QDir::rootPath() : m_files.outputFolder);
    // Held by everything the converter is and starts: no address space past
    // its own, no processor time past the run's, no file past the output cap.
    m_process->setAddressSpaceLimit(kConverterAddressSpaceBytes);
    m_process->setProcessorTimeLimit(processorSeconds(timeLimitMs()));
    m_process->setFileSizeLimit(kMaxConverterOutputBytes);
    m_process->setProcessChannelMode(m_capture ? QProcess::SeparateChannels : QProcess::MergedChannels);

    m_clock.start();
    m_process->start(m_program, m_arguments, QIODevice::ReadWrite);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return fail(tr("%1 could not be started.").arg(name));
    // Nothing is ever written to a converter: a program that waits for input
    // sees its end at once instead of hanging until the time limit.
    m_process->closeWriteChannel();
    m_started = true;
    return true;
}

bool ConverterProcess::startInHost(const QProcessEnvironment &programs)
{
    const QString name = QFileInfo(m_program).fileName();
    const auto notStarted = [this, &name](const QString &why) {
        qWarning().noquote() << QStringLiteral("[import] %1 was not started: %2").arg(name, why);
        return fail(tr("%1 could not be started.").arg(name));
    };
    // Nothing of the home folder is in a sandbox, nor named to a run there.
    const QProcessEnvironment environment = Platform::ConverterConfinement::inSandbox(programs);
    QString why;
    if (!m_host || !m_host->holds(m_program, m_files, environment)) {
        m_host = ConverterHost::start({m_program}, m_files, environment, &why);
        if (!m_host)
            return notStarted(QStringLiteral("its sandbox could not be made (%1)").arg(why));
    }
    Platform::ConfinedRun run;
    if (!Platform::ConverterConfinement::prepare(m_program, converterToolsFolder(), m_files, environment,
                                                 &run.confinement, &why))
        return notStarted(QStringLiteral("it could not be confined (%1)").arg(why));
    run.program = m_program;
    run.arguments = m_arguments;
    run.workingFolder = m_files.outputFolder;
    // Held by everything the converter is: no address space past its own,
    // no processor time past the run's, no file past the output cap.
    run.limits.addressSpaceBytes = kConverterAddressSpaceBytes;
    run.limits.processorSeconds = processorSeconds(timeLimitMs());
    run.limits.fileSizeBytes = kMaxConverterOutputBytes;

    Platform::UniqueDescriptor output;
    Platform::UniqueDescriptor errors;
    Platform::UniqueDescriptor report;
    Platform::UniqueDescriptor reportWriting;
    if (!makePipe(&m_outputPipe, &output) || (m_capture && !makePipe(&m_errorPipe, &errors))
        || !makePipe(&report, &reportWriting))
        return notStarted(QStringLiteral("no pipe could be made (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
    m_clock.start();
    m_run = m_host->start(run, output.get(), m_capture ? errors.get() : output.get(), reportWriting.get());
    // The run's ends are its own: each pipe ends with the run.
    output.reset();
    errors.reset();
    reportWriting.reset();
    if (m_run == 0)
        return notStarted(m_host->failure());

    // Its start report ends unread as the converter's own first instruction
    // runs; a child that got no further says why there.
    QByteArray said;
    QElapsedTimer waiting;
    waiting.start();
    while (report.isValid()) {
        said += readPipe(report, 4096);
        if (!report.isValid())
            break;
        const int left = kStartTimeoutMs - int(waiting.elapsed());
        if (left <= 0 || !m_host->refusalOf(m_run).isEmpty() || m_host->hasGone())
            break;
        pollfd waits[3] = {{report.get(), POLLIN, 0},
                           {m_host->socketDescriptor(), POLLIN, 0},
                           {m_host->endingDescriptor(), POLLIN, 0}};
        while (::poll(waits, 3, left) < 0 && errno == EINTR) {
        }
        if (waits[1].revents || waits[2].revents)
            m_host->pump(0);
    }
    // The report ends unread too where the host went before it took the
    // request: a run is started once the host told it forked it.
    while (!report.isValid() && said.isEmpty() && !m_host->served(m_run) && m_host->refusalOf(m_run).isEmpty()) {
        const int left = kStartTimeoutMs - int(waiting.elapsed());
        if (m_host->hasGone() || left <= 0 || !m_host->pump(left))
            break;
    }
    if (!m_host->refusalOf(m_run).isEmpty())
        return notStarted(m_host->refusalOf(m_run));
    if (!said.isEmpty())
        return notStarted(QString::fromLocal8Bit(said).simplified().left(kErrorTextLength));
    if (!m_host->served(m_run)) {
        if (m_host->hasGone())
            return notStarted(m_host->failure());
        stop();
        return notStarted(QStringLiteral("it took longer than %1 s to start").arg(kStartTimeoutMs / 1000));
    }
    if (report.isValid()) {
        stop();
        return notStarted(QStringLiteral("it took longer than %1 s to start").arg(kStartTimeoutMs / 1000));
    }
    m_started = true;
    return true;
}

int ConverterProcess::timeLimitMs() const
{
    return m_timeLimitMs > 0 ? m_timeLimitMs : converterTimeLimitMs();
}

void ConverterProcess::drain()
{
    const QByteArray out = m_process->readAllStandardOutput();
    m_outputBytes += out.size();
    if (m_capture)
        m_output.append(out);
    else
        keepErrorOutput(m_errorOutput, out);
    const QByteArray err = m_process->readAllStandardError();
    m_outputBytes += err.size();
    keepErrorOutput(m_errorOutput, err);
}

void ConverterProcess::drainPipes()
{
    // Read to the measure between checks: a writer without end is stopped
    // within a megabyte of the cap.
    constexpr int most = 1 << 20;
    const QByteArray out = readPipe(m_outputPipe, most);
    m_outputBytes += out.size();
    if (m_capture)
        m_output.append(out);
    else
        keepErrorOutput(m_errorOutput, out);
    const QByteArray err = readPipe(m_errorPipe, most);
    m_outputBytes += err.size();
    keepErrorOutput(m_errorOutput, err);
}

bool ConverterProcess::hasEnded() const
{
    return m_waitStatus >= 0 || m_host->hasGone();
}

void ConverterProcess::awaitEnd(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_waitStatus < 0)
            m_waitStatus = m_host->endOf(m_run);
        const int left = timeoutMs - int(clock.elapsed());
        if (hasEnded() || left <= 0 || !m_host->pump(left))
            break;
    }
    if (m_waitStatus < 0)
        m_waitStatus = m_host->endOf(m_run);
}

void ConverterProcess::stop()
{
    m_stopped = true;
    if (m_run != 0) {
        // The run's process and all it may have left in its group; a host
        // that cannot be told ends with its whole sandbox.
        if (!hasEnded()) {
            m_host->end(m_run);
            awaitEnd(kKillWaitMs);
        }
        return;
    }
    m_process->kill();
    m_process->waitForFinished(kKillWaitMs);
}

int ConverterProcess::endingSignal() const
{
    if (m_run != 0) {
        // A host gone ended its whole sandbox, and the run with it.
        if (m_waitStatus < 0)
            return SIGKILL;
        return WIFSIGNALED(m_waitStatus) ? WTERMSIG(m_waitStatus) : 0;
    }
    if (m_process->exitStatus() == QProcess::CrashExit)
        return m_process->exitCode();
    return 0;
}

bool ConverterProcess::outputTooLarge() const
{
    return m_outputBytes > kMaxConverterOutputBytes
        || (!m_files.outputFolder.isEmpty() && folderBytes(m_files.outputFolder) > kMaxConverterOutputBytes);
}

bool ConverterProcess::wait(const std::atomic<bool> *cancel)
{
    if (!m_started) {
        if (m_error.isEmpty())
            m_error = tr("%1 could not be started.").arg(QFileInfo(m_program).fileName());
        return false;
    }
    if (m_run != 0)
        return waitInHost(cancel);
    const QString programName = QFileInfo(m_program).fileName();
    const int limit = timeLimitMs();
    for (;;) {
        // A captured program is drained as soon as it writes, so that no more
        // than one read's worth piles up in the process object between polls.
        // Once its output is closed the wait returns at once: the rest of the
        // poll then waits for the end instead.
        if (m_capture) {
            QElapsedTimer slice;
            slice.start();
            if (!m_process->waitForReadyRead(kPollMs) && m_process->state() != QProcess::NotRunning)
                m_process->waitForFinished(std::max<int>(1, kPollMs - int(slice.elapsed())));
        } else {
            m_process->waitForFinished(kPollMs);
        }
        drain();
        // Measured while it runs, on the disk as in the pipe: a program that
        // writes without end is stopped at the cap, not after.
        const bool tooLarge = outputTooLarge();
        if (tooLarge && m_process->state() != QProcess::NotRunning)
            stop();
        if (tooLarge || (m_process->state() == QProcess::NotRunning && endingSignal() == SIGXFSZ)) {
            m_output.clear();
            return fail(tr("%1 produced more than 256 MB of output and was stopped.").arg(programName));
        }
        if (m_process->state() == QProcess::NotRunning) {
            drain();
            return ended(m_process->exitCode());
        }
        if (isCancelled(cancel) || m_clock.elapsed() > limit)
            return stopEarly(cancel);
    }
}

bool ConverterProcess::ended(int exitCode)
{
    const QString programName = QFileInfo(m_program).fileName();
    const int signal = endingSignal();
    if (signal != 0)
        return fail(tr("%1 was stopped by signal %2.").arg(programName).arg(signal));
    if (exitCode != 0) {
        const QString said = errorOutputText(m_errorOutput);
        if (!said.isEmpty())
            return fail(said);
        return fail(tr("%1 failed (exit code %2).").arg(programName).arg(exitCode));
    }
    return true;
}

bool ConverterProcess::stopEarly(const std::atomic<bool> *cancel)
{
    stop();
    if (isCancelled(cancel))
        return fail(tr("Cancelled."));
    return fail(tr("%1 took longer than %2 s and was stopped.")
                    .arg(QFileInfo(m_program).fileName())
                    .arg(QString::number(timeLimitMs() / 1000.0, 'g', 6)));
}

bool ConverterProcess::waitInHost(const std::atomic<bool> *cancel)
{
    const QString programName = QFileInfo(m_program).fileName();
    const int limit = timeLimitMs();
    for (;;) {
        pollfd waits[4] = {{m_outputPipe.get(), POLLIN, 0},
                           {m_errorPipe.get(), POLLIN, 0},
                           {m_host->socketDescriptor(), POLLIN, 0},
                           {m_host->endingDescriptor(), POLLIN, 0}};
        while (::poll(waits, 4, kPollMs) < 0 && errno == EINTR) {
        }
        drainPipes();
        if (waits[2].revents || waits[3].revents)
            m_host->pump(0);
        if (m_waitStatus < 0)
            m_waitStatus = m_host->endOf(m_run);
        // Measured while it runs, on the disk as in the pipe: a program that
        // writes without end is stopped at the cap, not after.
        const bool tooLarge = outputTooLarge();
        if (tooLarge && !hasEnded())
            stop();
        if (tooLarge || (hasEnded() && endingSignal() == SIGXFSZ)) {
            m_output.clear();
            return fail(tr("%1 produced more than 256 MB of output and was stopped.").arg(programName));
        }
        if (hasEnded()) {
            // What it wrote last: its pipes end with it.
            while (m_outputPipe.isValid() || m_errorPipe.isValid()) {
                const qint64 before = m_outputBytes;
                drainPipes();
                if (m_outputBytes > kMaxConverterOutputBytes) {
                    m_output.clear();
                    return fail(tr("%1 produced more than 256 MB of output and was stopped.").arg(programName));
                }
                if (m_outputBytes == before)
                    break;
            }
            return ended(WEXITSTATUS(m_waitStatus));
        }
        if (isCancelled(cancel) || m_clock.elapsed() > limit)
            return stopEarly(cancel);
    }
}

QString ConverterProcess::errorOutput() const
{
    return errorOutputText(m_errorOutput);
}

QByteArray ConverterProcess::takeOutput()
{
    QByteArray out;
    out.swap(m_output);
    return out;
}
