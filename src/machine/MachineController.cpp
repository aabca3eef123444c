/*
 * Runs the conversation with the machine over one serial port, and turns its replies into signals,
 * notices and link state. sendCommand checks the gate and queues a command; the port's thread
 * writes it, and onCommandWritten then starts the wait for the "A". Received chunks pass through
 * the tokenizer to dispatchReplies, where an "A" stops that wait, sets the state to 4 and releases
 * the next command. The handlers share the Machine's state word, the busy reason, the settings
 * step and the transfer flag, so the order in which they test and change these matters.
 */
#include "machine/MachineController.h"

#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/SerialProtocol.h"

#include <QDebug>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

// One byte that is zero or above 0x7F is enough: "A" (0x41) passes as text, while 0xFF marks the
// whole chunk. Binary settings data would match too, so the caller skips this test while it
// expects a block.
bool holdsLineNoise(const QByteArray &chunk)
{
    for (const char c : chunk) {
        // Plain char may be signed; without the cast, a byte such as 0xFF would compare as -1 and
        // miss the 0x80 test.
        const auto u = uchar(c);
        if (u == 0x00 || u >= 0x80)
            return true;
    }
    return false;
}

} // namespace

MachineController::MachineController(QObject *parent)
    : QObject(parent)
    , m_machine(new Machine(this))
{
    // portError carries this type across threads through a queued connection, and Qt can only copy
    // such an argument into the event once its type is registered.
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<AdvanceConfigProperties>();

    auto makeTimer = [this](int interval) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        // The waits are the protocol's; a coarse timer may fire 5 % early.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        return timer;
    };
    m_replyPollTimer = makeTimer(250);
    m_ackTimer = makeTimer(2000);
    m_transferTimer = makeTimer(60000);
    m_limitTimer = makeTimer(m_limitFollowUpDelay);
    m_jobEndTimer = makeTimer(m_jobEndFallbackDelay);
    m_handshakeTimer = makeTimer(m_handshakeSchedule.first());
    connect(m_replyPollTimer, &QTimer::timeout, this, &MachineController::flushStaleReplies);
    connect(m_ackTimer, &QTimer::timeout, this, &MachineController::onAckTimeout);
    connect(m_transferTimer, &QTimer::timeout, this, &MachineController::onTransferTimeout);
    connect(m_limitTimer, &QTimer::timeout, this, &MachineController::onLimitFollowUp);
    connect(m_jobEndTimer, &QTimer::timeout, this, &MachineController::onJobEndFallback);
    connect(m_handshakeTimer, &QTimer::timeout, this, &MachineController::onHandshakeTimeout);

    // The location can come back empty; the marker path then stays empty too, and the existence
    // test below gives false instead of probing a bare "/session.marker".
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!dataFolder.isEmpty())
        m_sessionMarkerPath = dataFolder + QStringLiteral("/session.marker");
    m_markerExisted = !m_sessionMarkerPath.isEmpty() && QFileInfo::exists(m_sessionMarkerPath);

    // Comes last, so the timers that the reply handlers start and stop exist before a port signal
    // can reach them.
    wirePort();
}

MachineController::~MachineController()
{
    // The port is still valid here: the Machine is a child object, deleted by the QObject
    // destructor only after this body has run.
    if (port()->isOpen())
        serialPortDisconnect();
    removeSessionMarker();
}

HV_QSerialPort *MachineController::port() const
{
    // Asked of the Machine each time instead of being cached, because recreatePort replaces the
    // port object.
    return m_machine->port();
}

void MachineController::wirePort()
{
    // The connections belong to this one port object, so a port made by recreatePort delivers
    // nothing here until this method runs for it. The port lives on its own thread; the queued
    // type makes the slots run on the controller's thread, which is what lets them use the timers
    // and members without locks.
    HV_QSerialPort *serial = port();
    connect(serial, &HV_QSerialPort::serialPortReadSignal, this, &MachineController::updateMachineStatus,
            Qt::QueuedConnection);
    connect(serial, &HV_QSerialPort::portError, this, &MachineController::onSerialError, Qt::QueuedConnection);
    connect(serial, &HV_QSerialPort::serialErrorMessage, this, &MachineController::onSerialErrorMessage,
            Qt::QueuedConnection);
    connect(serial, &HV_QSerialPort::writeFailed, this, &MachineController::onWriteFailed, Qt::QueuedConnection);
    connect(serial, &HV_QSerialPort::commandWritten, this, &MachineController::onCommandWritten, Qt::QueuedConnection);
}

QString MachineController::runningJobReason()
{
    // This text also serves as a key: handleReplyLetter and handleLimitFault compare m_busyReason
    // with it to learn whether a job is running, so code that marks a running job has to pass
    // exactly this string.
    return tr("The machine is running a job. Wait for it to finish; pause or stop it with the machine's keypad. If "
              "the job has already finished, disconnect and connect again.");
}

QString MachineController::limitFaultReason()
{
    return tr("The machine reported a limit switch and stopped. If you switched it off, switch it on and connect "
              "again; otherwise reset it at its own controls, then disconnect and connect again.");
}

QString MachineController::unfinishedJobReason()
{
    return tr("The machine holds an unfinished job and is waiting at its keypad. Press its Pause button to resume "
              "the job, or its Stop button to discard it. Inkvane does not control this step.");
}

bool MachineController::isConnected() const
{
    const int state = m_machine->state();
    // Awaiting "A" (2), paused (8) and restarted (16) count as connected too; the test looks at
    // the state word alone, not at whether the port is open.
    return state != 1 && state != 32;
}

int MachineController::machineModel() const
{
    return m_machine->model();
}

void MachineController::setMachineModel(int model)
{
    m_machine->setModel(model);
}

void MachineController::setReconnectPolicy(int intervalMs, int attemptLimit)
{
    m_reconnectInterval = intervalMs;
    m_reconnectLimit = attemptLimit;
}

bool MachineController::setJogSpeedModes(bool on)
{
    // These cases return false silently, where sendCommand would raise a notice for them. A
    // settings save in progress is still refused by sendCommand itself, with its notice.
    const int state = m_machine->state();
    if (state == 1 || state == 32 || !m_busyReason.isEmpty() || !port()->isOpen())
        return false;
    if (!sendCommand(on ? QStringLiteral("J") : QStringLiteral("D")))
        return false;
    // Reports that the command was queued; the machine's "A" comes later, if at all.
    notify(0, tr("Jog speed modes"),
           on ? tr("Switched on: 'J' was sent to the machine.") : tr("Switched off: 'D' was sent to the machine."));
    return true;
}

// ------------------------------------------------------------------ notices

void MachineController::notify(int severity, const QString &title, const QString &message)
{
    emit notification(severity, title, message);
    // Severities 0 and 1 reach notification alone; from 2 upward the message goes out through both
    // signals.
    if (severity >= 2)
        emit errorOccurred(message);
}

void MachineController::setBusyReason(const QString &reason)
{
    // handleProgress sets the same reason on each report of a running job; this test keeps
    // occupiedChanged to one emission for the run. A different reason replaces the old one, as
    // when a limit fault follows a running job.
    if (reason == m_busyReason)
        return;
    m_busyReason = reason;
    qInfo().noquote() << QStringLiteral("[machine] busy: %1").arg(reason.left(80));
    emit occupiedChanged(true, reason);
}

void MachineController::clearBusyReason()
{
    if (m_busyReason.isEmpty())
        return;
    m_busyReason.clear();
    qInfo().noquote() << QStringLiteral("[machine] free again");
    emit occupiedChanged(false, QString());
}

void MachineController::setLinkState(int state, const QString &summary, const QString &message)
{
    // A separate number from the Machine's state word: completeHandshake sets 4 there and 2 here.
    m_linkState = state;
    m_linkSummary = summary;
    // An empty message keeps the previous one, so the last explanation outlives a change that
    // brings none; only state 1 wipes it.
    if (!message.isEmpty())
        m_linkMessage = message;
    else if (state == 1)
        m_linkMessage.clear();
    if (message.isEmpty())
        qInfo().noquote() << QStringLiteral("[machine] link %1: %2").arg(state).arg(summary);
    else
        qInfo().noquote() << QStringLiteral("[machine] link %1: %2 (%3)").arg(state).arg(summary, message);
    emit linkStateChanged(state, summary);
    emit headMayHaveMoved(false);
}

// --------------------------------------------------------------------- gate

bool MachineController::sendCommand(const QString &command, bool force)
{
    // force lifts this check alone; the settings, open-port and handshake checks below still apply
    // to a forced command.
    if (!m_busyReason.isEmpty() && !force) {
        notify(2, tr("Machine busy"), m_busyReason);
        return false;
    }
    // Steps 1 and 2 are the settings write and its confirmation. A command slipped in there could
    // be taken by the firmware as bytes of the block. Step 3, the read-back, does not close the
    // gate.
    if (m_settingsStep == 1 || m_settingsStep == 2) {
        notify(2, tr("Settings being saved"), tr("The machine is saving its settings. Wait a few seconds, then try again."));
        return false;
    }
    if (!port()->isOpen()) {
        notify(2, tr("Not connected"), tr("Not connected to a machine. Connect first."));
        return false;
    }
    // While the link is connecting, "*" alone gets through.
    if (m_machine->state() == 1 && command != QLatin1String("*")) {
        notify(2, tr("Not connected yet"),
               tr("The machine has not answered yet, so nothing was sent. Wait for it to connect, or press Cancel."));
        return false;
    }
    // Queued before the write signal goes out, so the port's thread finds the command when it
    // looks.
    port()->enqueueCommand(command);

    if (!command.isEmpty()) {
        const QChar c = command.at(0);
        // Sorts by the first character. "x" lies above "W" and reports false; "H" lies inside the
        // range but not in the list, so it reports false as well; "B" reports true; "@" and the
        // digits 1 to 6 are listed and report nothing. A new command letter has to be checked
        // against both tests.
        if (c < QLatin1Char('#') || c > QLatin1Char('W'))
            emit headMayHaveMoved(false);
        else if (!QStringLiteral("#*123456?@LSVW").contains(c))
            emit headMayHaveMoved(c == QLatin1Char('B'));
    }
    // In state 2 the command just stays queued: the "A" being waited for makes handleReplyLetter
    // emit this signal. The port's thread tests the state again before it writes, so a signal that
    // comes too early does no harm.
    if (m_machine->state() != 2)
        emit port()->serialPortWriteSignal();
    // True means accepted into the queue, not written or acknowledged; a later failure arrives
    // through onWriteFailed or onAckTimeout.
    return true;
}

void MachineController::goHome()
{
    sendCommand(QStringLiteral("H"));
}

void MachineController::setSpeed(int speed)
{
    sendCommand(SerialProtocol::speedCommand(speed));
}

void MachineController::setLaserPower(int power)
{
    sendCommand(SerialProtocol::laserPowerCommand(power));
}

void MachineController::setRotaryEnabled(bool enabled)
{
    sendCommand(SerialProtocol::rotaryCommand(enabled));
}

void MachineController::moveXY(const QPointF &xyDistance, int speed)
{
    sendCommand(SerialProtocol::relativeMoveCommand(xyDistance, speed));
}

void MachineController::moveAbsXY(const QPointF &xyDistance, int speed)
{
    sendCommand(SerialProtocol::absoluteMoveCommand(xyDistance, speed));
}

void MachineController::moveZ(double zDistance)
{
    sendCommand(SerialProtocol::zMoveCommand(zDistance));
}

void MachineController::sendStateButton(int stateButton)
{
    // The number itself is the command: 3 is sent as "3".
    sendCommand(QString::number(stateButton));
}

void MachineController::boxProcess(const QRectF &rect, double power, double speed)
{
    // frameCommand takes speed before power, the reverse of this method's own parameters. Both are
    // doubles here, so a mix-up would compile without complaint.
    sendCommand(SerialProtocol::frameCommand(rect, speed, power));
}

void MachineController::requestPosition()
{
    // Left unanswered, "@" raises no "Command not confirmed" notice: onAckTimeout resets the link
    // and stays quiet.
    sendCommand(QStringLiteral("@"));
}

// ------------------------------------------------------------------ writing

void MachineController::onCommandWritten(const QString &head, int size)
{
    // The block answers this "V" only: expecting it any earlier would let a
    // line beginning with "m" swallow the replies behind it.
    const bool transferItem = m_transferring && m_pendingEarlierAcks == 0;
    // A transfer item that happens to be the single letter "V" is job data, not a request, and
    // must not make the tokenizer wait for a block.
    if (head == QLatin1String("V") && size == 1 && !transferItem)
        m_tokenizer.expectSettingsBlock();

    if (m_machine->state() == 1)
        return; // the handshake keeps its own time
    // Kept for onAckTimeout, which names the unanswered command in its notice.
    m_lastHead = head;
    int wait;
    if (transferItem)
        wait = m_headerPending ? 5000 : 7000;
    else
        wait = SerialProtocol::ackWaitMs(head);
    // Started only after the port has handed over every byte, so a long write does not use up the
    // reply time. Transfer items get 5 s while the header is pending and 7 s after it; other
    // commands get a time chosen by their text.
    m_ackTimer->start(wait);
}

void MachineController::onAckTimeout()
{
    if (!port()->isOpen())
        return;
    // The cases are tested from the most specific to the plain one. A disconnect comes first: the
    // port is closed even though no "A" came, so a silent machine cannot hold the disconnect up.
    if (m_machine->state() == 32) {
        closeAfterDisconnect();
        return;
    }
    // Second half of the step 1 case below: the 7 s have passed with any "A" ignored, and the link
    // may now carry commands again.
    if (m_ackGrace) {
        m_ackGrace = false;
        resetLink();
        return;
    }
    if (m_settingsStep == 1) {
        finishSettingsExchange(false, tr("The machine did not answer the settings write, so the settings were not "
                                         "sent. If it did receive the request, it may have reset its settings to "
                                         "defaults: use Read from machine, then send them again."));
        // The firmware may still be waiting for the block: let it give up
        // before anything else is written.
        m_ackGrace = true;
        m_ackTimer->start(7000);
        return;
    }
    // Unlike step 1, steps 2 and 3 do not return: they report their result and go on to the link
    // reset below, since the firmware is no longer waiting for a block.
    if (m_settingsStep == 2) {
        finishSettingsExchange(false, tr("The machine did not confirm that it saved the settings. They may not have "
                                         "been saved: use Read from machine to check."));
    } else if (m_settingsStep == 3) {
        finishSettingsExchange(false, tr("The settings were saved but the machine did not return them, so they could "
                                         "not be checked. Use Read from machine to see what it holds."));
    }
    // With one item unanswered there is no telling how much of the job arrived, so the link is
    // dropped instead of being reset for further commands.
    if (m_transferring) {
        dropLink(tr("The machine stopped answering during the transfer. It may hold part of the file; check it "
                    "before sending again."));
        return;
    }
    // The command is not sent again because a lost "A" looks the same as a lost command: a
    // relative move that did arrive would run twice.
    resetLink();
    if (m_lastHead != QLatin1String("@")) {
        notify(2, tr("Command not confirmed"),
               tr("The machine did not confirm '%1' in time, so it was NOT repeated. It may be busy (running a job, "
                  "for example); the connection was kept. Check the machine, and disconnect and connect again if it "
                  "does not respond.")
                   .arg(m_lastHead.left(24)));
    }
}

void MachineController::resetLink()
{
    // Emptying comes before the state change: once the state is 4, the port's thread is free to
    // write whatever it still finds queued.
    emptyPortQueues();
    m_tokenizer.reset();
    m_machine->setState(4);
}

void MachineController::onWriteFailed(const QString &reason)
{
    // Read before clearTransfer, so that the notice below can still tell a broken transfer from a
    // failed single command.
    const bool wasTransferring = m_transferring;
    m_transferTimer->stop();
    m_ackTimer->stop();
    clearTransfer();
    // The port's thread empties this queue after a failed write as well, but commands may have
    // been added before this queued call ran.
    port()->clearWriteQueue();
    m_tokenizer.reset();
    // writeBytes entered state 2 before it wrote, and a failed write gets no "A" to leave it.
    // Connecting (1) and disconnecting (32) are left alone, since each has its own way to end.
    if (m_machine->state() == 2)
        m_machine->setState(4);

    // One failure gives one notice; a settings exchange takes precedence because it must also be
    // brought to an end.
    if (m_settingsStep != 0) {
        finishSettingsExchange(false, tr("%1 The settings may not have been saved; use Read from machine to check.")
                                          .arg(reason));
    } else if (wasTransferring) {
        notify(4, tr("Transfer interrupted"),
               tr("%1 The job was not completed; check the machine and send it again.").arg(reason));
    } else {
        notify(3, tr("Machine not taking data"),
               tr("%1 The machine may be switched off or stuck. Check it, then disconnect and connect again.")
                   .arg(reason));
    }
}

// ---------------------------------------------------------------- receiving

void MachineController::updateMachineStatus()
{
    HV_QSerialPort *serial = port();
    // serialPortReadToStack queues no empty chunk, so an empty result means the queue is drained.
    // Several read signals may be pending; a later call then simply finds nothing to take.
    for (QByteArray chunk = serial->takeReceived(); !chunk.isEmpty(); chunk = serial->takeReceived()) {
        // Settings bytes may have any value, so binary data is not judged as noise. The clock
        // restarted here later helps onLimitFollowUp tell a power-off from a real limit hit.
        if (m_settingsStep != 3 && !m_tokenizer.expectingPayload() && holdsLineNoise(chunk)) {
            // Every noisy chunk restarts the clock, so a burst with chunks 200 ms apart is logged
            // once, at its start. The 48 characters kept are 16 bytes at three characters each.
            if (!m_noiseClock.isValid() || m_noiseClock.elapsed() > 1000)
                qInfo().noquote() << QStringLiteral("[machine] line noise: %1")
                                         .arg(QString::fromLatin1(chunk.toHex(' ').left(48)));
            m_noiseClock.restart();
        }
        m_tokenizer.feed(chunk);
    }
    dispatchReplies();
    // A reply may be split between chunks. Its beginning waits 250 ms from the latest chunk for
    // the rest, and flushStaleReplies settles whatever is still incomplete then.
    if (m_tokenizer.hasLeftovers())
        m_replyPollTimer->start(250);
    else
        m_replyPollTimer->stop();
}

void MachineController::flushStaleReplies()
{
    m_tokenizer.flushStale();
    dispatchReplies();
}

void MachineController::dispatchReplies()
{
    // The loop runs over its own list, so a handler that resets the tokenizer does not disturb the
    // replies still to be handled.
    const QList<MachineReplyToken> tokens = m_tokenizer.takeTokens();
    for (const MachineReplyToken &token : tokens) {
        // A reply that closed the port ends its session: what came with it
        // must not reach the next one (a late "A" would complete its handshake).
        if (!port()->isOpen())
            break;
        switch (token.kind) {
        case MachineReplyToken::Ack:
            handleReplyLetter(QStringLiteral("A"));
            break;
        case MachineReplyToken::Paused:
            handleReplyLetter(QStringLiteral("P"));
            break;
        case MachineReplyToken::Restarted:
            // A job being sent is abandoned; its remaining chunks must never
            // be written as commands after the restart.
            m_transferTimer->stop();
            clearTransfer();
            port()->clearWriteQueue();
            handleReplyLetter(QStringLiteral("Q"));
            clearBusyReason();
            emit headMayHaveMoved(false);
            notify(2, tr("Machine restarted"), tr("The machine restarted. Any job it was running has ended."));
            scheduleRestartHandshake();
            break;
        case MachineReplyToken::LimitFault:
            handlePatternReply(QStringLiteral("f"));
            break;
        case MachineReplyToken::Unfinished:
            // sendCommand refuses unforced commands while this reason stands; a progress report of
            // 100 or a restart clears it.
            setBusyReason(unfinishedJobReason());
            notify(4, tr("Unfinished job on the machine"), unfinishedJobReason());
            break;
        case MachineReplyToken::Pattern:
            handlePatternReply(token.text);
            break;
        case MachineReplyToken::SettingsBlock:
            // In step 3 the block is the read-back of a save and is checked first; it is then
            // emitted just like one that was simply asked for.
            if (m_settingsStep == 3)
                verifySettingsBlock(token.bytes);
            emit configDataReceived(token.bytes);
            break;
        case MachineReplyToken::TextLine:
        default:
            qDebug().noquote() << "Machine says:" << token.text;
            break;
        }
    }
}

void MachineController::handleReplyLetter(const QString &text)
{
    QString letter = text;
    letter.remove(QLatin1Char('\n'));
    if (letter.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("[machine] reply '%1' (status %2)").arg(letter.left(16)).arg(m_machine->state());

    if (letter == QLatin1String("A")) {
        if (m_ackGrace) {
            // A late "A" for an unanswered "W": the firmware may now be
            // waiting for the block, and would take the next command as its
            // bytes. The grace runs out before anything is written.
            return;
        }
        if (m_machine->state() == 32 && m_disconnectQueued && !port()->disconnectWritten()) {
            // The answer to a command written before the disconnect: the
            // port stays open until the "#" itself is out, or it never
            // reaches the machine. A "#" the gate refused waits for nothing.
            emit port()->serialPortWriteSignal();
            return;
        }
        // Placed after the two early returns on purpose: in both cases the wait must go on,
        // because its timeout is what ends the grace or closes a port whose "#" gets no answer.
        m_ackTimer->stop();
        // The fallback wait begins again with each "A" as long as the job has sent no progress
        // report. Once one has come, handleProgress stops the timer and follows the job by its
        // percentages.
        if (m_awaitingJobEnd && !m_transferring) {
            if (!m_progressSeen && m_busyReason == runningJobReason())
                m_jobEndTimer->start(m_jobEndFallbackDelay);
        } else if (m_transferring) {
            advanceTransfer();
        }
        const int state = m_machine->state();
        // The meaning of an "A" depends on the state: it completes a handshake in 1, ends a
        // disconnect in 32, and otherwise makes the link ready. The disconnect returns early, so
        // no write is requested on a port being closed.
        if (state == 1) {
            completeHandshake();
        } else if (state == 32) {
            closeAfterDisconnect();
            return;
        } else {
            m_machine->setState(4);
        }
        // During a settings exchange the next step is chosen there, not by the queue; a waiting
        // command could otherwise get between the "W" and its block.
        if (m_settingsStep != 0)
            advanceSettingsExchange();
        else
            emit port()->serialPortWriteSignal();
        return;
    }
    if (letter == QLatin1String("P")) {
        m_machine->setState(8);
        return;
    }
    if (letter == QLatin1String("Q")) {
        m_machine->setState(16);
        return;
    }
    handlePatternReply(letter);
}

void MachineController::completeHandshake()
{
    // Reached through an "A" in state 1, or through a progress report of 100 from a machine that
    // has just finished a job.
    m_handshakeTimer->stop();
    m_handshakeTry = 0;
    // Set before the signals below, since a slot that sends a command in state 1 would be refused
    // by sendCommand.
    m_machine->setState(4);
    m_reconnectAttempts = 0;
    // Dropping the latch lets the next limit fault be reported, and stopping the timer cancels a
    // verdict on one from before this connection.
    m_limitLatched = false;
    m_limitTimer->stop();
    setLinkState(2, tr("Connected on %1").arg(portName()), QString());
    emit notification(1, tr("Connected"), tr("Connected to the machine on %1.").arg(portName()));
    emit machineConnectedSignal(machineModel());
    if (m_reportPreviousSession) {
        m_reportPreviousSession = false;
        notify(2, tr("Previous session ended unexpectedly"),
               tr("The last session ended without disconnecting. The machine may have been left mid-job or with an "
                  "accessory on; check it before sending a new job."));
    }
}

void MachineController::scheduleRestartHandshake()
{
    // Precise: a coarse timer of this length may fire up to 5 % early.
    QTimer::singleShot(4000, Qt::PreciseTimer, this, [this] {
        // Checked after the 4 s, not before: meanwhile the user may have disconnected, or another
        // handshake or a reconnect may have begun.
        const int state = m_machine->state();
        if (port()->isOpen() && state != 1 && state != 32 && !m_reconnecting)
            startHandshake();
    });
}

void MachineController::handlePatternReply(const QString &text)
{
    if (text.isEmpty())
        return;
    const QChar first = text.at(0);
    if (first == QLatin1Char('b')) {
        // Replies of fewer than eight characters, the letter included, are dropped as incomplete.
        if (text.size() > 7)
            emit btnStateChanged(text);
    } else if (first == QLatin1Char('f')) {
        handleLimitFault();
    } else if (first == QLatin1Char('p')) {
        // Needs the letter and three more characters, the ones handleProgress reads as the
        // percentage.
        if (text.size() > 3)
            handleProgress(text);
    } else if (first == QLatin1Char('X') || first == QLatin1Char('x')) {
        // The tokenizer admits the y in either case after either x, and a
        // reply it admits is never dropped here for its letter case.
        const QStringList parts = text.mid(1).split(QLatin1Char('y'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
        // Exactly one "y" must part the coordinates: "X120.5y80e" gives "120.5" and "80e", and the
        // "e" is then removed to leave "80". A reply with no "y" or with two is ignored.
        if (parts.size() != 2)
            return;
        QString y = parts.at(1);
        y.remove(QLatin1Char('e'));
        // Both letters carry a position, but only the capital one makes the link ready; "x"
        // reports the last run and leaves the state as it is.
        if (first == QLatin1Char('X')) {
            emit getXYposistion(parts.at(0), y);
            m_machine->setState(4);
        } else {
            emit lastRunPosition(parts.at(0), y);
        }
    }
}

void MachineController::handleProgress(const QString &text)
{
    bool ok = false;
    // "p045" gives 45. Unreadable digits count as 0, so a garbled report means a job still
    // running, never a finished one.
    int percent = text.mid(1, 3).toInt(&ok);
    if (!ok)
        percent = 0;
    // Applies to a job whose end is being awaited: the first report makes the fallback timer
    // unnecessary, and 100 ends the wait.
    if (m_awaitingJobEnd) {
        m_progressSeen = true;
        m_jobEndTimer->stop();
        if (percent >= 100)
            m_awaitingJobEnd = false;
    }
    const bool handshaking = m_machine->state() == 1 && port()->isOpen();
    if (percent >= 100) {
        // Cleared before completeHandshake, so that slots told of the connection find the busy
        // gate open.
        clearBusyReason();
        if (handshaking) {
            // A machine that just finished a job answers the handshake this
            // way: it is there and idle.
            completeHandshake();
        }
        emit displayProgressSignal(percent);
        emit headMayHaveMoved(false);
        m_machine->setState(4);
        return;
    }
    if (handshaking) {
        m_handshakeTimer->stop();
        m_handshakeTry = 0;
        m_machine->setState(4);
        // The link counts as connected, yet the busy reason is set before machineConnectedSignal,
        // so an unforced command sent from a slot of that signal is refused.
        setBusyReason(runningJobReason());
        setLinkState(2, tr("Connected - the machine is running a job"), runningJobReason());
        emit machineConnectedSignal(machineModel());
        notify(2, tr("Machine is running a job"),
               tr("The machine is already running a job (probably from an earlier session). Connected, but wait for "
                  "it to finish or stop it at the machine before sending anything."));
    } else {
        setBusyReason(runningJobReason());
    }
    emit displayProgressSignal(percent);
    emit headMayHaveMoved(false);
}

void MachineController::handleLimitFault()
{
    // A switch may report repeatedly; the latch reduces this to one fault until completeHandshake
    // releases it.
    if (m_limitLatched)
        return;
    // Worked out before setBusyReason replaces the running-job text, which is the evidence it
    // relies on.
    const bool jobRunning = m_transferring || m_busyReason == runningJobReason();
    m_limitLatched = true;
    m_jobRunningAtLimit = jobRunning;
    m_awaitingJobEnd = false;
    setBusyReason(limitFaultReason());
    // The verdict waits, so that line noise arriving just after the fault can still be taken into
    // account.
    m_limitTimer->start(m_limitFollowUpDelay);
    emit rangeExceeded();
    emit headMayHaveMoved(false);
}

void MachineController::onLimitFollowUp()
{
    // A handshake completed in the meantime has released the latch, and the old fault is no longer
    // worth a notice.
    if (!m_limitLatched)
        return;
    // The extra 500 ms admits noise from just before the fault: noise 300 ms ahead of it reads as
    // the delay plus 300 and counts, while 800 ms ahead is too old. Noise is tested before the job
    // flag, so a power-off during a job is not announced as a limit hit.
    if (m_noiseClock.isValid() && m_noiseClock.elapsed() <= m_limitFollowUpDelay + 500) {
        notify(2, tr("Machine switched off?"),
               tr("The machine sent a limit-switch signal together with line noise. This is what happens when it is "
                  "switched off, so the head did not necessarily reach its end. Switch the machine on, then "
                  "disconnect and connect again."));
    } else if (m_jobRunningAtLimit) {
        notify(4, tr("Machine hit its limit"),
               tr("A limit switch stopped the job, with the laser off: the head reached its end of travel (outside "
                  "its bed), or the machine lost power. Reset the machine at its own controls, then disconnect and "
                  "connect again before sending anything."));
    } else {
        notify(2, tr("Machine reported a limit fault"),
               tr("The machine reported a limit fault while no job was running. This happens when it is switched off "
                  "or on, and when a limit switch or its wire is faulty. If you did not see the head reach its end, "
                  "switch the machine off and on, then connect again."));
    }
}
