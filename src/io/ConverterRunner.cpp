/*
 * Finds the outside converter programs and runs one to its end for a caller that can block.
 * runConverter takes a ConverterProcess through start, wait and takeOutput, in that order, and
 * turns the outcome into a bool and a text. The tools folder and the time limit hold for the whole
 * process and may be set while another thread reads them, so the string sits behind a mutex and
 * the number in an atomic.
 */
#include "io/ConverterRunner.h"

#include "io/ArtworkImportText.h"
#include "io/ConverterProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

constexpr int kDefaultTimeLimitMs = 120000;

QMutex settingsMutex;
QString toolsFolderOverride;
std::atomic<int> timeLimitOverride{0};

using ArtworkImportText::tr;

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
    // Zero stands for no override: a stored 0 gives 120000, a stored 5000 gives 5000.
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

bool runConverter(const QString &program, const QStringList &arguments,
                  const Platform::ConverterConfinement::Files &files, const std::atomic<bool> *cancel,
                  QString *errorText, QByteArray *standardOutput, const std::shared_ptr<ConverterHost> &host)
{
    ConverterProcess run(program, arguments, files, standardOutput != nullptr, host);
    // wait is reached only when start succeeded. Either failure leaves its reason in run.error(),
    // and the caller's output array stays untouched.
    if (!run.start() || !run.wait(cancel)) {
        if (errorText)
            *errorText = run.error();
        return false;
    }
    // Appended, so bytes the array already held stay in front.
    if (standardOutput)
        standardOutput->append(run.takeOutput());
    return true;
}
