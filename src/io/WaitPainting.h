#pragma once

#include <QFuture>
#include <QList>

#include <functional>

class QObject;

// Runs the calling thread's event loop without user input (the window
// keeps painting, timers and sockets keep running; WaitGate) until the
// task ends, one of `watched` is destroyed, or the loop is told to exit:
// the program quitting, which a Quit or a close of the window meanwhile
// asks for as it does everywhere. `tick`, when given, runs every 50 ms meanwhile. True when the
// task ended and every watched object still lives; else the caller must
// treat whatever of it the task holds as the task's.
bool waitPainting(const QFuture<void> &task, const QList<QObject *> &watched = {},
                  const std::function<void()> &tick = {});
