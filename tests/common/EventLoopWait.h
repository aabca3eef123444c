#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until `condition` holds, looked at every 10 ms, or
// `timeoutMs` has passed; whether it holds. Unlike QTRY_*, whose rounds
// sleep between their looks, the loop serves sockets and pipes as fast as
// the program's own does, so a transfer through them keeps its pace.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start();
    loop.exec();
    return condition();
}
