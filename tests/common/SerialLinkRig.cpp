/*
 * Runs a test firmware and a machine controller side by side and records what the controller
 * signals. start() brings up the firmware first and connects the recording lambdas before
 * connectLink() opens the port, so the first link states are caught too. The waits poll while the
 * event loop runs, because the controller's signals and timers need it.
 */
#include "common/SerialLinkRig.h"

#include "machine/MachineController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

SerialLinkRig::SerialLinkRig(QObject *parent)
    : QObject(parent)
{
}

SerialLinkRig::~SerialLinkRig()
{
    // Left to member destruction, the controller would go after the record lists, and a signal
    // sent as it ends would append to a destroyed list.
    destroyController();
}

bool SerialLinkRig::start(const QString &serialNumber, const QString &vidPid, int reconnectMs)
{
    if (!m_firmware.start(vidPid, serialNumber)) {
        m_error = m_firmware.errorString();
        return false;
    }
    m_controller = std::make_unique<MachineController>();
    m_controller->setReconnectPolicy(reconnectMs, 60);
    MachineController *controller = m_controller.get();
    connect(controller, &MachineController::notification, this,
            [this](int severity, const QString &title, const QString &message) {
                m_notices.append({severity, title, message, TestFirmware::clockMs()});
            });
    connect(controller, &MachineController::displayProgressSignal, this, [this](int percent) { m_progress.append(percent); });
    connect(controller, &MachineController::linkStateChanged, this,
            [this](int state, const QString &summary) { m_linkStates.append({state, summary}); });
    return true;
}

bool SerialLinkRig::connectLink(int timeoutMs)
{
    if (!m_controller)
        return false;
    m_controller->serialPortConnect(m_firmware.portName());
    QDeadlineTimer deadline(timeoutMs);
    while (m_controller->linkState() != 2) {
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("no connection to %1: %2").arg(m_firmware.portName(), m_controller->linkSummary());
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

void SerialLinkRig::destroyController()
{
    m_controller.reset();
}

const SerialLinkRig::Notice *SerialLinkRig::notice(const QString &title, int from) const
{
    // The search includes index from itself, so a noticeCount() taken before an action finds what
    // came after it. The pointer returned holds only until the list next changes.
    for (int i = qMax(0, from); i < m_notices.size(); ++i) {
        if (m_notices.at(i).title == title)
            return &m_notices.at(i);
    }
    return nullptr;
}

bool SerialLinkRig::waitForNotice(const QString &title, int from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!notice(title, from)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

void SerialLinkRig::clearRecords()
{
    // Indexes start at 0 again, so a from taken earlier no longer fits.
    m_notices.clear();
    m_progress.clear();
    m_linkStates.clear();
}
