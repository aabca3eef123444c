/*
 * Drives a PortScanner through its signals while scanFunction is replaced by a function that
 * returns made-up ports, so retries, busy ports, superseded scans and destruction can be checked
 * without hardware. ScannerLog turns the signals into strings, and the tests compare whole
 * sequences, so a surplus or missing signal fails as well. A test sets scanFunction and attaches
 * the log before it calls scan, because the running attempt keeps the function it started with.
 * Semaphores hold a scan thread where the order of events matters. The last test leaves the
 * default function in place and declares two pseudo terminals through an environment variable.
 */
#include "common/PseudoTerminal.h"
#include "common/TestMain.h"

#include "machine/PortScanner.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <memory>
#include <thread>

using namespace SerialPortScan;

namespace {

// The ids and the serial number are the same for each port made here, so two ports differ only in
// name and busy state. A test that needs another kind of device changes the ids afterwards.
RawPort adapterPort(const QString &name, bool busy)
{
    RawPort port;
    port.name = name;
    port.vendorId = 0x1A86;
    port.productId = 0x7523;
    port.hasUsbIds = true;
    port.serialNumber = QStringLiteral("S");
    port.busy = busy;
    return port;
}

std::function<PortScanner::Source()> scanOf(const QList<RawPort> &ports)
{
    // The list is captured by value: the function runs on a scan thread, after the caller's
    // temporary list is gone, and gives the same answer at each retry.
    return [ports] {
        PortScanner::Source source;
        source.ports = ports;
        return source;
    };
}

// Every signal of a scanner, in order.
class ScannerLog : public QObject
{
public:
    explicit ScannerLog(PortScanner &scanner)
    {
        // With the log as context object, the slots run in the log's thread, so events and reports
        // need no lock, and the connections end with the log.
        connect(&scanner, &PortScanner::started, this, [this] { events << QStringLiteral("started"); });
        connect(&scanner, &PortScanner::lookingAgain, this,
                [this](const QString &message) { events << QStringLiteral("again: ") + message; });
        connect(&scanner, &PortScanner::finished, this,
                [this](const Report &report, PortScanner::Mode mode, const QString &previous) {
                    // The expected strings follow this pattern: problem, mode as a number
                    // (ListOnly 0, FindMachine 1), previous port. With no previous port the text
                    // ends in a space, as in "finished 1 mode 0 ".
                    events << QStringLiteral("finished %1 mode %2 %3").arg(report.problem).arg(int(mode)).arg(previous);
                    reports << report;
                });
    }
    QStringList events;
    QList<Report> reports;
};

} // namespace

class TestPortScanner : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void searchRetriesBeforeNotFound();
    void listOnlyReportsOnce();
    void inUseEndsAtOnce();
    void freeAdapterFoundFirstTime();
    void newerScanWins();
    void showOtherPortsStopsRetries();
    void destroyedDuringScan();
    void defaultScanListsDeclaredPorts();
};

void TestPortScanner::defaults()
{
    PortScanner scanner;
    QCOMPARE(scanner.retries(), 3);
    QCOMPARE(scanner.retryInterval(), 1000);
    QVERIFY(scanner.checkDevices);
    QVERIFY(!scanner.showOtherPorts);
    QVERIFY(scanner.scanFunction);
    QVERIFY(scanner.portCheck);
    // Negative values are raised to zero rather than refused.
    scanner.setRetryPolicy(-2, -5);
    QCOMPARE(scanner.retries(), 0);
    QCOMPARE(scanner.retryInterval(), 0);
}

void TestPortScanner::searchRetriesBeforeNotFound()
{
    PortScanner scanner;
    scanner.scanFunction = scanOf({});
    ScannerLog log(scanner);
    QSignalSpy finished(&scanner, &PortScanner::finished);
    QElapsedTimer clock;
    clock.start();
    // The previous port is handed through to finished unchanged, which is why COM3 shows up in the
    // last event although the scan found no ports.
    scanner.scan(PortScanner::FindMachine, QString(), QStringLiteral("COM3"));
    QVERIFY(finished.wait(60000));
    const QString again = QStringLiteral("again: Looking for the machine\u2026");
    QCOMPARE(log.events, (QStringList{QStringLiteral("started"), again, again, again,
                                      QStringLiteral("finished 1 mode 1 COM3")}));
    // Three retries, each a second after the previous attempt's result.
    QVERIFY(clock.elapsed() >= 3000);
    QCOMPARE(log.reports.first().problem, int(MachineNotFound));
}

void TestPortScanner::listOnlyReportsOnce()
{
    PortScanner scanner;
    scanner.scanFunction = scanOf({});
    ScannerLog log(scanner);
    QSignalSpy finished(&scanner, &PortScanner::finished);
    scanner.scan(PortScanner::ListOnly, QString(), QString());
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE_WITH_TIMEOUT(scanner.runningScans(), 0, 60000);
    // Listing gives neither "started" nor "again", even with an empty result: the retries belong
    // to FindMachine.
    QCOMPARE(log.events, QStringList{QStringLiteral("finished 1 mode 0 ")});
}

void TestPortScanner::inUseEndsAtOnce()
{
    PortScanner scanner;
    // The only adapter is busy, so the result is problem 2 at the first attempt. The missing
    // "again" lines show that no retries were spent on it.
    scanner.scanFunction = scanOf({adapterPort(QStringLiteral("COM5"), true)});
    ScannerLog log(scanner);
    QSignalSpy finished(&scanner, &PortScanner::finished);
    scanner.scan(PortScanner::FindMachine, QString(), QString());
    QVERIFY(finished.wait(60000));
    QCOMPARE(log.events, (QStringList{QStringLiteral("started"), QStringLiteral("finished 2 mode 1 ")}));
}

void TestPortScanner::freeAdapterFoundFirstTime()
{
    PortScanner scanner;
    scanner.scanFunction = scanOf({adapterPort(QStringLiteral("COM5"), true), adapterPort(QStringLiteral("COM6"), false)});
    ScannerLog log(scanner);
    QSignalSpy finished(&scanner, &PortScanner::finished);
    // The port being connected counts as connected, not as in use.
    scanner.scan(PortScanner::FindMachine, QStringLiteral("COM5"), QString());
    QVERIFY(finished.wait(60000));
    QCOMPARE(log.events, (QStringList{QStringLiteral("started"), QStringLiteral("finished 0 mode 1 ")}));
    QVERIFY(log.reports.first().ports.first().connected);
}

void TestPortScanner::newerScanWins()
{
    PortScanner scanner;
    // Shared ownership lets the scan function keep the semaphore alive on its own thread, whatever
    // happens to this function's local variables.
    auto release = std::make_shared<QSemaphore>();
    // Whatever fails below, the held scan ends before the scanner waits for it.
    const std::unique_ptr<QSemaphore, void (*)(QSemaphore *)> releaseAtEnd(release.get(),
                                                                        [](QSemaphore *s) { s->release(); });
    scanner.scanFunction = [release] {
        release->acquire();
        PortScanner::Source source;
        source.ports << adapterPort(QStringLiteral("OLD"), false);
        return source;
    };
    ScannerLog log(scanner);
    QSignalSpy finished(&scanner, &PortScanner::finished);
    scanner.scan(PortScanner::ListOnly, QString(), QStringLiteral("first"));
    // A later change of the function does not reach the attempt that runs.
    scanner.scanFunction = scanOf({adapterPort(QStringLiteral("NEW"), false)});
    scanner.scan(PortScanner::ListOnly, QString(), QStringLiteral("second"));
    QVERIFY(finished.wait(60000));
    // The one scan still counted is the first, held at the semaphore. The second has already
    // delivered its result.
    QTRY_COMPARE_WITH_TIMEOUT(scanner.runningScans(), 1, 60000);

    // The first thread ends last; its result is dropped.
    release->release();
    QTRY_COMPARE_WITH_TIMEOUT(scanner.runningScans(), 0, 60000);
    QCOMPARE(log.events, QStringList{QStringLiteral("finished 0 mode 0 second")});
    QCOMPARE(log.reports.first().ports.first().name, QStringLiteral("NEW"));

    // cancel drops a pending result as well.
    scanner.scan(PortScanner::ListOnly, QString(), QString());
    // finished stays at the one signal from the scan named "second", checked only after the
    // cancelled scan has ended.
    scanner.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(scanner.runningScans(), 0, 60000);
    QCOMPARE(finished.size(), 1);
}

void TestPortScanner::showOtherPortsStopsRetries()
{
    RawPort other = adapterPort(QStringLiteral("COM8"), false);
    // A different vendor id is enough to make the port count as some other device instead of the
    // machine's adapter.
    other.vendorId = 0x2341;
    PortScanner scanner;
    scanner.setRetryPolicy(1, 10);
    scanner.scanFunction = scanOf({other});
    ScannerLog log(scanner);
    QSignalSpy finished(&scanner, &PortScanner::finished);
    scanner.scan(PortScanner::FindMachine, QString(), QString());
    QVERIFY(finished.wait(60000));
    QCOMPARE(log.events.size(), 3); // started, one retry, finished
    QCOMPARE(log.reports.last().problem, int(OnlyOtherPorts));

    scanner.showOtherPorts = true;
    // Only the events are cleared. The reports keep the one from the first scan, so the check
    // below reads the last.
    log.events.clear();
    scanner.scan(PortScanner::FindMachine, QString(), QString());
    QVERIFY(finished.wait(60000));
    QCOMPARE(log.events, (QStringList{QStringLiteral("started"), QStringLiteral("finished 0 mode 1 ")}));
    QVERIFY(log.reports.last().ports.first().listed);
}

void TestPortScanner::destroyedDuringScan()
{
    auto release = std::make_shared<QSemaphore>();
    auto entered = std::make_shared<QSemaphore>();
    auto done = std::make_shared<QAtomicInt>(0);
    auto scanner = std::make_unique<PortScanner>();
    scanner->scanFunction = [release, entered, done] {
        entered->release();
        release->acquire();
        done->storeRelaxed(1);
        return PortScanner::Source();
    };
    ScannerLog log(*scanner);
    scanner->scan(PortScanner::FindMachine, QString(), QString());
    // The scanner may be destroyed only once the scan is inside the function, or the test would
    // not cover a running scan. On a timeout the semaphore is released first, because the
    // scanner's destructor waits for the scan.
    if (!entered->tryAcquire(1, 30000)) {
        release->release();
        QFAIL("the scan thread did not start");
    }
    // Released from another thread while the destructor waits for the scan.
    std::thread releaser([release] { release->release(); });
    scanner.reset();
    releaser.join();
    QCOMPARE(done->loadRelaxed(), 1);
    // Delivers whatever the ended scan may have left queued for the log, so a late "finished"
    // would show up in the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(log.events, QStringList{QStringLiteral("started")});
}

void TestPortScanner::defaultScanListsDeclaredPorts()
{
    const PseudoTerminal cable;
    const PseudoTerminal machine;
    QVERIFY(cable.isOpen() && machine.isOpen());
    // The entries are joined by a semicolon, and the variable has to be set before scan, as the
    // default function reads it while scanning.
    qputenv("INKVANE_TEST_SERIAL_PORTS", (cable.testPortEntry(QStringLiteral("1A86:7523")) + QLatin1Char(';')
                                          + machine.testPortEntry(QStringLiteral("0483:5740")))
                                             .toLocal8Bit());
    PortScanner scanner;
    QSignalSpy finished(&scanner, &PortScanner::finished);
    scanner.scan(PortScanner::ListOnly, QString(), QString());
    QVERIFY(finished.wait(60000));
    qunsetenv("INKVANE_TEST_SERIAL_PORTS");
    const Report report = finished.first().first().value<Report>();
    QStringList listed;
    for (const PortEntry &entry : listedPorts(report))
        listed << entry.name;
    const int machineIndex = listed.indexOf(machine.portName());
    const int cableIndex = listed.indexOf(cable.portName());
    // The machine is declared second but must be listed first. Only the relative order counts: 0
    // and 1 pass, and a missing cable gives -1, which is not greater than the machine's index.
    QVERIFY2(machineIndex >= 0 && cableIndex > machineIndex, qPrintable(listed.join(QLatin1Char(' '))));
    QCOMPARE(report.problem, int(NoProblem));
    QCOMPARE(pickPortIndex(report, QString()), 0);
}

INKVANE_TEST_MAIN(TestPortScanner)
#include "tst_portscanner.moc"
