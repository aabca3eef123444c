#pragma once

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>
#include <utility>

class QWidget;

// What became of a computation run by runBusy.
struct BusyOutcome {
    bool ok = false;  // finished normally; its value was stored
    QString message;  // why it failed; empty when ok and when cancelled
};

namespace BusyRunnerDetail {

QString outOfMemoryText();
QString failedText();
// What the user reads about the exception being handled: the out-of-memory
// text, a standard exception's own text, or the general failure text. Call
// it only inside a catch block.
QString currentExceptionText();

// Waits on the GUI thread for the task: a short poll, then the cancellable
// "Working" dialog. Sets `cancel` when the user cancels and also when the
// wait ends while the task still runs (the application quitting), so that
// the caller never reads a value the task may still be writing.
void waitForTask(QWidget *parent, const QString &label, const QFuture<void> &task,
                 std::atomic<bool> &cancel);

} // namespace BusyRunnerDetail

// Runs work(cancel) on the global thread pool while the GUI thread waits,
// showing a cancellable busy dialog, which holds its window (WaitGate),
// only when it takes longer than about 150 ms. On success the value is moved into *result.
//
// After Cancel this returns at once while the task goes on until it notices
// the flag, so `work` must own everything it reads: capture by value or by
// shared ownership, never by reference to the caller's state. The flag and
// the result slot are owned jointly by the call and the task.
template <typename T, typename Work>
BusyOutcome runBusy(QWidget *parent, const QString &label, const Work &work, T *result)
{
    struct Shared {
        std::atomic<bool> cancel{false};
        T value{};
        QString error;
    };
    const auto shared = std::make_shared<Shared>();

    const QFuture<void> task = QtConcurrent::run([shared, work]() mutable {
        try {
            shared->value = work(static_cast<const std::atomic<bool> &>(shared->cancel));
        } catch (...) {
            shared->error = BusyRunnerDetail::currentExceptionText();
        }
    });

    BusyRunnerDetail::waitForTask(parent, label, task, shared->cancel);

    BusyOutcome outcome;
    if (shared->cancel.load())
        return outcome;
    if (!shared->error.isEmpty()) {
        outcome.message = shared->error;
        return outcome;
    }
    if (result)
        *result = std::move(shared->value);
    outcome.ok = true;
    return outcome;
}
