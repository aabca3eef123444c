/*
 * Runs a real MachineController against a simulated firmware on a pseudo terminal and checks the
 * life of the link: handshake, refusal, loss, reconnect, cancel and destruction. SerialLinkRig
 * holds the controller, the firmware and a log of notices, and is rebuilt for each test. Two
 * things live outside the rig: the session marker file, and the environment variable that declares
 * the test ports. The executable also has a second role: started with a special argument, it acts
 * as another window of the program and reports its notices on standard output.
 */
#include "common/PseudoTerminal.h"
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/MachineController.h"
#include "machine/SerialPortScan.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The path is worked out at each call, since it depends on the test mode that main switches on
// first. The child process goes through the same main and so arrives at the same file.
QString sessionMarkerPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/session.marker");
}

// A missing marker and an empty one both come back as an empty array, so the tests that need the
// file to be absent ask QFile::exists instead.
QByteArray readMarker()
{
    QFile file(sessionMarkerPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Declares a further test port for as long as it lives.
class ExtraTestPort
{
public:
    ExtraTestPort(const PseudoTerminal &terminal, const QString &vidPid)
        : m_entry(terminal.testPortEntry(vidPid))
    {
        QByteArray ports = qgetenv("INKVANE_TEST_SERIAL_PORTS");
        // The separator is added only when something is already declared: "A" becomes "A;B", while
        // an empty variable becomes just "B".
        qputenv("INKVANE_TEST_SERIAL_PORTS", ports + (ports.isEmpty() ? "" : ";") + m_entry.toLocal8Bit());
    }
    ~ExtraTestPort()
    {
        // The variable is read afresh instead of being restored from a saved copy, so changes made
        // to the other entries in the meantime survive.
        QStringList entries = QString::fromLocal8Bit(qgetenv("INKVANE_TEST_SERIAL_PORTS")).split(QLatin1Char(';'));
        entries.removeAll(m_entry);
        qputenv("INKVANE_TEST_SERIAL_PORTS", entries.join(QLatin1Char(';')).toLocal8Bit());
    }

private:
    QString m_entry;
};

// Run as a child of the test, as a second window of the program is: a
// controller of its own connects to the port, reports each notice's title on
// a line, and is destroyed.
int secondWindow(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        // The inner block destroys the controller before the flush below, so notices raised during
        // its destruction are printed too. No event loop is started here: the output holds what is
        // reported while the calls themselves run.
        MachineController controller;
        QObject::connect(&controller, &MachineController::notification,
                         [](int, const QString &title, const QString &) {
                             std::fputs(qPrintable(title + QLatin1Char('\n')), stdout);
                         });
        controller.serialPortConnect(QString::fromLocal8Bit(argv[2]));
    }
    std::fflush(stdout);
    return 0;
}

// Hands the port's read notifier a readiness notice while no byte waits, as
// the event loop does when a read elsewhere on the port's thread took the
// bytes after the poll: the port's read then fails with EAGAIN. True when a
// read notifier was there to take it.
bool sendStaleReadNotice(HV_QSerialPort *port)
{
    bool sent = false;
    // The notifiers belong to the port's thread, so the event has to be sent there. The blocking
    // call returns only after the function has run, which makes it valid to capture locals by
    // reference and to read the flag afterwards. It would deadlock if the port lived in the
    // calling thread.
    QMetaObject::invokeMethod(
        port,
        [&] {
            for (QSocketNotifier *notifier : port->findChildren<QSocketNotifier *>()) {
                if (notifier->type() != QSocketNotifier::Read || !notifier->isEnabled())
                    continue;
                // sendEvent delivers at once and does not take ownership, so the event can live on
                // the stack.
                QEvent notice(QEvent::SockAct);
                QCoreApplication::sendEvent(notifier, &notice);
                sent = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return sent;
}

// Reads the terminal on a thread of its own for as long as it lives, taking
// whatever it finds, as another program that opened the port does.
class SecondReader
{
public:
    // O_NONBLOCK lets each read return even when no bytes wait, so the loop gets to look at the
    // stop flag. O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    explicit SecondReader(const QString &path)
        : m_fd(::open(qPrintable(path), O_RDONLY | O_NONBLOCK | O_NOCTTY))
    {
        // Without a descriptor no thread is started, and isOpen tells the test so. The thread
        // begins in the constructor's body, when the stop flag it reads has been initialised.
        if (m_fd >= 0)
            m_thread = std::thread([this] {
                char bytes[64];
                while (!m_stop.load())
                    (void)::read(m_fd, bytes, sizeof bytes);
            });
    }
    ~SecondReader()
    {
        // The order matters: stop, join, then close. Closing first would let the thread read from
        // a descriptor number that might already belong to another file.
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The thread holds a pointer to this object and the destructor closes the descriptor, so a
    // copy would break both.
    SecondReader(const SecondReader &) = delete;
    SecondReader &operator=(const SecondReader &) = delete;
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Each test function, and each row of a data-driven one, runs between init and cleanup with a rig
// of its own. A test starts the rig itself, because some need a serial number or a marker file in
// place first.
class TestSerialConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handshakeRetriesThenWaits();
    void portHeldElsewhereIsRefused();
    void sessionMarkerFollowsTheConnection();
    void markerLeftByACrashIsReported();
    void secondWindowLeavesTheFirstOnesMarker();
    void replugUnderANewNameReconnects();
    void failedReconnectOffersTheOtherCable();
    void portErrorAfterLimitFault_data();
    void portErrorAfterLimitFault();
    void cancelStopsConnectingAndReconnecting();
    void destroyingTheControllerDisconnects();
    void transientErrorKeepsTheLink_data();
    void transientErrorKeepsTheLink();

private:
    std::unique_ptr<SerialLinkRig> m_rig;
};

void TestSerialConnection::init()
{
    // A marker left over from an earlier test would make the first connection report a crashed
    // session, so it goes before the rig exists.
    QFile::remove(sessionMarkerPath());
    m_rig = std::make_unique<SerialLinkRig>();
}

void TestSerialConnection::cleanup()
{
    // The rig is torn down here rather than at the end of each test, as a failed check returns
    // from the test function early.
    m_rig.reset();
}

void TestSerialConnection::handshakeRetriesThenWaits()
{
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(firmware.order(QStringLiteral("silent on")));

    controller->serialPortConnect(firmware.portName());
    // The tests compare the link state as a number: 0 is not connected, 1 connecting or
    // reconnecting, 2 connected, 3 ended by a loss, a fault or a failed reconnect.
    QCOMPARE(controller->linkState(), 1);
    QCOMPARE(controller->linkSummary(), QStringLiteral("Connecting to %1...").arg(firmware.portName()));
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Machine not answering yet"), 0, 120000));

    const QList<double> handshakes = firmware.arrivalTimes('*');
    // Milliseconds since the first "*". The gaps between tries are 600, 1000, 1500, 2000 and 3000,
    // which add up to 600, 1600, 3100, 5100 and 8100.
    const QList<double> expected{0, 600, 1600, 3100, 5100, 8100};
    QCOMPARE(handshakes.size(), expected.size());
    for (int i = 1; i < expected.size(); ++i) {
        const double at = handshakes.at(i) - handshakes.first();
        // A try may come 50 ms early or 2000 ms late, so that a busy computer does not fail the
        // test. The sixth passes between 8050 and 10100 ms.
        QVERIFY2(at >= expected.at(i) - 50 && at <= expected.at(i) + 2000,
                 qPrintable(QStringLiteral("'*' %1 at %2 ms").arg(i + 1).arg(at)));
    }
    const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Machine not answering yet"));
    QCOMPARE(notice->severity, 2);
    const double givenUp = notice->atMs - handshakes.first();
    // The controller keeps listening after the last try: with that try due at 8100 ms, the notice
    // may come no sooner than 3950 ms later.
    QVERIFY2(givenUp >= 12050 && givenUp <= 15000, qPrintable(QString::number(givenUp)));
    QCOMPARE(controller->linkState(), 1);
    QCOMPARE(controller->linkSummary(), QStringLiteral("No answer yet from the machine on %1").arg(firmware.portName()));
    QCOMPARE(controller->linkDetail(), notice->message);
    QVERIFY(notice->message.contains(QStringLiteral("has not answered after 6 tries")));

    QStringList waiting;
    for (const auto &state : m_rig->linkStates()) {
        // The first try shows "Connecting to ..." instead, so the six tries leave five of these
        // texts, numbered from 2.
        if (state.second.startsWith(QStringLiteral("Waiting")))
            waiting << state.second;
    }
    QCOMPARE(waiting, (QStringList{"Waiting for the machine (try 2 of 6)...", "Waiting for the machine (try 3 of 6)...",
                                   "Waiting for the machine (try 4 of 6)...", "Waiting for the machine (try 5 of 6)...",
                                   "Waiting for the machine (try 6 of 6)..."}));

    // A late answer still connects.
    QSignalSpy connected(controller, &MachineController::machineConnectedSignal);
    // The firmware is still silent, so the answer is sent by hand. It is accepted because giving
    // up on the tries leaves the port open and the link state at 1.
    QVERIFY(firmware.send("A"));
    QTRY_COMPARE_WITH_TIMEOUT(controller->linkState(), 2, 60000);
    QCOMPARE(controller->linkSummary(), QStringLiteral("Connected on %1").arg(firmware.portName()));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(m_rig->notices().last().title, QStringLiteral("Connected"));
    QCOMPARE(m_rig->notices().last().severity, 1);
    // Still six: the late answer completes the connection without another "*".
    QCOMPARE(firmware.arrivalTimes('*').size(), 6);
}

void TestSerialConnection::portHeldElsewhereIsRefused()
{
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    {
        // The lock file stands for another holder of the port. It is released at the end of this
        // block, which the successful connection below relies on.
        QLockFile other(SerialPortScan::lockFilePath(firmware.portName()));
        QVERIFY(other.tryLock(0));
        controller->serialPortConnect(firmware.portName());
        // There is no waiting here: the refusal is reported before serialPortConnect returns.
        const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Port in use"));
        QVERIFY(notice);
        QCOMPARE(notice->severity, 3);
        QCOMPARE(notice->message, QStringLiteral("%1 is already in use by another Inkvane window or program. Close it "
                                                 "first, then connect again.")
                                      .arg(firmware.portName()));
        QVERIFY(!controller->machine()->port()->isOpen());
        QCOMPARE(controller->linkState(), 0);
    }
    // Once the other holder lets go, the first byte the machine ever sees is
    // this connection's "*".
    QVERIFY(m_rig->connectLink());
    QCOMPARE(firmware.received(), QByteArray("*"));
}

void TestSerialConnection::sessionMarkerFollowsTheConnection()
{
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    QVERIFY(!QFile::exists(sessionMarkerPath()));

    QVERIFY(m_rig->connectLink());
    // The marker holds the process id as decimal text, which lets a test tell its own marker from
    // another process's.
    QCOMPARE(readMarker(), QByteArray::number(QCoreApplication::applicationPid()));

    controller->serialPortDisconnect();
    QVERIFY(!QFile::exists(sessionMarkerPath()));
    // The marker goes at once, but the port closes a little later. The next connection has to wait
    // for that.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->machine()->port()->isOpen(), 60000);

    QVERIFY(m_rig->connectLink());
    QVERIFY(QFile::exists(sessionMarkerPath()));
    const int from = m_rig->noticeCount();
    QVERIFY(m_rig->firmware().unplug());
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Connection lost"), from));
    QCOMPARE(controller->linkState(), 3);
    // A lost connection does not remove the marker, unlike an ordinary disconnect: the session
    // still counts as open while the controller may reconnect.
    QCOMPARE(readMarker(), QByteArray::number(QCoreApplication::applicationPid()));
    QVERIFY(!m_rig->notice(QStringLiteral("Previous session ended unexpectedly")));
}

void TestSerialConnection::markerLeftByACrashIsReported()
{
    // Opening a file for writing does not create missing directories, and the data directory may
    // not exist yet on a fresh account.
    QDir().mkpath(QFileInfo(sessionMarkerPath()).absolutePath());
    QFile marker(sessionMarkerPath());
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("4242");
    // Closed before the rig starts, so the bytes are in the file by the time the controller looks
    // for a marker.
    marker.close();

    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    QVERIFY(m_rig->connectLink());
    const SerialLinkRig::Notice *notice = m_rig->notice(QStringLiteral("Previous session ended unexpectedly"));
    QVERIFY(notice);
    QCOMPARE(notice->severity, 2);
    // The notices are compared by position: the report about the earlier session must follow
    // "Connected", so that it is not the first thing the user sees.
    QStringList titles;
    for (const SerialLinkRig::Notice &each : m_rig->notices())
        titles << each.title;
    QVERIFY(titles.indexOf(QStringLiteral("Connected")) < titles.indexOf(notice->title));
    QCOMPARE(readMarker(), QByteArray::number(QCoreApplication::applicationPid()));

    // Reported once: not again at the next connection.
    m_rig->controller()->serialPortDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller()->machine()->port()->isOpen(), 60000);
    // Notices from here on are searched separately, as the report from the first connection is
    // still in the log.
    const int from = m_rig->noticeCount();
    QVERIFY(m_rig->connectLink());
    QVERIFY(!m_rig->notice(QStringLiteral("Previous session ended unexpectedly"), from));
}

void TestSerialConnection::secondWindowLeavesTheFirstOnesMarker()
{
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    QVERIFY(m_rig->connectLink());
    const QByteArray ours = QByteArray::number(QCoreApplication::applicationPid());
    QCOMPARE(readMarker(), ours);

    QProcess second;
    // The child is this same executable, and main sends it to secondWindow. It has to be a
    // separate process because the marker carries a process id.
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--second-window"), m_rig->firmware().portName()});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The refusal is the child's whole output. A controller that never got the port reports
    // nothing more when it is destroyed.
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("Port in use"));

    // The marker is read after the child has ended, so this covers its cleanup as well as its
    // refused connection.
    QCOMPARE(readMarker(), ours);
    QCOMPARE(m_rig->controller()->linkState(), 2);
    m_rig->controller()->serialPortDisconnect();
    QVERIFY(!QFile::exists(sessionMarkerPath()));
}

void TestSerialConnection::replugUnderANewNameReconnects()
{
    // The rig's port gets a serial number here, as the link is expected to return on a port whose
    // name has changed.
    QVERIFY2(m_rig->start(QStringLiteral("SN-REPLUG")), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();
    QVERIFY(m_rig->connectLink());
    const QString oldName = firmware.portName();

    // The spy is set up before the cable is pulled, so that it counts the signal for this loss.
    QSignalSpy disconnected(controller, &MachineController::machineDisconnectedSignal);
    QVERIFY(firmware.unplug());
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Connection lost")));
    const SerialLinkRig::Notice *lost = m_rig->notice(QStringLiteral("Connection lost"));
    QCOMPARE(lost->severity, 3);
    // The sentence alone: the port's error text is for the log.
    QCOMPARE(lost->message, QStringLiteral("The connection to %1 was lost. Check the cable and that the machine is "
                                           "switched on.")
                                .arg(oldName));
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(controller->linkDetail(), lost->message);

    QVERIFY(firmware.replug());
    QVERIFY(firmware.portName() != oldName);
    // The test makes no connect call after the replug; the controller finds the port under its new
    // name by itself.
    QTRY_COMPARE_WITH_TIMEOUT(controller->linkState(), 2, 60000);
    QCOMPARE(controller->linkSummary(), QStringLiteral("Connected on %1").arg(firmware.portName()));
    QCOMPARE(controller->portName(), firmware.portName());
    // The last byte received is a "*": the renamed port goes through the handshake again.
    QVERIFY(firmware.received().endsWith('*'));
}

void TestSerialConnection::failedReconnectOffersTheOtherCable()
{
    QVERIFY2(m_rig->start(QString(), QStringLiteral("1A86:7523"), 100), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    // The second value limits the number of attempts and comes back in the notice as "after 3
    // attempts".
    controller->setReconnectPolicy(100, 3);
    PseudoTerminal otherCable;
    QVERIFY(otherCable.isOpen());
    // Both cables now carry the same ids, and neither was given a serial number by the test. The
    // entry lasts until the end of the function, and being declared after the terminal it is
    // withdrawn before that closes.
    const ExtraTestPort declared(otherCable, QStringLiteral("1A86:7523"));

    QVERIFY(m_rig->connectLink());
    QSignalSpy alternative(controller, &MachineController::alternativePortAvailable);
    QVERIFY(m_rig->firmware().unplug());
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Reconnect failed")));
    const SerialLinkRig::Notice *failed = m_rig->notice(QStringLiteral("Reconnect failed"));
    QCOMPARE(failed->severity, 3);
    QVERIFY2(failed->message.contains(QStringLiteral("after 3 attempts")), qPrintable(failed->message));
    QCOMPARE(controller->linkState(), 3);
    QCOMPARE(controller->linkSummary(), QStringLiteral("Reconnect failed"));
    // The offer is waited for separately, since it need not have arrived together with the notice.
    QTRY_COMPARE_WITH_TIMEOUT(alternative.count(), 1, 60000);
    QCOMPARE(alternative.first().at(0).toString(), otherCable.portName());
    // The other cable is offered, never opened.
    QVERIFY(!controller->machine()->port()->isOpen());
    // Giving up ends the session, so the marker is removed here, whereas it stays in place while a
    // lost link may still come back.
    QVERIFY(!QFile::exists(sessionMarkerPath()));
}

void TestSerialConnection::portErrorAfterLimitFault_data()
{
    QTest::addColumn<bool>("afterFollowUp");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");

    // The rows differ in when the port fails. Soon after the fault it is read as the machine being
    // switched off, a warning of severity 2. Once the follow-up notice is out, it is a disconnect
    // of severity 3.
    QTest::newRow("within 1500 ms") << false << 2 << "Machine switched off" << "Machine switched off";
    QTest::newRow("after the notice") << true << 3 << "Disconnected after a limit fault" << "Machine hit its limit";
}

void TestSerialConnection::portErrorAfterLimitFault()
{
    QFETCH(bool, afterFollowUp);
    QFETCH(int, severity);
    QFETCH(QString, title);
    QFETCH(QString, summary);

    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    QVERIFY(m_rig->connectLink());
    QSignalSpy range(controller, &MachineController::rangeExceeded);
    // The fault is announced in two steps: the rangeExceeded signal comes first and the notice
    // follows later. Waiting for the signal alone leaves the first row inside that gap.
    QVERIFY(m_rig->firmware().send("f"));
    QTRY_COMPARE_WITH_TIMEOUT(range.count(), 1, 60000);
    if (afterFollowUp)
        QVERIFY(m_rig->waitForNotice(QStringLiteral("Machine reported a limit fault")));
    QVERIFY(m_rig->firmware().unplug());
    QVERIFY(m_rig->waitForNotice(title));
    QCOMPARE(m_rig->notice(title)->severity, severity);
    QCOMPARE(controller->linkState(), 3);
    QCOMPARE(controller->linkSummary(), summary);
    // The fault must not leave the controller busy once the port is gone, or its busy state would
    // outlive the connection.
    QVERIFY(controller->busyReason().isEmpty());
    if (!afterFollowUp) // the follow-up notice never comes once the port failed
        QVERIFY(!m_rig->notice(QStringLiteral("Machine reported a limit fault")));
}

void TestSerialConnection::cancelStopsConnectingAndReconnecting()
{
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    TestFirmware &firmware = m_rig->firmware();

    QVERIFY(firmware.order(QStringLiteral("silent on")));
    controller->serialPortConnect(firmware.portName());
    // Waiting for the "*" makes sure that the port is open and the handshake under way, so the
    // cancel has something to undo.
    QVERIFY(firmware.waitForText("*"));
    controller->cancelConnect();
    QCOMPARE(controller->linkState(), 0);
    QCOMPARE(controller->linkSummary(), QStringLiteral("Not connected"));
    QCOMPARE(m_rig->notices().last().title, QStringLiteral("Connection cancelled"));
    QVERIFY(!controller->machine()->port()->isOpen());
    QVERIFY(!QFile::exists(sessionMarkerPath()));
    QVERIFY(firmware.order(QStringLiteral("silent off")));
    // The first connection's "*" is dropped here, which makes the count at the end of the test
    // refer to the second connection alone.
    firmware.clearReceived();

    // While reconnecting: the next scheduled attempt does nothing.
    QVERIFY(m_rig->connectLink());
    QVERIFY(firmware.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(controller->linkState(), 1, 30000); // "Reconnecting to ..."
    controller->cancelConnect();
    QCOMPARE(controller->linkState(), 0);
    // The port is made available again, so an attempt that survived the cancel could succeed and
    // would show.
    QVERIFY(firmware.replug());
    // Created after the cancel, so the change to state 0 is not counted. wait returns false when
    // no signal comes within the given time, which is the wanted outcome.
    QSignalSpy linkChanges(controller, &MachineController::linkStateChanged);
    QVERIFY(!linkChanges.wait(1500)); // many reconnect intervals
    QCOMPARE(controller->linkState(), 0);
    QCOMPARE(firmware.arrivalTimes('*').size(), 1); // only the second connection's
}

void TestSerialConnection::destroyingTheControllerDisconnects()
{
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    QVERIFY(m_rig->connectLink());
    // A QPointer turns null when its object is deleted, so the check after the controller's
    // destruction never touches a dangling pointer.
    const QPointer<HV_QSerialPort> port = m_rig->controller()->machine()->port();
    QVERIFY(port);
    // Marks how much the machine has received so far, so that only bytes written during the
    // destruction are compared.
    const int from = m_rig->firmware().receivedUpToNow();
    m_rig->destroyController();
    // The port and its thread are gone with the controller, and the "#" was
    // written before the port closed.
    QVERIFY(port.isNull());
    // The byte may still be on its way through the terminal when the destructor returns, so it is
    // waited for before the comparison.
    QVERIFY(m_rig->firmware().waitForReceived(from + 1));
    QCOMPARE(m_rig->firmware().received().mid(from), QByteArray("#"));
    QVERIFY(!QFile::exists(sessionMarkerPath()));
}

void TestSerialConnection::transientErrorKeepsTheLink_data()
{
    QTest::addColumn<bool>("secondReader");
    // A read notice that finds no bytes: a read elsewhere on the port's
    // thread took them first.
    QTest::newRow("stale read notice") << false;
    // Another program reading the same terminal (a modem prober, a second
    // tool) holds its reading side for moments; the port's reads meanwhile
    // would block.
    QTest::newRow("second reader of the port") << true;
}

void TestSerialConnection::transientErrorKeepsTheLink()
{
    QFETCH(bool, secondReader);
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    MachineController *controller = m_rig->controller();
    QVERIFY(m_rig->connectLink());
    const int from = m_rig->noticeCount();

    if (secondReader) {
        // The reader lives only in this block. It has to be gone before the position request
        // below, whose answer it could otherwise take away from the port.
        SecondReader reader(QStringLiteral("/dev/") + m_rig->firmware().portName());
        QVERIFY(reader.isOpen());
        // Each round gives both readers bytes to compete for and then delivers the queued events,
        // so an error from the port can reach the controller. The loop ends early once the link
        // state leaves 2, and the check after it reports that.
        for (int i = 0; i < 300 && controller->linkState() == 2; ++i) {
            QVERIFY(m_rig->firmware().send("X1Y2e"));
            QCoreApplication::processEvents();
        }
        QCOMPARE(controller->linkState(), 2);
    } else {
        QVERIFY(sendStaleReadNotice(controller->machine()->port()));
    }
    // The port's error reaches the controller queued: a position round trip
    // after it shows both that nothing dropped and that reading goes on.
    QSignalSpy positions(controller, &MachineController::getXYposistion);
    controller->requestPosition();
    QVERIFY(positions.wait(60000));
    QCOMPARE(controller->linkState(), 2);
    QVERIFY(!m_rig->notice(QStringLiteral("Connection lost"), from));

    // A real loss must still be noticed after the transient error: keeping the link may not mean
    // ignoring later errors of the port.
    QVERIFY(m_rig->firmware().unplug());
    QVERIFY(m_rig->waitForNotice(QStringLiteral("Connection lost"), from, 60000));
    QCOMPARE(controller->linkState(), 3);
}

// Written out here instead of using the common test macro, because the executable has to choose
// its role before an application object exists.
int main(int argc, char **argv)
{
    // Comes before the choice of role, so that parent and child use the same test directory and
    // the user's own data is left alone.
    QStandardPaths::setTestModeEnabled(true);
    // The whole form must match: the option and one port name. Other arguments go on to the test
    // framework.
    if (argc == 3 && qstrcmp(argv[1], "--second-window") == 0)
        return secondWindow(argc, argv);
    // Created only after the choice above: secondWindow makes an application object of its own,
    // and a process can have just one.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSerialConnection tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_serialconnection.moc"
