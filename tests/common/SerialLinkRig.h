#pragma once

#include "common/TestFirmware.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class MachineController;

// A machine controller and the test firmware it talks to, as the serial link
// tests and the tests of what uses the link need them: the firmware started
// and declared as the machine's cable, the controller created, and every
// notice, link state and progress value it reports recorded in order.
class SerialLinkRig : public QObject
{
    Q_OBJECT
public:
    struct Notice
    {
        int severity = 0;
        QString title;
        QString message;
        double atMs = 0; // TestFirmware::clockMs() when it came
    };

    explicit SerialLinkRig(QObject *parent = nullptr);
    ~SerialLinkRig() override;

    // Starts the firmware with these ids and makes the controller (reconnect
    // attempts every reconnectMs). False with a reason in errorString().
    bool start(const QString &serialNumber = QStringLiteral("RIG-1"), const QString &vidPid = QStringLiteral("0483:5740"),
               int reconnectMs = 200);
    // serialPortConnect to the firmware's port; waits for link state 2, long
    // enough for a loaded machine.
    bool connectLink(int timeoutMs = 60000);
    QString errorString() const { return m_error; }

    TestFirmware &firmware() { return m_firmware; }
    MachineController *controller() const { return m_controller.get(); }
    // The controller is destroyed (as the window does at its end).
    void destroyController();

    QList<Notice> notices() const { return m_notices; }
    // The first notice with this title after index from; null when none.
    const Notice *notice(const QString &title, int from = 0) const;
    int noticeCount() const { return m_notices.size(); }
    bool waitForNotice(const QString &title, int from = 0, int timeoutMs = 60000);
    QList<int> progress() const { return m_progress; }
    QList<QPair<int, QString>> linkStates() const { return m_linkStates; }
    void clearRecords();

private:
    TestFirmware m_firmware;
    std::unique_ptr<MachineController> m_controller;
    QList<Notice> m_notices;
    QList<int> m_progress;
    QList<QPair<int, QString>> m_linkStates;
    QString m_error;
};
