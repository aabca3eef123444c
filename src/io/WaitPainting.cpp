/*
 * Turns a wait on a future into a nested event loop, which any of several events may end, and
 * works out afterwards which one did.
 */
#include "io/WaitPainting.h"

#include "app/WaitGate.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

bool waitPainting(const QFuture<void> &task, const QList<QObject *> &watched, const std::function<void()> &tick)
{
    // A QPointer turns null when its object dies, so the test after the loop notices a loss
    // whichever signal ended it.
    QList<QPointer<QObject>> guards;
    QEventLoop loop;
    for (QObject *object : watched) {
        if (!object)
            continue;
        guards.append(object);
        QObject::connect(object, &QObject::destroyed, &loop, &QEventLoop::quit);
    }
    QFutureWatcher<void> watcher;
    // Connected before setFuture(), so that no finish can be signalled unheard.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(task);
    QTimer timer;
    if (tick) {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, &loop, tick);
        timer.start();
    }
    // Every window holds its input, but for the Quit shortcut and a close.
    const WaitGate gate;
    if (!task.isFinished())
        loop.exec();
    const bool gone = std::any_of(guards.cbegin(), guards.cend(), [](const QPointer<QObject> &g) { return !g; });
    return !gone && task.isFinished();
}
