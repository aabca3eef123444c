#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

// The real program on the test's X display, with its widgets reachable over
// the accessibility bus of a session bus of its own. Steps are carried out by
// tests/common/a11y_driver.py under Debian's python3 (see that script for
// the steps); a missing python3-pyatspi, dbus-daemon or at-spi2-core makes
// start or drive fail with the reason, never pass quietly. Qt 5 keeps popup
// windows (menus, pop-up panels) off the bus: reach their commands by keys.
class AccessibleProgram
{
public:
    struct Result
    {
        int exitCode = -1;
        // One object per step carried out: {"step", "op", "result"}.
        QList<QJsonObject> steps;
        QString errors;

        bool ok() const { return exitCode == 0; }
        // The result of the step with that 1-based number; empty when missing.
        QJsonObject result(int step) const;
        // Where the widget that step found lies on the screen; null when
        // the step gave no extents.
        QRect extents(int step) const;
        QString report() const;
    };

    // `home` holds the program's folders (programEnvironment) and the bus.
    explicit AccessibleProgram(const QString &home);
    // Ends the program, then its bus.
    ~AccessibleProgram();

    AccessibleProgram(const AccessibleProgram &) = delete;
    AccessibleProgram &operator=(const AccessibleProgram &) = delete;

    // Starts the private bus and the program on it; false with error() set.
    bool start(const QString &program, const QStringList &arguments);
    QString error() const { return m_error; }

    // Carries out the steps in order; the first that fails ends the run.
    Result drive(const QJsonArray &steps, int timeoutMs = 300000);
    // The same, as a failure text with the program's output: empty when
    // every step passed.
    QString driveFailure(const QJsonArray &steps);

    QProcess &process() { return m_program; }
    // Everything the program has written so far.
    QString output();
    // Terminates the program and waits for it.
    void stop();

private:
    bool startBus();

    QString m_home;
    QString m_busAddress;
    QString m_error;
    QString m_output;
    QProcess m_bus;
    QProcess m_program;
};

// Steps for AccessibleProgram::drive. A name matches the accessible name
// exactly; an empty role matches any role.
namespace A11yStep {
QJsonObject wait(const QString &name, const QString &role = QString(), int timeoutSeconds = 60);
QJsonObject press(const QString &name, const QString &role = QString(), int timeoutSeconds = 60);
QJsonObject read(const QString &name, const QString &role = QString(), int timeoutSeconds = 60);
QJsonObject gone(const QString &name, const QString &role = QString(), int timeoutSeconds = 60);
QJsonObject states(const QString &name, const QStringList &has, const QStringList &lacks = {},
                   int timeoutSeconds = 60);
// xdotool key names ("ctrl+a"), sent after focusing the window of that title
// when one is given; without a window manager nothing else focuses it.
QJsonObject key(const QString &keys, const QString &windowTitle = QString());
} // namespace A11yStep
