#include "io/ConverterProcess.h"

#include "io/ArtworkImportText.h"
#include "io/ConverterRunner.h"
#include "platform/ConfinedProgram.h"
#include "platform/SandboxedProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDebug>

#include <QDirIterator>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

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

} // namespace

ConverterProcess::ConverterProcess(const QString &program, const QStringList &arguments, const ConverterFiles &files,
                                   bool captureOutput)
    : m_program(program)
    , m_arguments(arguments)
    , m_files(files)
    , m_capture(captureOutput)
{
}

ConverterProcess::~ConverterProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        stop();
}

bool ConverterProcess::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool ConverterProcess::start()
{
    const QString name = QFileInfo(m_program).fileName();
    // The environment is the program's to set: of the user's own (agents'
    // sockets, secrets in variables) nothing reaches what a crafted file
    // may take over.
    const QProcessEnvironment environment = converterEnvironment(
        Platform::ConverterConfinement::environmentFor(QProcessEnvironment::systemEnvironment(), m_files.outputFolder),
        QFileInfo(m_program).absolutePath());
    QString why;
    m_sandboxed = Platform::ConverterConfinement::sandboxed();
    if (m_sandboxed) {
        Platform::Bubblewrap::Sandbox sandbox;
        Platform::UniqueDescriptor filter;
        if (!Platform::ConverterConfinement::prepareSandbox(m_program, converterToolsFolder(), m_files, environment,
                                                            &sandbox, &filter, &why)) {
            qWarning().noquote() << QStringLiteral("[import] %1 was not started: its sandbox could not be made (%2)")
                                        .arg(name, why);
            return fail(tr("%1 could not be started.").arg(name));
        }
        m_process = std::make_unique<Platform::SandboxedProgram>(std::move(sandbox), std::move(filter));
    } else {
        Platform::Confinement confinement;
        if (!Platform::ConverterConfinement::prepare(m_program, converterToolsFolder(), m_files, environment,
                                                     &confinement, &why)) {
            qWarning().noquote() << QStringLiteral("[import] %1 was not started: it could not be confined (%2)")
                                        .arg(name, why);
            return fail(tr("%1 could not be started.").arg(name));
        }
        m_process = std::make_unique<Platform::ConfinedProgram>(std::move(confinement));
        m_process->setWorkingDirectory(m_files.outputFolder.isEmpty() ? QDir::rootPath() : m_files.outputFolder);
    }
    // Held by everything the converter is and starts: no address space past
    // its own, no processor time past the run's, no file past the output cap.
    m_process->setAddressSpaceLimit(kConverterAddressSpaceBytes);
    m_process->setProcessorTimeLimit(processorSeconds(timeLimitMs()));
    m_process->setFileSizeLimit(kMaxConverterOutputBytes);
    m_process->setProcessChannelMode(m_capture ? QProcess::SeparateChannels : QProcess::MergedChannels);

    m_clock.start();
    if (m_sandboxed)
        static_cast<Platform::SandboxedProgram *>(m_process.get())->startInSandbox(m_program, m_arguments);
    else
        m_process->start(m_program, m_arguments, QIODevice::ReadWrite);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return fail(tr("%1 could not be started.").arg(name));
    // Nothing is ever written to a converter: a program that waits for input
    // sees its end at once instead of hanging until the time limit.
    m_process->closeWriteChannel();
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

void ConverterProcess::stop()
{
    m_stopped = true;
    // The whole sandbox, whatever it holds: never the first process alone.
    if (m_sandboxed) {
        static_cast<Platform::SandboxedProgram *>(m_process.get())->endSandbox(kKillWaitMs);
        return;
    }
    m_process->kill();
    m_process->waitForFinished(kKillWaitMs);
}

int ConverterProcess::endingSignal() const
{
    if (m_process->exitStatus() == QProcess::CrashExit)
        return m_process->exitCode();
    // bwrap tells a signal that ended its program as 128 and its number.
    const int code = m_process->exitCode();
    if (m_sandboxed && code > 128 && code <= 128 + SIGRTMAX)
        return code - 128;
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
            const int signal = endingSignal();
            if (signal != 0)
                return fail(tr("%1 was stopped by signal %2.").arg(programName).arg(signal));
            if (m_process->exitCode() != 0) {
                const QString said = errorOutputText(m_errorOutput);
                if (m_sandboxed && said.startsWith(QLatin1String("bwrap:"))) {
                    qWarning().noquote() << QStringLiteral("[import] %1 was not started: %2").arg(programName, said);
                    return fail(tr("%1 could not be started.").arg(programName));
                }
                if (!said.isEmpty())
                    return fail(said);
                return fail(tr("%1 failed (exit code %2).").arg(programName).arg(m_process->exitCode()));
            }
            return true;
        }
        if (isCancelled(cancel) || m_clock.elapsed() > limit)
            break;
    }

    stop();
    if (isCancelled(cancel))
        return fail(tr("Cancelled."));
    return fail(tr("%1 took longer than %2 s and was stopped.")
                    .arg(programName)
                    .arg(QString::number(limit / 1000.0, 'g', 6)));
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
