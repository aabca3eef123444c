/*
 * Runs the port against a pseudo terminal whose master end plays the machine, while the port lives
 * on a thread of its own inside a Machine. The test thread therefore never opens the port
 * directly: it goes through a blocking queued call, and it watches results through signal spies or
 * by polling. Writing depends on the machine's state, which the port shares with its Machine: 4
 * lets one command out, and writing it sets 2 until the acknowledgement. The last tests cover who
 * frees the port and when, both on normal destruction and after the port was replaced.
 */
#include "common/PseudoTerminal.h"
#include "common/TestMain.h"

#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Calls the port's slot on its own thread and waits for it.
bool openOnPortThread(HV_QSerialPort *port, const QString &name)
{
    // The lambda writes to this local through a reference, which is sound because the blocking
    // call does not return before the lambda has run. Qt deadlocks on such a call if the caller is
    // already on the port's thread, so use it from the test thread only.
    bool opened = false;
    QMetaObject::invokeMethod(
        port, [&] { opened = port->openSerialPort(name); }, Qt::BlockingQueuedConnection);
    return opened;
}

// Collects at least count bytes from the machine's end, or whatever came within 10 s, so a
// shortfall shows up in the caller's comparison. One read takes up to 256 bytes, so the result can
// also be longer than count. Non-blocking mode keeps a read without data from hanging past the
// deadline.
QByteArray readMaster(const PseudoTerminal &terminal, int count)
{
    ::fcntl(terminal.masterFd(), F_SETFL, ::fcntl(terminal.masterFd(), F_GETFL) | O_NONBLOCK);
    QByteArray bytes;
    char buffer[256];
    QDeadlineTimer deadline(10000);
    while (bytes.size() < count && !deadline.hasExpired()) {
        const ssize_t n = ::read(terminal.masterFd(), buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, int(n));
        else
            QTest::qWait(10);
    }
    return bytes;
}

} // namespace

class TestSerialPortThread : public QObject
{
    Q_OBJECT

private slots:
    void modelSetsBedSize_data();
    void modelSetsBedSize();
    void writeBudget_data();
    void writeBudget();
    void openNeedsAName();
    void openRefusedWhileClosing();
    void writesOneCommandPerAcknowledgement();
    void writingToAClosedPortEmptiesTheQueue();
    void receivedChunksAreQueued();
    void portIsFreedWithItsThread();
    void abandonedPortIsFreedOnItsOwnThread();
};

void TestSerialPortThread::modelSetsBedSize_data()
{
    QTest::addColumn<QList<int>>("models");
    QTest::addColumn<QSizeF>("bed");

    QTest::newRow("first") << QList<int>{1} << QSizeF(610, 458);
    QTest::newRow("second") << QList<int>{2} << QSizeF(1300, 920);
    QTest::newRow("third") << QList<int>{3} << QSizeF(1500, 2600);
    // Model 4 is stored as the model, but it has no bed of its own, so the 1300 x 920 set by model
    // 2 just before it stays.
    QTest::newRow("unknown keeps the bed") << QList<int>{2, 4} << QSizeF(1300, 920);
}

void TestSerialPortThread::modelSetsBedSize()
{
    QFETCH(QList<int>, models);
    QFETCH(QSizeF, bed);
    Machine machine;
    QCOMPARE(machine.model(), 1);
    QCOMPARE(machine.state(), 1);
    QCOMPARE(machine.bedSize(), QSizeF(610, 458));
    for (int model : models)
        machine.setModel(model);
    QCOMPARE(machine.model(), models.last());
    QCOMPARE(machine.bedSize(), bed);
}

void TestSerialPortThread::writeBudget_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("budgetMs");

    // The line time counts ten bits per byte, cut to whole milliseconds: 51200 * 10 * 1000 /
    // 115200 gives 4444, and the budget is twice that plus 2000, here 10888.
    QTest::newRow("a whole chunk") << qint64(51200) << 115200 << 2 * 4444 + 2000;
    // One byte below the turning point: the line time is cut to 3999, which gives 9998, and the
    // floor lifts that to 10000.
    QTest::newRow("at most ten seconds") << qint64(46079) << 115200 << 10000;
    QTest::newRow("a command") << qint64(4) << 115200 << 10000;
    QTest::newRow("slow line") << qint64(10000) << 9600 << 2 * 10416 + 2000;
    // Rates under 1200 are reckoned as 1200: 10000 bytes take 83333 ms there, while 300 baud would
    // give four times as much.
    QTest::newRow("below 1200 baud") << qint64(10000) << 300 << 2 * 83333 + 2000;
}

void TestSerialPortThread::writeBudget()
{
    QFETCH(qint64, bytes);
    QFETCH(int, baud);
    QFETCH(int, budgetMs);
    QCOMPARE(HV_QSerialPort::writeBudgetMs(bytes, baud), budgetMs);
}

void TestSerialPortThread::openNeedsAName()
{
    Machine machine;
    QSignalSpy messages(machine.port(), &HV_QSerialPort::serialErrorMessage);
    QVERIFY(!openOnPortThread(machine.port(), QString()));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 60000);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("No port is selected. Choose the machine's port first."));

    messages.clear();
    QVERIFY(!openOnPortThread(machine.port(), QStringLiteral("pts/does-not-exist")));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 60000);
    QVERIFY(messages.first().at(0).toString().startsWith(QStringLiteral("Could not open pts/does-not-exist.")));
}

void TestSerialPortThread::openRefusedWhileClosing()
{
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    Machine machine;
    QSignalSpy messages(machine.port(), &HV_QSerialPort::serialErrorMessage);
    // The terminal is valid, so the refusal can only come from the closing flag. It is silent, as
    // the message count of 0 further down shows, and clearing the flag lets the same name open.
    machine.port()->setClosing(true);
    QVERIFY(!openOnPortThread(machine.port(), terminal.portName()));
    QVERIFY(!machine.port()->isOpen());
    machine.port()->setClosing(false);
    QVERIFY(openOnPortThread(machine.port(), terminal.portName()));
    QCOMPARE(messages.count(), 0);
    QCOMPARE(machine.port()->baudRate(), 115200);
}

void TestSerialPortThread::writesOneCommandPerAcknowledgement()
{
    PseudoTerminal terminal;
    Machine machine;
    machine.setState(4);
    HV_QSerialPort *port = machine.port();
    QVERIFY(openOnPortThread(port, terminal.portName()));
    QSignalSpy written(port, &HV_QSerialPort::commandWritten);

    // Queueing alone writes nothing; the write signal starts it, and it takes one command from the
    // front of the queue.
    port->enqueueCommand(QStringLiteral("S20e"));
    port->enqueueCommand(QStringLiteral("H"));
    emit port->serialPortWriteSignal();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 60000);
    QCOMPARE(written.first().at(0).toString(), QStringLiteral("S20e"));
    QCOMPARE(written.first().at(1).toInt(), 4);
    QCOMPARE(machine.state(), 2);
    QCOMPARE(readMaster(terminal, 4), QByteArray("S20e"));

    // Awaiting "A": a further write signal writes nothing.
    emit port->serialPortWriteSignal();
    // This empty call is queued behind the signal's work on the port's thread. Once it returns,
    // that work is done, so the unchanged count is not merely an early look.
    QMetaObject::invokeMethod(port, [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(written.count(), 1);
    QCOMPARE(port->writeQueueSize(), 1);

    machine.setState(4); // the "A" came
    emit port->serialPortWriteSignal();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 60000);
    QCOMPARE(readMaster(terminal, 1), QByteArray("H"));
    QVERIFY(port->writeQueueEmpty());
}

void TestSerialPortThread::writingToAClosedPortEmptiesTheQueue()
{
    Machine machine;
    machine.setState(4);
    HV_QSerialPort *port = machine.port();
    QSignalSpy written(port, &HV_QSerialPort::commandWritten);
    QSignalSpy failed(port, &HV_QSerialPort::writeFailed);
    port->enqueueCommand(QStringLiteral("H"));
    port->enqueueCommand(QStringLiteral("S20e"));
    emit port->serialPortWriteSignal();
    QTRY_VERIFY_WITH_TIMEOUT(port->writeQueueEmpty(), 60000);
    QMetaObject::invokeMethod(port, [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(written.count(), 0);
    QCOMPARE(failed.count(), 0);
    // The state stays 4 because nothing went out; a 2 here would leave the machine waiting for an
    // acknowledgement that cannot come.
    QCOMPARE(machine.state(), 4);
}

void TestSerialPortThread::receivedChunksAreQueued()
{
    PseudoTerminal terminal;
    Machine machine;
    HV_QSerialPort *port = machine.port();
    QVERIFY(openOnPortThread(port, terminal.portName()));
    QSignalSpy read(port, &HV_QSerialPort::serialPortReadSignal);
    QCOMPARE(::write(terminal.masterFd(), "Ap050e", 6), ssize_t(6));
    QTRY_VERIFY_WITH_TIMEOUT(!read.isEmpty(), 60000);
    QByteArray all;
    // Six bytes may arrive in several chunks, so each poll takes what is there and appends it.
    // Taking also empties the receive queue, which the next two checks rely on.
    QTRY_VERIFY_WITH_TIMEOUT((all += port->takeReceived(), all == "Ap050e"), 60000);
    QVERIFY(port->receivedEmpty());
    QVERIFY(port->takeReceived().isEmpty());
}

void TestSerialPortThread::portIsFreedWithItsThread()
{
    PseudoTerminal terminal;
    auto machine = std::make_unique<Machine>();
    const QPointer<HV_QSerialPort> port = machine->port();
    const QPointer<QThread> thread = machine->portThread();
    QVERIFY(openOnPortThread(port, terminal.portName()));
    QCOMPARE(port->thread(), thread.data());
    machine.reset();
    // No waiting here: destroying the Machine must have ended the thread and freed the port before
    // it returns.
    QVERIFY(thread.isNull());
    QVERIFY(port.isNull());
}

void TestSerialPortThread::abandonedPortIsFreedOnItsOwnThread()
{
    PseudoTerminal terminal;
    Machine machine;
    const QPointer<HV_QSerialPort> oldPort = machine.port();
    const QPointer<QThread> oldThread = machine.portThread();
    QVERIFY(openOnPortThread(oldPort, terminal.portName()));

    // The replacement is usable at once, while the old port and thread go away in their own time,
    // hence the polling for them below.
    HV_QSerialPort *newPort = machine.recreatePort();
    QVERIFY(newPort != oldPort.data());
    QCOMPARE(machine.port(), newPort);
    QVERIFY(machine.portThread() != oldThread.data());
    QVERIFY(oldPort.isNull() || oldPort->isClosing());
    QTRY_VERIFY_WITH_TIMEOUT(oldPort.isNull(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(oldThread.isNull(), 60000);
    // The new port works on its new thread.
    QVERIFY(openOnPortThread(newPort, terminal.portName()));
    QVERIFY(machine.portThread()->isRunning());
}

INKVANE_TEST_MAIN(TestSerialPortThread)
#include "tst_serialportthread.moc"
