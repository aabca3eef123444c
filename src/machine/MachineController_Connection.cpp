// Opening and closing the serial link: the port's lock, bounded opens and
// closes on the port's thread, the session marker, the handshake, losing the
// link and finding the same cable again.

#include "machine/MachineController.h"

#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSemaphore>
#include <QTimer>

namespace {

// Shared with the call queued onto the port's thread, which may outlive an
// abandoned wait.
struct PortCallWait
{
    // Released by the port's thread once its call has run; the waiting side acquires it with a
    // time limit, so a stuck driver cannot hold the caller for good.
    QSemaphore done;
    // Written before done is released and read only after it is acquired, so it needs no lock of
    // its own.
    bool result = false;
};

} // namespace

// Leaves m_portLock holding the new lock on success and empty on failure, because the earlier lock
// is given up before the new one is tried.
bool MachineController::takePortLock(const QString &name)
{
    // A lock this controller still held on the same port would make the try below fail against
    // itself.
    releasePortLock();
    auto lock = std::make_unique<QLockFile>(SerialPortScan::lockFilePath(name));
    // Only a holder that no longer runs makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    // Zero means one try without waiting, so the GUI thread is not held up by another holder.
    if (!lock->tryLock(0)) {
        reportPortInUse(name);
        return false;
    }
    m_portLock = std::move(lock);
    return true;
}

void MachineController::reportPortInUse(const QString &name)
{
    notify(3, tr("Port in use"),
           tr("%1 is already in use by another Inkvane window or program. Close it first, then connect again.")
               .arg(name));
}

// Destroying the QLockFile unlocks it; with no lock held this does nothing.
void MachineController::releasePortLock()
{
    m_portLock.reset();
}

// Runs the open on the port's thread and waits for it, at most 3 seconds per pass and two passes,
// so an open that never answers blocks the caller for about 6 seconds. On true the port's lock
// stays held; each false return leaves it released.
bool MachineController::openPort(const QString &name)
{
    if (port()->isOpen())
        closePort();
    if (!takePortLock(name))
        return false;
    // The second pass is for an open that gave no answer. One that answered with a failure returns
    // at once and is not repeated.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Fetched anew in each pass, since abandonPort replaces the port object.
        HV_QSerialPort *serial = port();
        // closePort leaves the closing flag set, so it has to be cleared before the port is used
        // again.
        serial->setClosing(false);
        const auto wait = std::make_shared<PortCallWait>();
        // The lambda holds its own reference to wait and its own copy of name, so both stay valid
        // if it runs after this method has given up.
        QMetaObject::invokeMethod(
            serial,
            [serial, wait, name] {
                wait->result = serial->openSerialPort(name);
                wait->done.release();
            },
            Qt::QueuedConnection);
        // Success here says only that the call has run; whether the port opened is in
        // wait->result.
        if (wait->done.tryAcquire(1, 3000)) {
            if (!wait->result) {
                releasePortLock();
                // The clock is invalid until abandonPort first starts it. The notice is given for
                // less than 30 seconds after that: a refused open at 12000 ms shows it, one at
                // 30000 ms does not.
                if (m_unfinishedCloseClock.isValid() && m_unfinishedCloseClock.elapsed() <= 29999) {
                    notify(2, tr("Previous connection still closing"),
                           tr("The operating system has not yet let go of the earlier connection to %1. Wait a few "
                              "seconds and press Connect again; if it persists, unplug the cable and plug it in.")
                               .arg(name));
                }
            }
            return wait->result;
        }
        abandonPort();
    }
    releasePortLock();
    notify(3, tr("Port not responding"),
           tr("The operating system did not answer when opening %1. Unplug the cable, plug it in again and press "
              "Refresh.")
               .arg(name));
    return false;
}

// Waits at most 1 second for the port's thread, then gives the port object up. The lock is
// released either way. The port's queues are not emptied here; callers that need them empty do it
// themselves.
void MachineController::closePort()
{
    HV_QSerialPort *serial = port();
    serial->setClosing(true); // a write in progress stops
    const auto wait = std::make_shared<PortCallWait>();
    QMetaObject::invokeMethod(
        serial,
        [serial, wait] {
            // Checked on the port's own thread, when the call runs, as the port may have closed
            // since it was queued.
            if (serial->isOpen())
                serial->close();
            wait->done.release();
        },
        Qt::QueuedConnection);
    if (!wait->done.tryAcquire(1, 1000))
        abandonPort();
    releasePortLock();
}

// Swaps a port that does not answer for a new one. After this port() returns another object, so a
// pointer fetched earlier must not be used for the new link.
void MachineController::abandonPort()
{
    // Must come before recreatePort, while port() is still the old object; otherwise its late
    // signals would be taken for those of the new link.
    disconnect(port(), nullptr, this, nullptr);
    m_unfinishedCloseClock.start();
    m_machine->recreatePort();
    wirePort();
}

void MachineController::emptyPortQueues()
{
    port()->clearQueues();
}

// Does not touch m_settingsStep: callers end or drop a settings write themselves. It also zeroes
// the chunk counts, so text that quotes them must be built before the call.
void MachineController::abandonExchanges()
{
    m_ackGrace = false;
    m_ackTimer->stop();
    emptyPortQueues();
    m_tokenizer.reset();
    m_transferTimer->stop();
    clearTransfer();
}

// Stores this process's id, which removeSessionMarker later compares. m_markerWritten is set only
// when the whole id was written; on a failure connecting goes on without it.
void MachineController::writeSessionMarker()
{
    if (m_sessionMarkerPath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_sessionMarkerPath).absolutePath());
    QFile marker(m_sessionMarkerPath);
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate) && marker.write(pid) == pid.size())
        m_markerWritten = true;
}

void MachineController::removeSessionMarker()
{
    // Cleared even when the file is left alone, so the next connect does not report an earlier
    // session again.
    m_markerExisted = false;
    // The marker is one per user: one this controller did not write belongs
    // to another window's live connection (or to a crash still to report).
    if (!m_markerWritten)
        return;
    m_markerWritten = false;
    QFile marker(m_sessionMarkerPath);
    if (!marker.open(QIODevice::ReadOnly))
        return;
    // Another window may have overwritten the file since this one wrote it; then the id differs
    // and the marker stays.
    const bool ours = marker.readAll() == QByteArray::number(QCoreApplication::applicationPid());
    marker.close();
    if (ours)
        marker.remove();
}

// Opens the port first, so a failed open leaves the stored identity, link state and marker as they
// were. The handshake comes last because it starts the exchange with the machine.
void MachineController::serialPortConnect(const QString &currentPortName)
{
    if (!openPort(currentPortName))
        return;
    m_limitLatched = false;
    m_limitTimer->stop();
    const SerialPortScan::RawPort info = SerialPortScan::portInfo(currentPortName);
    // The identity is what findSameDevicePort later compares with the ports present, so a
    // reconnect can recognise the same adapter.
    m_identity.name = currentPortName;
    m_identity.serialNumber = info.serialNumber;
    m_identity.vendorId = info.vendorId;
    m_identity.productId = info.productId;
    m_identity.location = SerialPortScan::portLocation(currentPortName);
    setLinkState(1, tr("Connecting to %1...").arg(currentPortName), QString());
    // Taken from the remembered flag, not from the disk, where the next line puts this session's
    // own marker.
    m_reportPreviousSession = m_markerExisted;
    writeSessionMarker();
    startHandshake();
}

// Shared by a first connect and a reconnect. Everything left from an earlier link is dropped
// before "*" is queued; abandonExchanges empties the port's queues, so calling it later would
// throw the "*" away.
void MachineController::startHandshake()
{
    clearBusyReason();
    m_awaitingJobEnd = false;
    m_settingsStep = 0; // dropped without a report
    m_sentBlock.clear();
    abandonExchanges();
    m_machine->setState(1);
    m_handshakeTry = 0;
    sendCommand(QStringLiteral("*"));
    m_handshakeTimer->start(m_handshakeSchedule.first());
}

// Repeats "*" with growing waits. The first try waits 600 ms; when that runs out m_handshakeTry
// becomes 1, the summary says try 2 of 6 and the next wait is 1000 ms. The sixth wait ends about
// 12.1 seconds after the start, and then no more are sent from here.
void MachineController::onHandshakeTimeout()
{
    if (!port()->isOpen() || m_machine->state() != 1)
        return;
    ++m_handshakeTry;
    const int tries = m_handshakeSchedule.size();
    if (m_handshakeTry < tries) {
        setLinkState(1, tr("Waiting for the machine (try %1 of %2)...").arg(m_handshakeTry + 1).arg(tries), QString());
        // Drops an unsent "*" and any half-read reply, so each try starts from empty queues.
        emptyPortQueues();
        m_tokenizer.reset();
        sendCommand(QStringLiteral("*"));
        m_handshakeTimer->start(m_handshakeSchedule.at(m_handshakeTry));
        return;
    }
    // The port stays open and both the link state and the machine state stay at 1, so
    // cancelConnect still works during the open-ended wait.
    m_handshakeTry = 0;
    const QString message = tr("The machine on %1 has not answered after %2 tries. It may be busy running a job, "
                               "switched off, or the cable may not be firm. Inkvane stays connected and will connect "
                               "as soon as it answers. Press Cancel to stop waiting.")
                                .arg(portName())
                                .arg(tries);
    setLinkState(1, tr("No answer yet from the machine on %1").arg(portName()), message);
    notify(2, tr("Machine not answering yet"), message);
}

// Shows the link as disconnected at once, while the port is still open for the "#". State 32 makes
// sendJob refuse new jobs in the meantime.
void MachineController::serialPortDisconnect()
{
    if (!port()->isOpen()) {
        notify(2, tr("Not connected"), tr("Not connected to a machine. Connect first."));
        return;
    }
    m_handshakeTimer->stop();
    m_handshakeTry = 0;
    removeSessionMarker();
    setLinkState(0, tr("Not connected"), QString());
    notify(0, tr("Disconnected"), tr("Disconnected from the machine on %1.").arg(portName()));
    m_machine->setState(32);
    clearBusyReason();
    m_awaitingJobEnd = false;
    m_limitTimer->stop();
    // The port closes on this "#"'s "A", or when its wait runs out.
    port()->setDisconnectWritten(false);
    m_disconnectQueued = sendCommand(QStringLiteral("#"), true);
    emit machineDisconnectedSignal();
}

void MachineController::closeAfterDisconnect()
{
    m_limitLatched = false;
    m_limitTimer->stop();
    m_awaitingJobEnd = false;
    clearBusyReason();
    abandonExchanges();
    closePort();
    // An answer read before the port closed belongs to this session, never
    // to the next one's handshake.
    emptyPortQueues();
    // State 1 also serves as the resting state without a link; m_linkState, already 0 by now,
    // tells the two apart.
    m_machine->setState(1);
}

// Works only in link state 1, which covers both the wait for a handshake and a reconnect pass.
void MachineController::cancelConnect()
{
    if (m_linkState != 1)
        return;
    m_handshakeTimer->stop();
    m_handshakeTry = 0;
    m_ackTimer->stop();
    // A reconnect already scheduled cannot be stopped. It returns at its first check because this
    // flag is false and the link state below becomes 0.
    m_reconnecting = false;
    m_reconnectAttempts = 0;
    if (port()->isOpen())
        closePort();
    emptyPortQueues();
    m_tokenizer.reset();
    m_machine->setState(1);
    removeSessionMarker();
    setLinkState(0, tr("Not connected"), QString());
    notify(0, tr("Connection cancelled"), tr("The connection attempt was cancelled."));
    emit machineDisconnectedSignal();
}

void MachineController::onSerialError(QSerialPort::SerialPortError errorCode, const QString &errorString)
{
    // A failed open is already reported through openPort's result, and errors that arrive once the
    // port is closed no longer concern a live link.
    if (errorCode == QSerialPort::NoError || errorCode == QSerialPort::OpenError
        || errorCode == QSerialPort::TimeoutError || !port()->isOpen())
        return;
    // The port's own words ("Inappropriate ioctl for device") tell the user
    // nothing to do: they go to the log, the sentence to the user.
    qInfo().noquote() << QStringLiteral("[machine] %1 lost: %2").arg(portName(), errorString);
    onSerialErrorMessage(tr("The connection to %1 was lost. Check the cable and that the machine is switched on.")
                             .arg(portName()));
}

// Chooses the wording by what came before the loss: a limit fault whose follow-up timer still runs
// is read as a switch-off, a fault with the timer done as a disconnect after the fault, anything
// else as a lost connection. Then it clears the session and starts reconnecting.
void MachineController::onSerialErrorMessage(const QString &errorStr)
{
    QString message;
    QString summary;
    QString title;
    int severity = 3;
    if (m_limitLatched && m_limitTimer->isActive()) {
        m_limitTimer->stop();
        message = m_jobRunningAtLimit
            ? tr("The machine was switched off (or lost power) during the job. The job did not finish. Inkvane keeps "
                 "trying to reconnect: switch the machine on, or press Cancel.")
            : tr("The machine was switched off (or lost power). Inkvane keeps trying to reconnect: switch the machine "
                 "on, or press Cancel.");
        summary = title = tr("Machine switched off");
        severity = 2;
    } else if (m_limitLatched) {
        message = tr("The machine reported a limit fault and then disconnected. It may have been switched off or "
                     "reset. Inkvane keeps trying to reconnect: switch the machine on, or press Cancel.");
        summary = tr("Machine hit its limit");
        title = tr("Disconnected after a limit fault");
    } else {
        m_limitTimer->stop();
        message = errorStr;
        summary = title = tr("Connection lost");
    }
    // Has to run before abandonExchanges below, which zeroes the counts this sentence quotes.
    if (m_transferring) {
        // A job cut off on its way is a failed job, whatever took the line.
        message += QLatin1Char(' ') + interruptedTransferText();
        severity = 4;
    }
    setLinkState(3, summary, message);
    clearBusyReason();
    m_handshakeTimer->stop();
    m_handshakeTry = 0;
    // Reports a settings write in progress as failed now, since startHandshake would later drop it
    // silently.
    finishSettingsExchange(false, tr("The connection was lost. The settings may not have been saved."));
    abandonExchanges();
    m_machine->setState(1);
    if (port()->isOpen())
        closePort();
    emit machineDisconnectedSignal();
    notify(severity, title, message);
    // Further errors during a reconnect must not start a second chain of timers beside the first.
    if (!m_reconnecting && !portName().isEmpty()) {
        m_reconnecting = true;
        m_reconnectAttempts = 0;
        QTimer::singleShot(m_reconnectInterval, this, &MachineController::tryReconnect);
    }
}

// Closes the link on this side's own decision. Unlike onSerialErrorMessage it schedules no
// reconnect; the user is asked to connect again.
void MachineController::dropLink(const QString &reason)
{
    clearBusyReason();
    m_awaitingJobEnd = false;
    m_limitTimer->stop();
    finishSettingsExchange(false, tr("The connection was lost. The settings may not have been saved."));
    abandonExchanges();
    closePort();
    m_machine->setState(1);
    const QString message = tr("%1 The connection was closed. Check the machine, then connect again.").arg(reason);
    setLinkState(3, tr("Connection closed"), message);
    emit machineDisconnectedSignal();
    notify(4, tr("Connection closed"), message);
}

// Returns the first free USB port of a known adapter kind that matches the stored identity, or an
// empty string. Ports of other kinds are passed over, so a reconnect does not open an unrelated
// device.
QString MachineController::findSameDevicePort() const
{
    const QList<SerialPortScan::RawPort> ports = SerialPortScan::scanPorts();
    for (const SerialPortScan::RawPort &candidate : ports) {
        if (candidate.hasUsbIds && !candidate.busy
            && SerialPortScan::adapterKind(candidate.vendorId, candidate.productId) != SerialPortScan::OtherPort
            && SerialPortScan::matches(m_identity, candidate))
            return candidate.name;
    }
    return QString();
}

// One reconnect pass, which schedules the next while attempts remain. With 1500 ms between passes
// and a limit of 60, it gives up about 90 seconds after the loss, plus the time spent in opens.
void MachineController::tryReconnect()
{
    if (!m_reconnecting && m_linkState == 0)
        return;
    if (port()->isOpen()) {
        m_reconnecting = false;
        m_reconnectAttempts = 0;
        return;
    }
    setLinkState(1, tr("Reconnecting to %1...").arg(portName()), QString());
    const QString found = findSameDevicePort();
    if (!found.isEmpty() && openPort(found)) {
        // The same adapter can come back under another port name, so the name is updated before
        // the handshake and later messages use it.
        m_identity.name = found;
        m_reconnecting = false;
        m_reconnectAttempts = 0;
        writeSessionMarker();
        startHandshake();
        return;
    }
    ++m_reconnectAttempts;
    if (m_reconnectAttempts < m_reconnectLimit) {
        QTimer::singleShot(m_reconnectInterval, this, &MachineController::tryReconnect);
        return;
    }
    m_reconnecting = false;
    m_reconnectAttempts = 0;
    m_machine->setState(1);
    const QString message = tr("Could not reconnect to the machine on %1 after %2 attempts. Another adapter was not "
                               "used; connect again from the Machine page.")
                                .arg(portName())
                                .arg(m_reconnectLimit);
    setLinkState(3, tr("Reconnect failed"), message);
    removeSessionMarker();
    notify(3, tr("Reconnect failed"), message);
    emit machineDisconnectedSignal();
    // Another adapter is only offered through the signal; it is not opened here.
    const QString replacement = SerialPortScan::replacementPort(m_identity, SerialPortScan::scanPorts());
    if (!replacement.isEmpty())
        emit alternativePortAvailable(replacement);
}
