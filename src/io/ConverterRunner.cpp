#include "io/ConverterRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kPollMs = 200;
constexpr int kDefaultTimeLimitMs = 120000;
constexpr int kKillWaitMs = 2000;
constexpr int kErrorTextLength = 400;
// Enough of the error output for the message; the rest is only counted.
constexpr int kErrorOutputKept = 65536;

QMutex settingsMutex;
QString toolsFolderOverride;
std::atomic<int> timeLimitOverride{0};

QString tr(const char *text)
{
    return QCoreApplication::translate("ArtworkImport", text);
}

// The variables a program shipped in the tools folder needs to find its own
// libraries and Ghostscript's resources; `changed` is false when the
// program's folder has neither, and the environment is then left alone.
QProcessEnvironment converterEnvironment(const QString &programFolder, bool *changed)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    *changed = false;

    const QString libraries = programFolder + QStringLiteral("/lib");
    if (QFileInfo(libraries).isDir()) {
        const QString inherited = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           inherited.isEmpty() ? libraries : libraries + QLatin1Char(':') + inherited);
        *changed = true;
    }

    const QString ghostscript = programFolder + QStringLiteral("/share/ghostscript");
    if (QFileInfo(ghostscript + QStringLiteral("/Resource/Init")).isDir()) {
        // Ghostscript splits GS_LIB at the platform's list separator; any
        // other separator would make the three folders one bad name.
        const QStringList folders = {ghostscript + QStringLiteral("/Resource/Init"),
                                     ghostscript + QStringLiteral("/lib"),
                                     ghostscript + QStringLiteral("/Resource/Font")};
        environment.insert(QStringLiteral("GS_LIB"), folders.join(QDir::listSeparator()));
        *changed = true;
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

bool isCancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

QString converterToolsFolder()
{
    {
        QMutexLocker lock(&settingsMutex);
        if (!toolsFolderOverride.isEmpty())
            return toolsFolderOverride;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tools");
}

void setConverterToolsFolder(const QString &folder)
{
    QMutexLocker lock(&settingsMutex);
    toolsFolderOverride = folder;
}

int converterTimeLimitMs()
{
    const int limit = timeLimitOverride.load();
    return limit > 0 ? limit : kDefaultTimeLimitMs;
}

void setConverterTimeLimitMs(int milliseconds)
{
    timeLimitOverride.store(milliseconds > 0 ? milliseconds : 0);
}

QString converterOutputTooLargeText(const QString &program)
{
    return tr("%1 produced more than 256 MB of output.").arg(QFileInfo(program).fileName());
}

QString findConverterTool(const QString &name)
{
    const QString inTools = QStandardPaths::findExecutable(name, {converterToolsFolder()});
    if (!inTools.isEmpty())
        return inTools;
    return QStandardPaths::findExecutable(name);
}

bool runConverter(const QString &program, const QStringList &arguments, const std::atomic<bool> *cancel,
                  QString *errorText, QByteArray *standardOutput)
{
    const QString programName = QFileInfo(program).fileName();
    auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };

    QProcess process;
    process.setProcessChannelMode(standardOutput ? QProcess::SeparateChannels : QProcess::MergedChannels);
    bool environmentChanged = false;
    const QProcessEnvironment environment =
        converterEnvironment(QFileInfo(program).absolutePath(), &environmentChanged);
    if (environmentChanged)
        process.setProcessEnvironment(environment);

    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartTimeoutMs))
        return fail(tr("%1 could not be started.").arg(programName));
    // Nothing is ever written to a converter: a program that waits for input
    // sees its end at once instead of hanging until the time limit.
    process.closeWriteChannel();

    const int limit = converterTimeLimitMs();
    QElapsedTimer timer;
    timer.start();
    QByteArray errorOutput;
    qint64 outputBytes = 0;

    auto drain = [&]() {
        const QByteArray out = process.readAllStandardOutput();
        outputBytes += out.size();
        if (standardOutput)
            standardOutput->append(out);
        else
            keepErrorOutput(errorOutput, out);
        const QByteArray err = process.readAllStandardError();
        outputBytes += err.size();
        keepErrorOutput(errorOutput, err);
    };

    bool tooMuchOutput = false;
    for (;;) {
        // A captured program is drained as soon as it writes, so that no more
        // than one read's worth piles up in the process object between polls.
        // Once its output is closed the wait returns at once: the rest of the
        // poll then waits for the end instead.
        if (standardOutput) {
            QElapsedTimer slice;
            slice.start();
            if (!process.waitForReadyRead(kPollMs) && process.state() != QProcess::NotRunning)
                process.waitForFinished(std::max<int>(1, kPollMs - int(slice.elapsed())));
        } else {
            process.waitForFinished(kPollMs);
        }
        drain();
        if (outputBytes > kMaxConverterOutputBytes) {
            tooMuchOutput = true;
            break;
        }
        if (process.state() == QProcess::NotRunning) {
            drain();
            if (process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0) {
                const QString text = errorOutputText(errorOutput);
                if (!text.isEmpty())
                    return fail(text);
                return fail(tr("%1 failed (exit code %2).").arg(programName).arg(process.exitCode()));
            }
            return true;
        }
        if (isCancelled(cancel) || timer.elapsed() > limit)
            break;
    }

    process.kill();
    process.waitForFinished(kKillWaitMs);
    if (tooMuchOutput) {
        if (standardOutput)
            standardOutput->clear();
        return fail(tr("%1 produced more than 256 MB of output and was stopped.").arg(programName));
    }
    if (isCancelled(cancel))
        return fail(tr("Cancelled."));
    return fail(tr("%1 took longer than %2 s and was stopped.")
                    .arg(programName)
                    .arg(QString::number(limit / 1000.0, 'g', 6)));
}
