#pragma once

#include <QApplication>
#include <QString>

class QAction;

// The application object. An exception that escapes the handling of an event
// (chiefly running out of memory inside library code) abandons that one
// operation and is reported in a message box, instead of ending the program
// with the user's unsaved work.
class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Logs the failure and, unless a report box is already pending, shows
    // the text (with the operation the user was performing) in a warning box
    // from the event loop.
    void reportFailure(QString text, QObject *receiver, QEvent *event);

    // The button or menu command that the receiver belongs to, without
    // accelerator ampersands; empty when there is none. `chosen` is the
    // action that a menu among the receivers was triggering: a menu drops its
    // active action just before it triggers it.
    static QString operationName(const QObject *receiver, const QAction *chosen = nullptr);

    bool isReportPending() const { return m_reportPending; }

private:
    void report(QString text, QObject *receiver, QEvent *event, const QAction *chosen);

    bool m_reportPending = false;
};
