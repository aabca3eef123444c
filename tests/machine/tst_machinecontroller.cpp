/*
 * Drives a MachineController over a serial link against a scripted firmware and checks the bytes
 * it writes, the signals it emits and the notices it raises. A test tells the firmware how to
 * behave with order(), injects replies with send(), and then waits, since the two sides run
 * independently. Bytes of the handshake are kept apart from those under test by an offset from
 * receivedUpToNow() or by clearReceived(). The rig is rebuilt for every test and data row, so a
 * latched fault or a running job ends with the row that caused it.
 */
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/MachineController.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QSignalSpy>
#include <QThread>

#include <functional>

using ControllerCall = std::function<void(MachineController *)>;
// QTest::addColumn() and QFETCH pass values through QVariant, which needs the function type
// registered as a metatype.
Q_DECLARE_METATYPE(ControllerCall)

namespace {

// No head signal, headMayHaveMoved(false), headMayHaveMoved(true).
enum HeadSignal { NoHeadSignal = -1, HeadMoved = 0, HeadReturns = 1 };

// The percentage is padded to three digits: 40 becomes "p040e" and 100 becomes "p100e". Values
// above 999 would give a longer reply.
QByteArray progressReply(int percent)
{
    return "p" + QByteArray::number(percent).rightJustified(3, '0') + "e";
}

} // namespace

class TestMachineController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandForms_data();
    void commandForms();
    void commandsWaitForTheAcknowledgement();
    void busyMachineRefusesAllButDisconnect();
    void unconfirmedCommandDropsTheQueue();
    void replies_data();
    void replies();
    void disconnectWaitsForItsOwnAnswer();
    void limitFault_data();
    void limitFault();
    void restartHandshakesAgain();
    void unfinishedJobBlocksCommands();
    void progressDuringHandshake_data();
    void progressDuringHandshake();

private:
    // Exists only between init() and cleanup(). The _data functions run before init(), so they
    // must not touch it.
    std::unique_ptr<SerialLinkRig> m_rig;
};

// German writes a decimal comma. If a command were formatted with the default locale, a move of
// 1.5 would go out as "X1,50" and fail the rows in commandForms_data().
void TestMachineController::initTestCase()
{
    // Commands must not follow the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestMachineController::init()
{
    // start() does not connect the controller. Tests do that with connectLink(), or by hand where
    // the handshake itself is under test.
    m_rig = std::make_unique<SerialLinkRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
}

// Qt Test calls this after a failed test too, so the next one does not inherit an open port.
void TestMachineController::cleanup()
{
    m_rig.reset();
}

void TestMachineController::commandForms_data()
{
    // Each value streamed into a row must have exactly the type of its column. That is why the
    // lambdas are wrapped in ControllerCall and the enumerators are cast to int.
    QTest::addColumn<ControllerCall>("call");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("headSignal");

    QTest::newRow("home") << ControllerCall([](MachineController *c) { c->goHome(); }) << QByteArray("H") << int(HeadMoved);
    QTest::newRow("speed") << ControllerCall([](MachineController *c) { c->setSpeed(20); }) << QByteArray("S20e")
                           << int(NoHeadSignal);
    // The power is converted before it is written: 55 goes out as 7, unlike the speed above, which
    // is sent as given.
    QTest::newRow("laser power") << ControllerCall([](MachineController *c) { c->setLaserPower(55); })
                                 << QByteArray("L7e") << int(NoHeadSignal);
    QTest::newRow("rotary on") << ControllerCall([](MachineController *c) { c->setRotaryEnabled(true); })
                               << QByteArray("R1e") << int(HeadMoved);
    QTest::newRow("rotary off") << ControllerCall([](MachineController *c) { c->setRotaryEnabled(false); })
                                << QByteArray("R0e") << int(HeadMoved);
    // Upper-case letters mark the relative move. Coordinates carry two decimals even where fewer
    // were given, so 1.5 becomes 1.50, while the speed stays a whole number.
    QTest::newRow("relative move")
        << ControllerCall([](MachineController *c) { c->moveXY(QPointF(1.5, -2.25), 30); })
        << QByteArray("X1.50Y-2.25S30e") << int(HeadMoved);
    // The same fields in lower case make the move absolute. 20.126 is rounded, not cut, to 20.13.
    QTest::newRow("absolute move")
        << ControllerCall([](MachineController *c) { c->moveAbsXY(QPointF(10, 20.126), 100); })
        << QByteArray("x10.00y20.13s100e") << int(HeadMoved);
    QTest::newRow("Z move") << ControllerCall([](MachineController *c) { c->moveZ(-1.5); }) << QByteArray("Z-1.50e")
                            << int(HeadMoved);
    QTest::newRow("state button 3") << ControllerCall([](MachineController *c) { c->sendStateButton(3); })
                                    << QByteArray("3") << int(NoHeadSignal);
    // Buttons go out as a bare digit without a closing "e". This one also announces a head
    // movement, which button 3 does not.
    QTest::newRow("state button 7") << ControllerCall([](MachineController *c) { c->sendStateButton(7); })
                                    << QByteArray("7") << int(HeadMoved);
    // The last two arguments change places on the wire: 100 is written first, behind "s", and 15
    // last, behind "l". This is the one row whose head signal carries true.
    QTest::newRow("frame") << ControllerCall([](MachineController *c) { c->boxProcess(QRectF(10, 20, 30, 40), 15, 100); })
                           << QByteArray("B10.00y20.00w30.00h40.00s100.00l15.00e") << int(HeadReturns);
    QTest::newRow("position") << ControllerCall([](MachineController *c) { c->requestPosition(); }) << QByteArray("@")
                              << int(NoHeadSignal);
    // QVERIFY returns from the lambda alone. A refusal is still recorded as a failure, but
    // commandForms() runs on.
    QTest::newRow("jog speed modes on") << ControllerCall([](MachineController *c) { QVERIFY(c->setJogSpeedModes(true)); })
                                        << QByteArray("J") << int(HeadMoved);
}

void TestMachineController::commandForms()
{
    QFETCH(ControllerCall, call);
    QFETCH(QByteArray, written);
    QFETCH(int, headSignal);

    QVERIFY2(m_rig->connectLink(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    const int from = m_rig->firmware().receivedUpToNow();
    QSignalSpy head(controller, &MachineController::headMayHaveMoved);
    call(controller);
    QVERIFY(m_rig->firmware().waitForReceived(from + written.size()));
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 4, 30000); // its "A" came
    // Compares everything written since the offset, so bytes sent in addition to the expected
    // command fail the row as well.
    QCOMPARE(m_rig->firmware().received().mid(from), written);
    if (headSignal == NoHeadSignal) {
        QCOMPARE(head.count(), 0);
    } else {
        // The count guards against a second signal; the argument then tells a frame, after which
        // the head returns, from a plain movement.
        QCOMPARE(head.count(), 1);
        QCOMPARE(head.first().at(0).toBool(), headSignal == HeadReturns);
    }
}

void TestMachineController::commandsWaitForTheAcknowledgement()
{
    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // Holds back the "A" for the speed command by 700 ms. The check at the end asks for a gap of
    // 650 ms, which leaves 50 ms for timing differences.
    QVERIFY(firmware.order(QStringLiteral("delay S 700")));
    // The handshake's bytes must go first, as arrivalTimes() is expected to find exactly one "S"
    // and one "H".
    firmware.clearReceived();

    controller->setSpeed(10);
    controller->goHome();
    QVERIFY(firmware.waitForText("S10eH"));
    const QList<double> speed = firmware.arrivalTimes('S');
    const QList<double> home = firmware.arrivalTimes('H');
    QCOMPARE(speed.size(), 1);
    QCOMPARE(home.size(), 1);
    // "H" waited in the queue until the late "A" of the speed command.
    QVERIFY2(home.first() - speed.first() >= 650, qPrintable(QString::number(home.first() - speed.first())));
}

void TestMachineController::busyMachineRefusesAllButDisconnect()
{
    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("job none"))); // a long job: no end reported
    QSignalSpy occupied(controller, &MachineController::occupiedChanged);
    controller->runProcess(QStringLiteral("Hx0y0s20e"));
    QTRY_COMPARE_WITH_TIMEOUT(occupied.count(), 1, 60000);
    QCOMPARE(controller->busyReason(), MachineController::runningJobReason());
    // Waits until the job's own command is acknowledged, so that none of its bytes land behind the
    // offset taken next.
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 4, 60000);

    const int written = firmware.receivedUpToNow();
    const int noticesBefore = m_rig->noticeCount();
    QSignalSpy errors(controller, &MachineController::errorOccurred);
    controller->setSpeed(20);
    // No waiting here: the refusal must raise its notice before setSpeed() returns. The start
    // index keeps older notices from matching.
    const SerialLinkRig::Notice *busy = m_rig->notice(QStringLiteral("Machine busy"), noticesBefore);
    QVERIFY(busy);
    QCOMPARE(busy->severity, 2);
    QCOMPARE(busy->message, MachineController::runningJobReason());
    QCOMPARE(errors.count(), 1);

    controller->serialPortDisconnect();
    QVERIFY(firmware.waitForReceived(written + 1));
    // That "#" is all there is since the offset also proves that the refused speed command was not
    // written.
    QCOMPARE(firmware.received().mid(written), QByteArray("#"));
    // As these tests use it, linkState() is 0 when disconnected, 1 during the handshake and 2 when
    // connected.
    QCOMPARE(controller->linkState(), 0);
    QVERIFY(controller->busyReason().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 1, 30000); // closed after the "#"'s "A"
}

void TestMachineController::unconfirmedCommandDropsTheQueue()
{
    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // The firmware reads the move but does not acknowledge it, which leaves the two later commands
    // stuck in the queue.
    QVERIFY(firmware.order(QStringLiteral("drop X")));
    firmware.clearReceived();

    // The large values make a command of 27 characters, longer than the notice will quote.
    controller->moveXY(QPointF(-12345.67, -12345.67), 10000);
    controller->setSpeed(20);
    controller->goHome();
    QVERIFY(firmware.waitForText("X-12345.67Y-12345.67S10000e"));
    // The record was cleared above, so the first arrival is the start of the move. The time limit
    // is measured from here.
    const double written = firmware.arrivals().first().atMs;
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Command not confirmed"), 0, 60000));
    const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Command not confirmed"));
    QCOMPARE(notice->severity, 2);
    // The quoted command is cut to 24 characters: the two coordinates take 20, and "S100" is what
    // remains of "S10000e".
    QVERIFY2(notice->message.contains(QStringLiteral("'X-12345.67Y-12345.67S100'")), qPrintable(notice->message));
    // Together with the next check this places the notice about ten seconds after the command,
    // with 100 ms of slack below and three seconds above for a busy machine.
    QVERIFY2(notice->atMs - written >= 9900, qPrintable(QString::number(notice->atMs - written)));
    QVERIFY2(notice->atMs - written < 13000, qPrintable(QString::number(notice->atMs - written)));

    // The link stays, the queued commands are gone, and the next one goes out.
    QCOMPARE(controller->linkState(), 2);
    controller->requestPosition();
    // Creating the spy after the request is in time, because the answer is handled only once
    // wait() runs the event loop.
    QSignalSpy position(controller, &MachineController::getXYposistion);
    QVERIFY(position.wait(60000));
    // The firmware's own record of what it read can come after its answer.
    const QByteArray expected("X-12345.67Y-12345.67S10000e@");
    QVERIFY(firmware.waitForReceived(expected.size()));
    // An exact match: neither "S20e" nor "H" may appear between the move and the "@", which shows
    // that the queue was emptied and not merely delayed.
    QCOMPARE(firmware.received(), expected);
}

void TestMachineController::replies_data()
{
    // The signal column holds a name that replies() maps to a connection. An unknown name falls
    // through to btnStateChanged, so the spelling here must match the one tested there.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("head position") << QByteArray("X12.5Y-3e") << "getXYposistion" << QStringList{"12.5", "-3"};
    // Spaces inside the reply are handed on untouched; whoever receives the two texts has to cope
    // with them.
    QTest::newRow("head position with spaces") << QByteArray("X 12.5 Y -3 e") << "getXYposistion"
                                               << QStringList{" 12.5 ", " -3 "};
    QTest::newRow("start of last job") << QByteArray("x1.5y2e") << "lastRunPosition" << QStringList{"1.5", "2"};
    // The tokenizer admits the y in either case after either x.
    QTest::newRow("head position with a lower-case y") << QByteArray("X12y3e") << "getXYposistion"
                                                       << QStringList{"12", "3"};
    QTest::newRow("start of last job with an upper-case Y") << QByteArray("x4Y5e") << "lastRunPosition"
                                                            << QStringList{"4", "5"};
    // An empty argument list means that the named signal must not be emitted at all.
    QTest::newRow("start of last job is no head position") << QByteArray("x4Y5e") << "getXYposistion"
                                                           << QStringList{};
    // State flags are passed on as one text, including the closing "e", and not taken apart like
    // the positions.
    QTest::newRow("state flags") << QByteArray("b1a0e1z0e") << "btnStateChanged" << QStringList{"b1a0e1z0e"};
    // The word "split" is an instruction to replies() and is not sent. The flags then arrive in
    // single bytes and must still come out as one signal.
    QTest::newRow("flags split byte by byte") << QByteArray("split b0a1e0z1e") << "btnStateChanged"
                                              << QStringList{"b0a1e0z1e"};
}

void TestMachineController::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, signal);
    QFETCH(QStringList, arguments);

    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    QList<QStringList> seen;
    auto record = [&seen](const QString &a, const QString &b = QString()) {
        QStringList args{a};
        // A null second text means that the signal had one argument. An empty but non-null text
        // would still be recorded, so a position with a missing value would not pass unnoticed.
        if (!b.isNull())
            args << b;
        seen.append(args);
    };
    if (signal == QLatin1String("getXYposistion"))
        connect(controller, &MachineController::getXYposistion, this, record);
    else if (signal == QLatin1String("lastRunPosition"))
        connect(controller, &MachineController::lastRunPosition, this, record);
    else
        connect(controller, &MachineController::btnStateChanged, this, [&record](const QString &s) { record(s); });

    // Replies arriving while a write waits are read there; the read notice
    // that then finds nothing must not count as a lost link.
    QSignalSpy states(controller, &MachineController::linkStateChanged);
    if (reply.startsWith("split ")) {
        QVERIFY(m_rig->firmware().order(QStringLiteral("split on")));
        // Drops the six characters of the "split " prefix, leaving the bare reply.
        reply = reply.mid(6);
    }
    QVERIFY(m_rig->firmware().send(reply));
    // The "A" of a command written after the reply shows that it was handled.
    const int from = m_rig->firmware().receivedUpToNow();
    controller->setSpeed(6);
    QVERIFY(m_rig->firmware().waitForText("S6e", from));
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 4, 60000);
    // The acknowledgement came after the reply, so the reply has been handled by now and an empty
    // list is final.
    if (arguments.isEmpty())
        QCOMPARE(seen.size(), 0);
    else
        QTRY_COMPARE_WITH_TIMEOUT(seen, QList<QStringList>{arguments}, 60000);
    // Reading the reply must not have changed the link state on the way.
    QCOMPARE(states.count(), 0);
}

void TestMachineController::disconnectWaitsForItsOwnAnswer()
{
    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    const int from = firmware.receivedUpToNow();
    controller->setSpeed(6);
    // The speed's "A" reaches the port's own thread while this thread handles
    // nothing, so that it is taken up only after the disconnect queued its "#".
    HV_QSerialPort *port = controller->machine()->port();
    QElapsedTimer clock;
    clock.start();
    // Sleeps on purpose instead of running the event loop, which would let the controller take up
    // the "A" before the disconnect. The clock ends the loop if no answer comes.
    while (port->receivedEmpty() && clock.elapsed() < 30000)
        QThread::msleep(5);
    QVERIFY(!port->receivedEmpty());
    controller->serialPortDisconnect();
    // If the speed's "A" were taken as the answer to "#", the port could close too early. The "#"
    // must reach the firmware first, and only then is the port expected to close.
    QVERIFY(firmware.waitForText("#", from));
    QTRY_VERIFY_WITH_TIMEOUT(!controller->machine()->port()->isOpen(), 60000);
    QCOMPARE(controller->linkState(), 0);
}

void TestMachineController::limitFault_data()
{
    QTest::addColumn<QByteArray>("before"); // sent ahead of the fault
    QTest::addColumn<bool>("duringJob");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("title");

    QTest::newRow("no job") << QByteArray() << false << 2 << "Machine reported a limit fault";
    // The length is given because the noise contains zero bytes, at which a plain C string would
    // end. Noise ahead of the fault changes the title but not the severity.
    QTest::newRow("with line noise") << QByteArray("\x00\x00\xff\x80\x00", 5) << false << 2 << "Machine switched off?";
    QTest::newRow("during a job") << QByteArray() << true << 4 << "Machine hit its limit";
}

void TestMachineController::limitFault()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, duringJob);
    QFETCH(int, severity);
    QFETCH(QString, title);

    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    if (duringJob) {
        // The job reports no end, so it is certain to be still running when the fault arrives.
        QVERIFY(firmware.order(QStringLiteral("job none")));
        controller->runProcess(QStringLiteral("Hx0y0s20e"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->busyReason(), MachineController::runningJobReason(), 60000);
    }
    QSignalSpy range(controller, &MachineController::rangeExceeded);
    const int from = m_rig->noticeCount();
    if (!before.isEmpty())
        QVERIFY(firmware.send(before));
    // Taken before sending, so the delay measured below can only come out too long, not too short.
    const double sent = TestFirmware::clockMs();
    QVERIFY(firmware.send("ff"));
    QTRY_COMPARE_WITH_TIMEOUT(range.count(), 1, 60000);
    // The gate closes together with rangeExceeded, well before the notice appears.
    QCOMPARE(controller->busyReason(), MachineController::limitFaultReason());
    QVERIFY(m_rig->waitForNotice(title, from));
    const SerialLinkRig::Notice *notice = m_rig->notice(title, from);
    QCOMPARE(notice->severity, severity);
    // The notice is held back: it may not appear within 1450 ms of the fault, although the signal
    // is emitted earlier.
    QVERIFY2(notice->atMs - sent >= 1450, qPrintable(QString::number(notice->atMs - sent)));
    QCOMPARE(range.count(), 1); // the second "f" while latched did nothing

    // Nothing passes the gate until the machine is connected again.
    controller->goHome();
    QVERIFY(m_rig->notice(QStringLiteral("Machine busy"), from));
}

void TestMachineController::restartHandshakesAgain()
{
    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // A progress reply is enough to mark the machine as busy, even though this controller did not
    // start a job.
    QVERIFY(firmware.send(progressReply(40)));
    QTRY_COMPARE_WITH_TIMEOUT(controller->busyReason(), MachineController::runningJobReason(), 60000);

    // Cleared before the restart, so that the first arrival afterwards can be taken as the new
    // handshake.
    firmware.clearReceived();
    const int from = m_rig->noticeCount();
    QSignalSpy head(controller, &MachineController::headMayHaveMoved);
    QVERIFY(firmware.order(QStringLiteral("restart")));
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Machine restarted"), from));
    const double restarted = m_rig->notice(QStringLiteral("Machine restarted"), from)->atMs;
    QVERIFY(controller->busyReason().isEmpty());
    // State 16 lasts from the restart until the new handshake; state 4 returns once the machine
    // has answered it.
    QCOMPARE(controller->machine()->state(), 16);
    QVERIFY(!head.isEmpty());

    QVERIFY(firmware.waitForText("*", 0, 60000));
    const double handshake = firmware.arrivals().first().atMs;
    // The controller gives the machine time to start: the "*" may not follow the notice sooner
    // than 3.9 s.
    QVERIFY2(handshake - restarted >= 3900, qPrintable(QString::number(handshake - restarted)));
    QTRY_COMPARE_WITH_TIMEOUT(controller->machine()->state(), 4, 60000);
    QCOMPARE(controller->linkState(), 2);
}

void TestMachineController::unfinishedJobBlocksCommands()
{
    QVERIFY(m_rig->connectLink());
    MachineController *controller = m_rig->controller();
    QSignalSpy occupied(controller, &MachineController::occupiedChanged);
    QVERIFY(m_rig->firmware().send("U"));
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Unfinished job on the machine")));
    const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Unfinished job on the machine"));
    QCOMPARE(notice->severity, 4);
    QCOMPARE(notice->message, MachineController::unfinishedJobReason());
    QCOMPARE(occupied.count(), 1);
    QCOMPARE(occupied.first().at(0).toBool(), true);
    // This call reports a refusal through its return value, whereas runProcess() below shows it by
    // a notice alone.
    QVERIFY(!controller->setJogSpeedModes(true));
    controller->runProcess(QStringLiteral("H"));
    // The refusal notice is raised within the call, so it is already the last one in the list.
    QCOMPARE(m_rig->notices().last().title, QStringLiteral("Machine busy"));
    QCOMPARE(m_rig->notices().last().message, MachineController::unfinishedJobReason());
}

void TestMachineController::progressDuringHandshake_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("busy");

    // Any progress short of the end leaves the machine busy after connecting.
    QTest::newRow("running") << 50 << "Connected - the machine is running a job" << true;
    // 100 percent means that the job is over, so the link comes up idle. The port name is not
    // known while the rows are built, hence the placeholder.
    QTest::newRow("just finished") << 100 << "Connected on %1" << false;
}

void TestMachineController::progressDuringHandshake()
{
    QFETCH(int, percent);
    QFETCH(QString, summary);
    QFETCH(bool, busy);

    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    // The firmware leaves the "*" unanswered, so the handshake stays open until the progress reply
    // arrives.
    QVERIFY(firmware.order(QStringLiteral("silent on")));
    QSignalSpy connected(controller, &MachineController::machineConnectedSignal);
    controller->serialPortConnect(firmware.portName());
    QVERIFY(firmware.waitForText("*"));
    QCOMPARE(controller->linkState(), 1);

    QVERIFY(firmware.send(progressReply(percent)));
    QTRY_COMPARE_WITH_TIMEOUT(controller->linkState(), 2, 60000);
    // arg() is called only for a text with a placeholder, because QString warns about an argument
    // that has no place to go.
    QCOMPARE(controller->linkSummary(), summary.contains(QLatin1String("%1")) ? summary.arg(firmware.portName()) : summary);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.first().at(0).toInt(), 1);
    QCOMPARE(controller->isConnected(), true);
    QCOMPARE(controller->busyReason().isEmpty(), !busy);
    // The reply does two jobs: it completes the handshake and is still reported as progress, once.
    QCOMPARE(m_rig->progress(), QList<int>{percent});

    // The handshake is over: no more "*", and an idle machine takes commands.
    QVERIFY(firmware.order(QStringLiteral("silent off")));
    const int from = firmware.receivedUpToNow();
    controller->setSpeed(9);
    if (busy) {
        QCOMPARE(m_rig->notices().last().title, QStringLiteral("Machine busy"));
    } else {
        QVERIFY(firmware.waitForText("S9e", from));
        // An exact match from the offset, so a repeated "*" would show up here.
        QCOMPARE(firmware.received().mid(from), QByteArray("S9e"));
    }
}

INKVANE_TEST_MAIN(TestMachineController)
#include "tst_machinecontroller.moc"
