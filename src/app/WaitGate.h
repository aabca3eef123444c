#pragma once

class QWidget;

// How the GUI thread waits for work in the background while it runs an
// event loop of its own (a document opening or saving, a busy task): the
// windows the wait holds take no user input, while the window keeps
// painting, yet a quit is heard. The Quit shortcut, from any window, and
// a window's close go through as everywhere: the main window asks about
// unsaved work and, when the user agrees, quits; every wait's loop ends
// with that, and each wait gives its work up. A question asked meanwhile
// takes its input, and so does the wait's own dialog. Gates nest: a wait
// inside a wait holds what either holds.
class WaitGate
{
public:
    // `held`: the window whose input the wait holds; null for every window.
    // `dialog`: the wait's own dialog, which keeps its input.
    explicit WaitGate(QWidget *held = nullptr, QWidget *dialog = nullptr);
    ~WaitGate();
    WaitGate(const WaitGate &) = delete;
    WaitGate &operator=(const WaitGate &) = delete;

private:
    int m_id;
};
