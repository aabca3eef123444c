#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// SIGTERM, what a logout or a shutdown sends, ends the program as its Quit
// does once the user has agreed: the event loop, and every wait's loop
// with it, ends; no question is asked. The window then goes as at any
// end, and with it the machine link, closed cleanly, and its session
// marker. A second SIGTERM, once the first is heard, ends the program at
// once. One object for the program, made after the application object.
class TerminationQuit : public QObject
{
    Q_OBJECT
public:
    explicit TerminationQuit(QObject *parent = nullptr);
    ~TerminationQuit() override;

    // Whether SIGTERM is taken: false where the system gave no channel.
    bool isActive() const { return m_notifier != nullptr; }

private:
    void heard();

    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_again = nullptr;
};
