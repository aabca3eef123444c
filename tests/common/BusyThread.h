#pragma once

#include <QElapsedTimer>

// Keeps the calling thread busy for `ms` without running its event loop, as
// a long computation on the GUI thread does.
inline void keepThreadBusy(int ms)
{
    QElapsedTimer clock;
    clock.start();
    volatile quint64 spins = 0;
    while (clock.elapsed() < ms)
        spins = spins + 1;
}
