#include "app/BusyRunner.h"

#include "app/WaitGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <exception>
#include <new>

namespace BusyRunnerDetail {

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

// Tasks that end within this time never show a dialog.
constexpr qint64 quietMilliseconds = 149;
constexpr unsigned long pollMilliseconds = 5;

} // namespace

QString outOfMemoryText()
{
    return translated("The computer ran out of memory for this operation.");
}

QString failedText()
{
    return translated("The operation failed.");
}

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return outOfMemoryText();
    } catch (const std::exception &failure) {
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
        return failedText();
    }
}

void waitForTask(QWidget *parent, const QString &label, const QFuture<void> &task,
                 std::atomic<bool> &cancel)
{
    QElapsedTimer clock;
    clock.start();
    while (!task.isFinished() && clock.elapsed() <= quietMilliseconds)
        QThread::msleep(pollMilliseconds);
    if (task.isFinished())
        return;

    QProgressDialog dialog(label, translated("Cancel"), 0, 0, parent);
    dialog.setWindowTitle(translated("Working"));
    // Held by the gate below rather than by modality, which would keep
    // the window's close and the Quit shortcut from the main window.
    dialog.setWindowModality(Qt::NonModal);
    const WaitGate gate(parent, &dialog);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&cancel, &loop] {
        cancel.store(true);
        loop.quit();
    });

    QTimer ticker;
    ticker.setInterval(1000);
    QObject::connect(&ticker, &QTimer::timeout, &dialog, [&dialog, &clock, label] {
        dialog.setLabelText(translated("%1\n%2 s - the window stays usable; Cancel stops it.")
                                .arg(label)
                                .arg(clock.elapsed() / 1000));
    });

    ticker.start();
    watcher.setFuture(task);
    dialog.show();
    if (!task.isFinished())
        loop.exec();

    ticker.stop();
    watcher.disconnect();
    QObject::disconnect(&dialog, nullptr, &loop, nullptr);
    // The loop may also end because the application quits: the task then
    // still runs and its value must not be taken.
    if (!task.isFinished())
        cancel.store(true);
}

} // namespace BusyRunnerDetail
