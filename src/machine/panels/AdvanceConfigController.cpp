/*
 * Carries values between the dialog page, the saved configuration file and the machine. The page's
 * three request signals start the work. Update checks the limits, writes the file and only then
 * sends to the machine, whose outcome comes back later through configWriteFinished. Read opens a
 * temporary connection for the answer and starts a timer; whichever of the two comes first ends
 * the read. advanceConfigSaved is emitted after a successful write of the file, whether the values
 * came from the user or from the machine.
 */
#include "machine/panels/AdvanceConfigController.h"

#include "app/MessageBoxes.h"
#include "machine/FirmwareSettingsBlock.h"
#include "machine/MachineController.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/AdvanceConfigPage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

AdvanceConfigController::AdvanceConfigController(AdvanceConfigPage *page, MachineController *machine,
                                                 QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_machine(machine)
{
    // These connections last as long as the objects do, unlike the one for configuration data,
    // which exists only while a read is under way.
    connect(m_page, &AdvanceConfigPage::updateRequested, this, &AdvanceConfigController::onUpdateRequested);
    connect(m_page, &AdvanceConfigPage::readRequested, this, &AdvanceConfigController::onReadRequested);
    connect(m_page, &AdvanceConfigPage::resetRequested, this, &AdvanceConfigController::onResetRequested);
    if (m_machine)
        connect(m_machine, &MachineController::configWriteFinished, this,
                &AdvanceConfigController::onConfigWriteFinished);
}

// Covers the null controller too, so the slots test this before they use m_machine.
bool AdvanceConfigController::machineConnected() const
{
    return m_machine && m_machine->isConnected();
}

// Stops at the first bad group in the order Jog, Travel, Fill / image, Cutting: with a zero in
// both Travel and Cutting, only Travel is reported.
QString AdvanceConfigController::validateMotionLimits(const AdvanceConfigProperties &config)
{
    // The array refers to the limits inside config without copying them. QT_TR_NOOP only marks the
    // names for translation; tr() in the loop looks them up.
    const struct
    {
        const char *name;
        const MotionLimits &limits;
    } groups[] = {
        {QT_TR_NOOP("Jog"), config.jog},
        {QT_TR_NOOP("Travel"), config.travel},
        {QT_TR_NOOP("Fill / image"), config.fillImage},
        {QT_TR_NOOP("Cutting"), config.cutting},
    };
    for (const auto &group : groups) {
        if (!group.limits.isPositive())
            return tr("%1: speed, acceleration and jerk must all be above zero.").arg(tr(group.name));
    }
    return QString();
}

void AdvanceConfigController::loadInitial()
{
    AdvanceConfigProperties config;
    if (readAdvanceConfig(&config)) {
        m_page->setValues(config);
        m_page->setSourceText(tr("Saved values. Preview and Simulation time a job with these limits."));
    } else {
        // One model picks both the values shown and the word for the defaults in the text, so the
        // two agree. Nothing is written to the file here.
        const int model = storedMachineModel();
        m_page->setValues(defaultAdvanceConfig(model));
        m_page->setSourceText(tr("Nothing saved yet - these are the factory values for the selected machine. "
                                 "Preview and Simulation use the %1 defaults until you press Update or read "
                                 "from the machine.")
                                  .arg(defaultsWord(model)));
    }
    // Set only here: the dialog does not follow the link while it stays open.
    m_page->setReadEnabled(machineConnected());
}

void AdvanceConfigController::onUpdateRequested()
{
    const AdvanceConfigProperties config = m_page->values();
    const QString invalid = validateMotionLimits(config);
    if (!invalid.isEmpty()) {
        MessageBoxes::warning(m_page, tr("Advance Configuration"), invalid);
        return;
    }
    // The file comes before the machine: if it cannot be written, nothing is sent and no signal is
    // emitted.
    if (!writeAdvanceConfig(config)) {
        MessageBoxes::warning(m_page, tr("Advance Configuration"), tr("Could not write %1.").arg(advanceConfigPath()));
        return;
    }
    if (machineConnected()) {
        m_page->setSourceText(tr("Saved. Sending to the machine..."));
        // A busy machine refuses at once, and its outcome replaces the text.
        m_machine->sendConfigToHW(config);
    } else {
        m_page->setSourceText(tr("Saved, but no machine is connected - the machine still has its old values. "
                                 "Connect and press Update to send them."));
    }
    // Reached with or without a machine, because the signal reports the written file and not the
    // transfer.
    emit advanceConfigSaved(config);
}

void AdvanceConfigController::onConfigWriteFinished(bool ok, const QString &message)
{
    if (ok) {
        m_page->setSourceText(tr("Saved. %1").arg(message));
        return;
    }
    m_page->setSourceText(tr("Saved on this computer, but not confirmed on the machine."));
    const QPointer<AdvanceConfigPage> page = m_page;
    // The outcome can arrive while onUpdateRequested is still inside sendConfigToHW. Waiting for
    // the event loop lets that call finish before the box opens. With the page as context, the
    // call is dropped if the page is destroyed first.
    QTimer::singleShot(0, m_page, [page, message] {
        if (page)
            MessageBoxes::warning(page, tr("Advance Configuration"), message);
    });
}

// Can be called with no read under way; the handle is cleared so that the next call finds nothing
// to disconnect.
void AdvanceConfigController::dropDataConnection()
{
    if (m_dataConnection)
        disconnect(m_dataConnection);
    m_dataConnection = QMetaObject::Connection();
}

void AdvanceConfigController::onReadRequested()
{
    if (!machineConnected()) {
        MessageBoxes::warning(m_page, tr("Read from machine"), tr("Connect to the machine first."));
        return;
    }
    // A second press during a read would otherwise leave two connections, and one answer would be
    // handled twice.
    dropDataConnection();
    m_dataConnection = connect(m_machine, &MachineController::configDataReceived, this,
                               &AdvanceConfigController::onConfigDataReceived);
    if (!m_readTimer) {
        m_readTimer = new QTimer(this);
        m_readTimer->setSingleShot(true);
        // The message promises five seconds; a coarse timer fires up to 5 % early.
        m_readTimer->setTimerType(Qt::PreciseTimer);
        connect(m_readTimer, &QTimer::timeout, this, &AdvanceConfigController::onReadTimeout);
    }
    // Starting a running timer begins the count again, so a repeated press gets the full time.
    // Connection and timer are both in place before the command goes out, so that even an
    // immediate answer is caught.
    m_readTimer->start(readTimeoutMs);
    m_machine->sendReadConfigCommand();
}

void AdvanceConfigController::onConfigDataReceived(const QByteArray &payload)
{
    // Ends the read before anything else, so that no timeout message can follow an answer that has
    // arrived.
    if (m_readTimer)
        m_readTimer->stop();
    dropDataConnection();
    // Checked before decoding: a short block changes neither the fields nor the file.
    if (payload.size() < FirmwareSettingsBlock::size) {
        MessageBoxes::warning(m_page, tr("Read from machine"),
                              tr("Incomplete configuration received (%1 of %2 bytes).")
                                  .arg(payload.size())
                                  .arg(FirmwareSettingsBlock::size));
        return;
    }
    const AdvanceConfigProperties config = AdvanceConfigProperties::fromFirmwareBlock(payload);
    // Shown before the check, so the user sees what the machine holds even when it is not saved.
    m_page->setValues(config);
    // A file with a limit of 0 would be refused by every later reader, and
    // Preview would quietly fall back to the factory values.
    const QString invalid = validateMotionLimits(config);
    if (!invalid.isEmpty()) {
        m_page->setSourceText(
            tr("Read from the machine, but not saved: %1 Preview and Simulation keep the saved values.").arg(invalid));
        return;
    }
    if (writeAdvanceConfig(config)) {
        m_page->setSourceText(tr("Read from the machine and saved. Preview and Simulation use these limits."));
        emit advanceConfigSaved(config);
    } else {
        m_page->setSourceText(tr("Read from the machine, but %1 could not be written, so Preview still uses the old "
                                 "values.")
                                  .arg(advanceConfigPath()));
    }
}

void AdvanceConfigController::onReadTimeout()
{
    // With the connection gone, an answer that comes later is ignored and cannot overwrite what
    // the user has typed since.
    dropDataConnection();
    MessageBoxes::warning(m_page, tr("Read from machine"),
                          tr("The machine did not answer within %1 seconds. Check the connection and try again.")
                              .arg(readTimeoutMs / 1000));
}

// Changes only the fields; the file and the machine keep their values until Update.
void AdvanceConfigController::onResetRequested()
{
    m_page->setValues(defaultAdvanceConfig(storedMachineModel()));
    m_page->setSourceText(tr("Factory values for the selected machine. Press Update to keep them."));
}
