#include "io/ConverterProcess.h"

#include "io/ArtworkImportText.h"
#include "io/ConverterRunner.h"
#include "platform/ConfinedProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDebug>

#include <algorithm>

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
    Platform::Confinement confinement;
    QString why;
    if (!Platform::ConverterConfinement::prepare(m_program, converterToolsFolder(), m_files, environment,
                                                 &confinement, &why)) {
        qWarning().noquote() << QStringLiteral("[import] %1 was not started: it could not be confined (%2)")
                                    .arg(name, why);
        return fail(tr("%1 could not be started.").arg(name));
    }
    auto process = std::make_unique<Platform::ConfinedProgram>(std::move(confinement));
    process->setAddressSpaceLimit(kConverterAddressSpaceBytes);
    m_process = std::move(process);
    m_process->setProcessChannelMode(m_capture ? QProcess::SeparateChannels : QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_files.outputFolder.isEmpty() ? QDir::rootPath() : m_files.outputFolder);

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
    m_process->kill();
    m_process->waitForFinished(kKillWaitMs);
}

bool ConverterProcess::wait(const std::atomic<bool> *cancel)
{
    if (!m_started) {
        if (m_error.isEmpty())
            m_error = tr("%1 could not be started.").arg(QFileInfo(m_program).fileName());
        return false;
    }
    const QString programName = QFileInfo(m_program).fileName();
    const int limit = m_timeLimitMs > 0 ? m_timeLimitMs : converterTimeLimitMs();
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
        if (m_outputBytes > kMaxConverterOutputBytes) {
            stop();
            m_output.clear();
            return fail(tr("%1 produced more than 256 MB of output and was stopped.").arg(programName));
        }
        if (m_process->state() == QProcess::NotRunning) {
            drain();
            if (m_process->exitStatus() == QProcess::CrashExit || m_process->exitCode() != 0) {
                const QString text = errorOutputText(m_errorOutput);
                if (!text.isEmpty())
                    return fail(text);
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
