/*
 * Drives the whole sending side, from the controller through the port to a test firmware on the
 * other end of the line, and compares the bytes that arrived with what the user was told. A test
 * first gives the firmware orders, such as dropping or delaying one answer, then starts a job or a
 * settings write and watches notices, progress and link state. Jobs go out as a header and then
 * chunks of 51200 characters, each held back until the one before is acknowledged. Settings go out
 * as "W", the block, and a "V" that reads them back. Orders must be in place before the command
 * they concern is sent.
 */
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "machine/AdvanceConfigProperties.h"
#include "machine/FirmwareSettingsBlock.h"
#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/MachineController.h"

#include <QElapsedTimer>
#include <QRectF>
#include <QSignalSpy>

namespace {

// Job text of every character code the job text may hold, 0 to 127.
QString jobOfAllCodes(int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(QChar(ushort((i * 7 + i / 128) % 128)));
    return text;
}

// The number is padded to three digits: 10 gives "p010e" and 100 gives "p100e".
QByteArray progressReply(int percent)
{
    return "p" + QByteArray::number(percent).rightJustified(3, '0') + "e";
}

// Both ends are included when the step lands on them: 10, 100, 10 gives ten values.
QList<int> progressSteps(int from, int to, int step)
{
    QList<int> values;
    for (int percent = from; percent <= to; percent += step)
        values << percent;
    return values;
}

const QString vUnanswered = QStringLiteral("The settings were saved but the machine did not return them, so they could "
                                           "not be checked. Use Read from machine to see what it holds.");

} // namespace

class TestSerialTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void jobInChunks();
    void storedJobHeader();
    void jobWithoutProgressEndsAfterItsClosingA();
    void jobAfterAnUnansweredCommand();
    void emptyJobIsNotSent();
    void missingChunkAcknowledgementClosesTheLink();
    void restartDuringTransferDropsTheRest();
    void stalledLineInterruptsTheTransfer();
    void cablePulledDuringTheTransferTellsWhatWasSent();
    void settingsWrittenAndConfirmed();
    void settingsChangedByTheMachine();
    void unansweredSettingsWriteWaitsBeforeReset();
    void lateAnswerToTheSettingsWriteReleasesNothing();
    void settingsWriteRefusedWhileAwaitingAcknowledgement();
    void jobRefusedDuringSettingsWrite();
    void refusedReadLeavesRepliesAlone();
    void readAnsweredWithoutBlock();
    void unfinishedJobDuringSettingsWrite();

private:
    bool connectRig();
    std::unique_ptr<SerialLinkRig> m_rig;
};

void TestSerialTransfer::init()
{
    // A fresh rig for each test keeps firmware orders, such as a dropped answer, from reaching the
    // next one.
    m_rig = std::make_unique<SerialLinkRig>();
}

void TestSerialTransfer::cleanup()
{
    // Qt Test runs this after a failed test too, so the link and the firmware are gone before the
    // next rig starts.
    m_rig.reset();
}

// Brings the link up and then forgets the traffic and records of connecting. The tests compare
// everything received from the first byte on, so without the clearing the handshake would stand in
// front of it. Orders to the firmware come after this call.
bool TestSerialTransfer::connectRig()
{
    if (!m_rig->start() || !m_rig->connectLink()) {
        qWarning().noquote() << m_rig->errorString();
        return false;
    }
    m_rig->firmware().clearReceived();
    m_rig->clearRecords();
    return true;
}

void TestSerialTransfer::jobInChunks()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("job progress 50 25")));
    QSignalSpy occupied(controller, &MachineController::occupiedChanged);

    // Exactly three chunks, so no short rest is left over.
    const QString job = jobOfAllCodes(153600);
    controller->runProcess(job);
    // The codes stay below 128, so Latin-1 gives one byte per character and the number in the
    // header equals the bytes that follow it.
    const QByteArray expected = "M153600e" + job.toLatin1();
    QVERIFY(firmware.waitForReceived(expected.size(), 60000));
    QTRY_COMPARE_WITH_TIMEOUT(occupied.count(), 2, 20000); // running, then finished at 100
    QCOMPARE(firmware.received(), expected);
    // Two sources feed one list: 0, 33, 66, 100 count the acknowledged chunks, and 25 to 100 are
    // the firmware's own reports while it runs the job.
    QCOMPARE(m_rig->progress(), (QList<int>{0, 33, 66, 100, 25, 50, 75, 100}));
    QCOMPARE(occupied.at(0).at(0).toBool(), true);
    QCOMPARE(occupied.at(0).at(1).toString(), MachineController::runningJobReason());
    QCOMPARE(occupied.at(1).at(0).toBool(), false);
    QVERIFY(controller->busyReason().isEmpty());
}

void TestSerialTransfer::storedJobHeader()
{
    QVERIFY(connectRig());
    QVERIFY(m_rig->firmware().order(QStringLiteral("job none")));
    const QString job = jobOfAllCodes(51201); // one character into a second chunk
    m_rig->controller()->sendFileViaSerialPort(QRectF(1.5, 2, 30, 40.25), job);
    const QByteArray expected = "N51201x1.50y2.00w30.00h40.25e" + job.toLatin1();
    QVERIFY(m_rig->firmware().waitForReceived(expected.size(), 60000));
    // Progress counts chunks, not characters: after the first of two it says 50, although 51200 of
    // 51201 characters are through.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->progress(), (QList<int>{0, 50, 100}), 60000);
    QCOMPARE(m_rig->firmware().received(), expected);
}

void TestSerialTransfer::jobWithoutProgressEndsAfterItsClosingA()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    QVERIFY(m_rig->firmware().order(QStringLiteral("job close 300")));
    QElapsedTimer clock;
    // Minus one means not seen yet. Only the first 100 is noted, since a second one comes when the
    // job is taken as finished.
    qint64 lastChunk = -1;
    qint64 free = -1;
    connect(controller, &MachineController::displayProgressSignal, this, [&](int percent) {
        if (percent == 100 && lastChunk < 0)
            lastChunk = clock.elapsed();
    });
    connect(controller, &MachineController::occupiedChanged, this, [&](bool occupied) {
        if (!occupied)
            free = clock.elapsed();
    });
    clock.start();
    controller->runProcess(QStringLiteral("Hx10y10s20ex0y0s20e"));
    QTRY_VERIFY_WITH_TIMEOUT(free >= 0, 60000);
    // The limit below is 2250 and not the full 2300, which leaves 50 ms for inexact timers.
    QVERIFY(lastChunk >= 0);
    // 300 ms to the closing "A", then 2000 ms without progress.
    QVERIFY2(free - lastChunk >= 2250, qPrintable(QString::number(free - lastChunk)));
    QVERIFY(controller->busyReason().isEmpty());
    // The first 100 is the last chunk's acknowledgement. The firmware reports nothing, so the
    // second 100 comes from the controller when it ends the job.
    QCOMPARE(m_rig->progress(), (QList<int>{0, 100, 100}));
}

void TestSerialTransfer::jobAfterAnUnansweredCommand()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // Holds back the speed's "A" for half a second, so the job is started while that answer is
    // still outstanding.
    QVERIFY(firmware.order(QStringLiteral("delay S 500")));
    QVERIFY(firmware.order(QStringLiteral("job none")));
    controller->setSpeed(5);
    QVERIFY(firmware.waitForText("S5e"));
    // The speed's "A" is still owed: the first "A" settles it, the second the header.
    controller->runProcess(QStringLiteral("Hx0y0s20e"));
    QTRY_COMPARE_WITH_TIMEOUT(controller->busyReason(), MachineController::runningJobReason(), 60000);
    // The firmware reports what it read after it answered.
    QVERIFY(firmware.waitForText("Hx0y0s20e"));
    // The job text has nine characters, hence "M9e". Exact equality also shows that neither the
    // header nor the text was sent twice when the late "A" came.
    QCOMPARE(firmware.received(), QByteArray("S5eM9eHx0y0s20e"));
    QCOMPARE(m_rig->progress(), (QList<int>{0, 100}));
}

void TestSerialTransfer::emptyJobIsNotSent()
{
    QVERIFY(connectRig());
    m_rig->controller()->runProcess(QString());
    // The notice is looked up without waiting, so it has to be raised before runProcess returns.
    const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Nothing to send"));
    QVERIFY(notice);
    QCOMPARE(notice->severity, 2);
    QVERIFY(m_rig->progress().isEmpty());
    // The position request serves as a marker: anything the empty job had written would arrive
    // before it, so a lone "@" proves that nothing went out.
    m_rig->controller()->requestPosition();
    QVERIFY(m_rig->firmware().waitForText("@"));
    QCOMPARE(m_rig->firmware().received(), QByteArray("@"));
}

void TestSerialTransfer::missingChunkAcknowledgementClosesTheLink()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // Chunks count from 0, so the second of the three stays unanswered.
    QVERIFY(firmware.order(QStringLiteral("drop chunk 1")));
    const QString job = jobOfAllCodes(3 * 51200);
    controller->runProcess(job);
    // The header "M153600e" is 8 bytes, then come two chunks: 102408 bytes in all. The third chunk
    // must not follow without the missing "A", so the total is checked again after the link has
    // closed.
    const int throughSecond = 8 + 2 * 51200;
    QVERIFY(firmware.waitForReceived(throughSecond, 60000));
    const double written = firmware.arrivals().last().atMs;
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Connection closed"), 0, 60000));
    const SerialLinkRig::Notice *closed = m_rig->notice(QStringLiteral("Connection closed"));
    QCOMPARE(closed->severity, 4);
    QVERIFY(closed->message.startsWith(QStringLiteral("The machine stopped answering during the transfer.")));
    // The time runs from the arrival at the firmware, which can be a little later than the
    // controller's own start, so slightly under 7000 ms is accepted.
    QVERIFY2(closed->atMs - written >= 6900 && closed->atMs - written < 10000,
             qPrintable(QString::number(closed->atMs - written)));
    QCOMPARE(controller->linkState(), 3);
    QCOMPARE(controller->linkSummary(), QStringLiteral("Connection closed"));
    QVERIFY(!controller->machine()->port()->isOpen());
    QCOMPARE(firmware.receivedUpToNow(), throughSecond);
    // No reconnect follows.
    QSignalSpy linkChanges(controller, &MachineController::linkStateChanged);
    // The wait returns false when a whole second passes without a change of link state.
    QVERIFY(!linkChanges.wait(1000));
}

void TestSerialTransfer::restartDuringTransferDropsTheRest()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("drop chunk 1")));
    controller->runProcess(jobOfAllCodes(3 * 51200));
    // Also the place from which the handshake is searched below. The job text holds every code,
    // "*" among them, so a search from the start would find one inside the job.
    const int throughSecond = 8 + 2 * 51200;
    QVERIFY(firmware.waitForReceived(throughSecond, 60000));
    // The restart has to come before the wait for the missing chunk answer runs out, or the link
    // would be closed instead.
    QVERIFY(firmware.order(QStringLiteral("restart")));
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Machine restarted")));
    QVERIFY(firmware.send("A")); // the second chunk's, late
    // The handshake 4000 ms after the restart is the next thing written.
    QVERIFY(firmware.waitForText("*", throughSecond, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(controller->isConnected(), 60000);
    QCOMPARE(controller->linkState(), 2);
    // The one extra byte is the "*". Had the late "A" been taken for the second chunk's, the third
    // chunk would have followed it.
    QCOMPARE(firmware.receivedUpToNow(), throughSecond + 1);
    QVERIFY(controller->busyReason().isEmpty());
}

void TestSerialTransfer::stalledLineInterruptsTheTransfer()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // The header's "A" is held back so that the order to stop reading arrives before the first
    // chunk is released.
    QVERIFY(firmware.order(QStringLiteral("delay M 500")));
    controller->runProcess(jobOfAllCodes(51200));
    QVERIFY(firmware.waitForText("M51200e"));
    // From here on the machine takes nothing: the chunk fills the line's
    // buffers and stops moving.
    QVERIFY(firmware.order(QStringLiteral("rate 1")));
    const double stalled = TestFirmware::clockMs();
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Transfer interrupted"), 0, 60000));
    const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Transfer interrupted"));
    // The text is compared only up to the first digit of the seconds, as the exact time depends on
    // how soon the stall is noticed.
    QCOMPARE(notice->severity, 4);
    QVERIFY2(notice->message.startsWith(QStringLiteral("The machine stopped taking data (nothing moved for 1")),
             qPrintable(notice->message));
    // The write budget of a whole chunk: 2 x its line time + 2 s.
    QVERIFY2(notice->atMs - stalled >= 10300, qPrintable(QString::number(notice->atMs - stalled)));
    // Unlike a missing chunk answer, a stalled write leaves the link up: the port stays open and
    // state 4 lets the next command out.
    QCOMPARE(controller->linkState(), 2);
    QVERIFY(controller->machine()->port()->isOpen());
    QVERIFY(controller->busyReason().isEmpty());
    QCOMPARE(controller->machine()->state(), 4);
}

void TestSerialTransfer::cablePulledDuringTheTransferTellsWhatWasSent()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // The cable goes the moment the second of three chunks is in: the header
    // and the first chunk confirmed, two chunks received.
    QVERIFY(firmware.order(QStringLiteral("cut chunk 1")));
    // Three chunks of 51200, 51200 and 29065 characters. The second arrives but its "A" never
    // does, so the user must be told 51200 confirmed and not 102400.
    controller->runProcess(jobOfAllCodes(131465));
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Connection lost"), 0, 60000));
    const SerialLinkRig::Notice *lost = m_rig->notice(QStringLiteral("Connection lost"));
    QCOMPARE(lost->severity, 4);
    const QString whatWasSent = QStringLiteral("The job was not sent whole: the machine had confirmed %L1 of its %L2 "
                                               "characters. It may hold part of the job; check the machine before "
                                               "sending it again.")
                                    .arg(51200)
                                    .arg(131465);
    // Only the start and the end are compared, because the text between them is not part of this
    // test.
    QVERIFY2(lost->message.startsWith(QStringLiteral("The connection to %1 was lost.").arg(firmware.portName())),
             qPrintable(lost->message));
    QVERIFY2(lost->message.endsWith(QLatin1Char(' ') + whatWasSent), qPrintable(lost->message));
    QCOMPARE(firmware.receivedUpToNow(), 8 + 2 * 51200);
    // The recorded states are searched instead of reading the current one, which may have moved on
    // by now.
    QVERIFY(m_rig->linkStates().contains(qMakePair(3, QStringLiteral("Connection lost"))));
    QCOMPARE(m_rig->progress(), (QList<int>{0, 33}));
    QVERIFY(!m_rig->notice(QStringLiteral("Connection closed")));
    QVERIFY(!m_rig->notice(QStringLiteral("Transfer interrupted")));

    // The link comes back by itself as after any pulled cable, free for the
    // next job.
    QVERIFY(firmware.replug());
    QTRY_COMPARE_WITH_TIMEOUT(controller->linkState(), 2, 60000);
    QVERIFY(controller->busyReason().isEmpty());
    // Taken after the link is back, so the search skips the broken job and the new handshake.
    // Header and text must then stand side by side, with nothing left over from the old job
    // between them.
    const int from = firmware.receivedUpToNow();
    controller->runProcess(QStringLiteral("Hx0y0s20e"));
    QVERIFY(firmware.waitForText("M9eHx0y0s20e", from));
}

void TestSerialTransfer::settingsWrittenAndConfirmed()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    const AdvanceConfigProperties config = defaultAdvanceConfig(1);
    const QByteArray block = config.toFirmwareBlock().toByteArray();
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    QSignalSpy data(controller, &MachineController::configDataReceived);
    controller->sendConfigToHW(config);
    // Success is reported only after the block was read back and compared, not when its "A" comes.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Sent to the machine and confirmed."));
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.first().at(0).toByteArray(), block);
    // The block plus two single bytes, the "W" before it and the "V" after it.
    QVERIFY(m_rig->firmware().waitForReceived(int(block.size()) + 2));
    QCOMPARE(m_rig->firmware().received(), "W" + block + "V");

    // The "A" after the block releases the next command.
    controller->setSpeed(7);
    QVERIFY(m_rig->firmware().waitForText("S7e"));
}

void TestSerialTransfer::settingsChangedByTheMachine()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    // The firmware changes byte 9, so the block read back differs from the one sent.
    QVERIFY(m_rig->firmware().order(QStringLiteral("corrupt 9")));
    const QByteArray block = defaultAdvanceConfig(2).toFirmwareBlock().toByteArray();
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    QSignalSpy data(controller, &MachineController::configDataReceived);
    controller->sendConfigToHW(defaultAdvanceConfig(2));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).toString().startsWith(QStringLiteral("The machine now holds different values")));
    // The block is passed on although the write counts as failed, so that the receiver sees what
    // the machine really holds.
    QCOMPARE(data.count(), 1);
    QByteArray changed = block;
    // Exclusive-or with a value other than zero changes the byte whatever it held, so this
    // expected block can never equal the one sent.
    changed[9] = char(changed.at(9) ^ 0x5A);
    QCOMPARE(data.first().at(0).toByteArray(), changed);
}

void TestSerialTransfer::unansweredSettingsWriteWaitsBeforeReset()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("drop W")));
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    controller->sendConfigToHW(defaultAdvanceConfig(1));
    QVERIFY(firmware.waitForText("W"));
    // The first arrival is the "W", since connectRig cleared the earlier ones.
    const double written = firmware.arrivals().first().atMs;
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).toString().startsWith(
        QStringLiteral("The machine did not answer the settings write, so the settings were not sent.")));
    const double failedAt = TestFirmware::clockMs();
    // The wait for a "W" is 3000 ms; 50 ms are allowed for the way to the firmware.
    QVERIFY2(failedAt - written >= 2950, qPrintable(QString::number(failedAt - written)));

    // For 7000 ms nothing is written; then the queue is dropped silently.
    controller->setSpeed(5);
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 4, 60000);
    const double resetAt = TestFirmware::clockMs();
    QVERIFY2(resetAt - failedAt >= 6900, qPrintable(QString::number(resetAt - failedAt)));
    QCOMPARE(firmware.received(), QByteArray("W"));
    QVERIFY(!m_rig->notice(QStringLiteral("Command not confirmed")));
    QCOMPARE(finished.count(), 1);
    // A command given after the reset goes out as usual. "S5e" is missing from the bytes compared
    // below, which shows that it was dropped and not just late.
    controller->setSpeed(6);
    QVERIFY(firmware.waitForText("S6e"));
    QCOMPARE(firmware.received(), QByteArray("WS6e"));
}

void TestSerialTransfer::lateAnswerToTheSettingsWriteReleasesNothing()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // The "A" comes after the write was given up: the firmware now waits
    // for a block, and the next command must not become its bytes. It is
    // sent once the give-up is seen, so that a busy machine's late timer
    // cannot let it come first.
    QVERIFY(firmware.order(QStringLiteral("drop W")));
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    controller->sendConfigToHW(defaultAdvanceConfig(1));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Answers sent earlier may be in this list as well, so the test waits for the count to grow
    // instead of looking for any "A".
    const int acknowledgements = firmware.sent().count('A');
    controller->setSpeed(5);
    QVERIFY(firmware.send("A"));
    // Makes sure the late "A" has left the firmware before the state is watched; otherwise the
    // last check could pass without the answer having been sent.
    QVERIFY(QTest::qWaitFor([&] { return firmware.sent().count('A') > acknowledgements; }, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 4, 60000);
    // Neither the block nor "S5e" followed, so the late "A" released nothing, up to and including
    // the reset to state 4.
    QCOMPARE(firmware.received(), QByteArray("W"));
}

void TestSerialTransfer::settingsWriteRefusedWhileAwaitingAcknowledgement()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    // The speed's answer is held back for 800 ms, which leaves time to ask for the settings write
    // while it is owed.
    QVERIFY(m_rig->firmware().order(QStringLiteral("delay S 800")));
    controller->setSpeed(3);
    QVERIFY(m_rig->firmware().waitForText("S3e"));
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    controller->sendConfigToHW(defaultAdvanceConfig(1));
    // The refusal comes within the call itself, so the count is checked without waiting. The
    // caller gets a finished signal even when nothing was sent.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).toString().startsWith(QStringLiteral("The machine is busy.")));

    controller->serialPortDisconnect();
    // The port closes on its own thread, some time after the call returns. Until then the second
    // write could still be refused for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->machine()->port()->isOpen(), 60000);
    finished.clear();
    controller->sendConfigToHW(defaultAdvanceConfig(1));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Not connected to a machine. Connect first."));
}

void TestSerialTransfer::jobRefusedDuringSettingsWrite()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("delay W 800")));
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    controller->sendConfigToHW(defaultAdvanceConfig(1));
    QVERIFY(firmware.waitForText("W"));
    // The firmware is about to wait for the block: a job header now would
    // become part of the settings.
    controller->runProcess(QStringLiteral("Hx0y0s20e"));
    const SerialLinkRig::Notice *refused = m_rig->notice(QStringLiteral("Settings being saved"));
    QVERIFY(refused);
    QCOMPARE(refused->severity, 2);
    // No progress, not even the 0 that begins a job, so the refusal came before the transfer was
    // set up.
    QVERIFY(m_rig->progress().isEmpty());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    // The write goes on as if the job had never been asked for: the block follows the "W" directly
    // and the "V" follows the block.
    const QByteArray written = "W" + defaultAdvanceConfig(1).toFirmwareBlock().toByteArray() + "V";
    QVERIFY(firmware.waitForReceived(written.size()));
    QCOMPARE(firmware.received(), written);
}

void TestSerialTransfer::refusedReadLeavesRepliesAlone()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("job progress 100 10")));
    QSignalSpy data(controller, &MachineController::configDataReceived);
    // Only the first occupied signal asks for the settings, from within the handler, so the read
    // arrives at the very moment the job takes the machine.
    bool asked = false;
    connect(controller, &MachineController::occupiedChanged, this, [&](bool occupied) {
        if (occupied && !asked) {
            asked = true;
            controller->sendReadConfigCommand(); // refused: a job runs
        }
    });
    // Qt Test fails the test if an ignored message never comes, so this also checks that the line
    // was passed on as text and not swallowed as the start of a settings block.
    QTest::ignoreMessage(QtDebugMsg, "Machine says: motor idle");
    controller->runProcess(QStringLiteral("Hx0y0s20e"));
    QTRY_VERIFY_WITH_TIMEOUT(asked, 60000);
    QVERIFY(firmware.send("motor idle\n"));
    // Twelve values: 0 and 100 for the sending, then ten reports from 10 to 100.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->progress().size(), 12, 60000);
    QVERIFY(m_rig->notice(QStringLiteral("Machine busy")));
    QCOMPARE(m_rig->progress(), (QList<int>{0, 100} + progressSteps(10, 100, 10)));
    QVERIFY(controller->busyReason().isEmpty());
    QCOMPARE(data.count(), 0);
    QVERIFY(!firmware.received().contains('V'));
}

void TestSerialTransfer::readAnsweredWithoutBlock()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // Keeps the firmware from answering the "V" itself, so the test can send a reply of its own
    // making.
    QVERIFY(firmware.order(QStringLiteral("vreply none")));
    QSignalSpy data(controller, &MachineController::configDataReceived);
    controller->sendReadConfigCommand();
    QVERIFY(firmware.waitForText("V"));
    QTest::ignoreMessage(QtDebugMsg, "Machine says: motor idle");
    // The "A" alone, and in the same write a line that begins with "m".
    QVERIFY(firmware.send("Amotor idle\n" + progressReply(10)));
    // Sends each report only after the one before has been counted: before 20 goes out, the list
    // must hold 20 / 10 - 1 = 1 value. This keeps the replies apart, whereas the first one came
    // together with the "A" and the text line.
    for (int percent = 20; percent <= 100; percent += 10) {
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->progress().size(), percent / 10 - 1, 60000);
        QVERIFY(firmware.send(progressReply(percent)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->progress(), progressSteps(10, 100, 10), 60000);
    QCOMPARE(data.count(), 0);
    QVERIFY(controller->busyReason().isEmpty());
    // A read that brings no block ends quietly; the user gets no notice, and the link is free
    // again.
    QVERIFY(m_rig->notices().isEmpty());
}

void TestSerialTransfer::unfinishedJobDuringSettingsWrite()
{
    QVERIFY(connectRig());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // Holds back the "A" that follows the block, so the "U" can arrive between the two.
    QVERIFY(firmware.order(QStringLiteral("delay block 600")));
    QSignalSpy finished(controller, &MachineController::configWriteFinished);
    QSignalSpy data(controller, &MachineController::configDataReceived);
    controller->sendConfigToHW(defaultAdvanceConfig(1));
    // The "W" and the whole block are in, so only the block's "A" is outstanding when the
    // unfinished job is reported.
    QVERIFY(firmware.waitForReceived(1 + FirmwareSettingsBlock::size));
    QVERIFY(firmware.send("U"));
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Unfinished job on the machine")));
    // The block's "A" finds the machine busy: the "V" is refused, and the
    // write ends at once with the sentence of an unanswered "V".
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), vUnanswered);
    QCOMPARE(controller->busyReason(), MachineController::unfinishedJobReason());

    QTest::ignoreMessage(QtDebugMsg, "Machine says: motor idle");
    // The refused read must not stay pending: the text line and the progress report, sent in one
    // piece, are each handled as usual and not collected as settings.
    QVERIFY(firmware.send("motor idle\n" + progressReply(10)));
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->progress(), QList<int>{10}, 60000);
    QCOMPARE(data.count(), 0);
    QCOMPARE(firmware.receivedUpToNow(), 1 + FirmwareSettingsBlock::size); // no "V"
    QCOMPARE(finished.count(), 1);
}

INKVANE_TEST_MAIN(TestSerialTransfer)
#include "tst_serialtransfer.moc"
