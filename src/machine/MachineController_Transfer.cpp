// The two exchanges that run over several acknowledgements: a whole job sent
// in chunks, and the firmware's settings block written and read back.

#include "machine/MachineController.h"

#include "machine/FirmwareSettingsBlock.h"
#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/SerialProtocol.h"

#include <QDebug>
#include <QTimer>

// The run and store variants differ only in their header; the job text is sent the same way.
void MachineController::runProcess(const QString &fullRunData)
{
    sendJob(SerialProtocol::runJobHeader(int(fullRunData.size())), fullRunData);
}

void MachineController::sendFileViaSerialPort(const QRectF &rect, const QString &fullRunData)
{
    sendJob(SerialProtocol::storeJobHeader(int(fullRunData.size()), rect), fullRunData);
}

// Header and chunks go straight to the port's queue, not through sendCommand, so the link and busy
// checks are made here. All of them come before the first change of state, so a refused job leaves
// nothing to undo.
bool MachineController::sendJob(const QString &header, const QString &fullRunData)
{
    if (!port()->isOpen()) {
        notify(2, tr("Not connected"), tr("Not connected to a machine, so the job was not sent. Connect first."));
        return false;
    }
    const int state = m_machine->state();
    if (state == 1 || state == 32) {
        notify(2, tr("Not connected yet"),
               tr("The machine has not answered yet, so the job was not sent. Wait for it to connect, or press "
                  "Cancel."));
        return false;
    }
    if (!m_busyReason.isEmpty()) {
        notify(2, tr("Machine busy"), m_busyReason);
        return false;
    }
    // A header written while the firmware waits for a settings block would
    // become part of that block.
    if (m_settingsStep != 0) {
        notify(2, tr("Settings being saved"), tr("The machine is saving its settings. Wait a few seconds, then try again."));
        return false;
    }
    // The queue must be empty because advanceTransfer counts each "A" as one of the job's, apart
    // from the single earlier one allowed for below.
    if (m_transferring || !port()->writeQueueEmpty()) {
        notify(2, tr("Machine busy"),
               tr("The machine is still busy with the previous command or job. Wait for it to finish, then try "
                  "again."));
        return false;
    }
    const int length = int(fullRunData.size());
    // Rounds up: a job of exactly one chunk size gives 1, one character more gives 2, and an empty
    // job gives 0.
    const int chunkCount = (length + SerialProtocol::kJobChunkSize - 1) / SerialProtocol::kJobChunkSize;
    if (chunkCount == 0) {
        notify(2, tr("Nothing to send"), tr("The job is empty. Nothing was sent."));
        return false;
    }
    m_transferring = true;
    m_headerPending = true;
    m_chunksAcked = 0;
    m_chunkCount = chunkCount;
    m_jobLength = length;
    // In state 2 a command already written still awaits its "A". That one arrives first and must
    // not count for the header.
    m_pendingEarlierAcks = state == 2 ? 1 : 0;
    emit displayProgressSignal(0);
    // One limit for the whole transfer, 6 seconds per chunk plus a minute: 5 chunks give 90000 ms.
    m_transferTimer->start(chunkCount * 6000 + 60000);
    emit headMayHaveMoved(false);

    HV_QSerialPort *serial = port();
    serial->enqueueCommand(header);
    for (int from = 0; from < length; from += SerialProtocol::kJobChunkSize)
        serial->enqueueCommand(fullRunData.mid(from, SerialProtocol::kJobChunkSize));
    // Emitted once, after the header and all chunks are queued in order.
    emit serial->serialPortWriteSignal();
    return true;
}

// Takes one "A" per call. A 3-chunk job started in state 2 needs five: the earlier command's, the
// header's, then three that show 33, 66 and 100 percent.
void MachineController::advanceTransfer()
{
    if (m_pendingEarlierAcks > 0) {
        --m_pendingEarlierAcks; // the "A" of a command written before the job
        return;
    }
    if (m_headerPending) {
        m_headerPending = false;
        return;
    }
    ++m_chunksAcked;
    emit displayProgressSignal(m_chunksAcked * 100 / m_chunkCount);
    if (m_chunksAcked < m_chunkCount)
        return;
    m_transferTimer->stop();
    clearTransfer();
    // The last "A" means the job has arrived, not that it has run, so the machine now counts as
    // busy until the job's end is seen.
    setBusyReason(runningJobReason());
    m_awaitingJobEnd = true;
    m_progressSeen = false;
}

// Leaves m_chunkCount at 0, by which advanceTransfer divides, so that method may run only while a
// transfer is on.
void MachineController::clearTransfer()
{
    m_transferring = false;
    m_headerPending = false;
    m_pendingEarlierAcks = 0;
    m_chunkCount = 0;
    m_chunksAcked = 0;
    m_jobLength = 0;
}

QString MachineController::interruptedTransferText() const
{
    // Only whole chunks are confirmed; the last one, shorter, never is here.
    const int confirmed = qMin(m_chunksAcked * SerialProtocol::kJobChunkSize, m_jobLength);
    return tr("The job was not sent whole: the machine had confirmed %L1 of its %L2 characters. It may hold part of "
              "the job; check the machine before sending it again.")
        .arg(confirmed)
        .arg(m_jobLength);
}

// The check covers a timeout delivered after the transfer has ended. Otherwise dropLink closes the
// port and, through abandonExchanges, clears the transfer.
void MachineController::onTransferTimeout()
{
    if (!m_transferring)
        return;
    dropLink(tr("The transfer took far longer than expected and was stopped. The machine may hold part of the file; "
                "check it before sending again."));
}

// Ends a job that reported no progress. If progress was seen, another transfer is on or the busy
// reason has changed, it does nothing.
void MachineController::onJobEndFallback()
{
    if (!m_awaitingJobEnd || m_transferring || m_progressSeen || m_busyReason != runningJobReason())
        return;
    m_awaitingJobEnd = false;
    qInfo().noquote() << QStringLiteral("[machine] job finished (its closing 'A', no progress reported)");
    // Handed on as if the machine had sent it, so this end takes the same path as a reported one.
    handlePatternReply(QStringLiteral("p100e"));
}

// Each refusal answers with configWriteFinished(false), so the caller gets a result for every
// request. It emits directly because finishSettingsExchange stays silent at step 0.
void MachineController::sendConfigToHW(const AdvanceConfigProperties &config)
{
    if (!port()->isOpen()) {
        emit configWriteFinished(false, tr("Not connected to a machine. Connect first."));
        return;
    }
    const QString busy = tr("The machine is busy. Wait for the current job or command to finish, then send the "
                            "settings again.");
    if (m_settingsStep != 0 || m_transferring || !m_busyReason.isEmpty() || !port()->writeQueueEmpty()
        || m_machine->state() != 4) {
        emit configWriteFinished(false, busy);
        return;
    }
    // Kept until the exchange ends: it is sent after the "A" to "W" and later compared with what
    // the machine returns.
    m_sentBlock = config.toFirmwareBlock().toByteArray();
    if (!sendCommand(QStringLiteral("W"))) {
        m_sentBlock.clear();
        emit configWriteFinished(false, busy);
        return;
    }
    // Set only after the gate has taken the "W", so a refused write leaves no exchange open.
    m_settingsStep = 1;
}

// Moves the settings write on by one step: after "W" the block goes out, after the block "V" asks
// for it back. The returned bytes go to verifySettingsBlock.
void MachineController::advanceSettingsExchange()
{
    switch (m_settingsStep) {
    case 1: {
        m_settingsStep = 2;
        // The block bypasses sendCommand, so the waiting state and the 8-second acknowledgement
        // timer are set by hand.
        m_machine->setState(2);
        HV_QSerialPort *serial = port();
        // A copy for the port's thread, since finishSettingsExchange may clear m_sentBlock before
        // the queued write runs.
        const QByteArray block = m_sentBlock;
        QMetaObject::invokeMethod(serial, [serial, block] { serial->writeBytes(block); }, Qt::QueuedConnection);
        m_ackTimer->start(8000);
        break;
    }
    case 2:
        m_settingsStep = 3;
        // The block is expected once this "V" is written.
        if (!sendCommand(QStringLiteral("V"))) {
            finishSettingsExchange(false, tr("The settings were saved but the machine did not return them, so they "
                                             "could not be checked. Use Read from machine to see what it holds."));
        }
        break;
    // Reaching this step again means the exchange moved on without a verified block, so the write
    // ends as unconfirmed.
    case 3:
        finishSettingsExchange(false, tr("The machine saved the settings but did not return them, so they could not "
                                         "be checked. Use Read from machine to see what it holds."));
        emit port()->serialPortWriteSignal();
        break;
    default:
        break;
    }
}

// Compares the blocks byte for byte, so a single value the machine adjusted is reported as a
// difference. It must run before m_sentBlock is cleared.
void MachineController::verifySettingsBlock(const QByteArray &bytes)
{
    if (bytes == m_sentBlock) {
        finishSettingsExchange(true, tr("Sent to the machine and confirmed."));
    } else {
        finishSettingsExchange(false, tr("The machine now holds different values from the ones sent (it may have "
                                         "adjusted some). Use Read from machine to see what it kept."));
    }
}

// Does nothing when no write is open, so the paths that lose the link can call it without
// checking, and a write is reported once.
void MachineController::finishSettingsExchange(bool ok, const QString &message)
{
    if (m_settingsStep == 0)
        return;
    // Reset before the signal, so a slot that runs at once finds no exchange in progress.
    m_settingsStep = 0;
    m_sentBlock.clear();
    emit configWriteFinished(ok, message);
}

void MachineController::sendReadConfigCommand()
{
    // The tokenizer waits for the block only once this "V" is written.
    sendCommand(QStringLiteral("V"));
}
