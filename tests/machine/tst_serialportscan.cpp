/*
 * Checks how serial ports are scanned, described, picked and recognised again, using Qt Test. Most
 * cases build ports and USB devices in memory, pass them to describe, and compare the returned
 * report's order, texts, problem and advice with exact expected values. The lock cases work on
 * real lock files in the runtime folder, held either by this process or by a PortLockHolder. The
 * last case joins both sides: it declares two pseudo terminals through an environment variable,
 * locks one, and follows them through scanPorts, portInfo and describe.
 */
#include "common/PortLockHolder.h"
#include "common/PseudoTerminal.h"

#include "machine/SerialPortScan.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace SerialPortScan;

// QTest keeps the values of a data row by meta type, so these list types must be declared before
// addColumn and QFETCH use them. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(QList<SerialPortScan::RawPort>)
Q_DECLARE_METATYPE(QList<SerialPortScan::UsbDevice>)

namespace {

// With the defaults this gives a free port that has USB ids but no serial number. The location is
// not set here, so a test that needs one assigns it afterwards. A busy port with an empty owner is
// the case that describe words as "another program".
RawPort usbPort(const QString &name, quint16 vendorId, quint16 productId, const QString &serialNumber = QString(),
                bool busy = false, const QString &owner = QString(), const QString &description = QString())
{
    RawPort port;
    port.name = name;
    port.vendorId = vendorId;
    port.productId = productId;
    port.hasUsbIds = true;
    port.serialNumber = serialNumber;
    port.busy = busy;
    port.owner = owner;
    port.description = description;
    return port;
}

// Leaves hasUsbIds untouched. The tests expect describe to drop such a port from the report
// altogether, whereas a port with unfamiliar ids stays in it as a hidden entry.
RawPort plainPort(const QString &name)
{
    RawPort port;
    port.name = name;
    port.description = QStringLiteral("Communications Port");
    return port;
}

// The problem number is the Windows device code that appears in the expected texts, such as 10, 28
// or 43. Zero means the device has no problem, and describe then has to pass over it.
UsbDevice usbDevice(quint16 vendorId, quint16 productId, quint32 problem, const QString &description = QString())
{
    UsbDevice device;
    device.vendorId = vendorId;
    device.productId = productId;
    device.problem = problem;
    device.description = description;
    return device;
}

// Keeps just the first half of each action, its id, so the data rows do not depend on the wording
// of the second half.
QStringList actionIds(const QList<Action> &actions)
{
    QStringList ids;
    for (const Action &action : actions)
        ids << action.first;
    return ids;
}

// Keeps the order of the entries, so a single comparison checks both which ports are present and
// how they are sorted.
QStringList names(const QList<PortEntry> &entries)
{
    QStringList list;
    for (const PortEntry &entry : entries)
        list << entry.name;
    return list;
}

// Expected advice for a port in use. When the owner is another Inkvane window, this line gives way
// to one about disconnecting that window; the unplug line follows in both cases.
const QString closeThatProgram = QStringLiteral("Close that program (an older Inkvane, a serial monitor), then press Refresh.");
const QString unplugAdvice = QStringLiteral("Or unplug the cable and plug it back in: that frees a port left open.");

} // namespace

// QTest runs the private slots as tests in the order declared. A slot ending in _data is not a
// test: it fills the rows for the slot of the same name without that ending, so both names have to
// change together.
class TestSerialPortScan : public QObject
{
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void lockFileInRuntimeFolder();
    void lockHeldByThisWindow();
    void lockHeldByAnotherWindow();
    void freeLockIsOnlyLookedAt();
    void staleLockIsRemoved();
    void describeProblems_data();
    void describeProblems();
    void sortedWithDetailLines();
    void toolTips();
    void otherPortsHiddenUntilAsked();
    void pickPort_data();
    void pickPort();
    void matches_data();
    void matches();
    void replacement_data();
    void replacement();
    void declaredTestPorts();
};

void TestSerialPortScan::kinds_data()
{
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<QString>("label");
    // The kind column holds the enum value as a number: 0 for the machine, 1 for CH340, 2 for the
    // other known cables and 3 for the rest. The same numbers rank the ports in a report, as
    // sortedWithDetailLines shows.
    QTest::newRow("machine") << 0x0483 << 0x5740 << 0 << "0483:5740" << "COM4  Inkvane machine (USB)";
    QTest::newRow("CH340") << 0x1A86 << 0x7523 << 1 << "1A86:7523" << "COM4  Inkvane UART cable (CH340)";
    QTest::newRow("FTDI") << 0x0403 << 0x6001 << 2 << "0403:6001" << "COM4  USB-serial cable (FTDI)";
    QTest::newRow("Prolific") << 0x067B << 0x2303 << 2 << "067B:2303" << "COM4  USB-serial cable (Prolific)";
    // Vendor and product must both fit. 0403:6001 is a known cable of kind 2, but 0403:6015 from
    // the same vendor is kind 3, and its label is built from the system's description and the ids
    // instead of a fixed cable name.
    QTest::newRow("other FTDI product") << 0x0403 << 0x6015 << 3 << "0403:6015" << "COM4  Arduino (0403:6015)";
    QTest::newRow("swapped ids") << 0x5740 << 0x0483 << 3 << "5740:0483" << "COM4  Arduino (5740:0483)";
}

void TestSerialPortScan::kinds()
{
    // QFETCH finds a column by the variable's name and type, so these must equal the ones given to
    // addColumn. The ids travel as int, the type of the hex literals, and are narrowed to quint16
    // at each call.
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(int, kind);
    QFETCH(QString, idText);
    QFETCH(QString, label);
    QCOMPARE(int(adapterKind(quint16(vendorId), quint16(productId))), kind);
    QCOMPARE(vidPidText(quint16(vendorId), quint16(productId)), idText);
    // The last three arguments of describe are the connected port's name, whether other ports are
    // listed too, and whether problem devices are looked at.
    const Report report = describe({usbPort(QStringLiteral("COM4"), quint16(vendorId), quint16(productId),
                                            QStringLiteral("S1"), false, QString(), QStringLiteral("Arduino"))},
                                   {}, QString(), true, true);
    QCOMPARE(report.ports.size(), 1);
    QCOMPARE(report.ports.first().kind, kind);
    QCOMPARE(report.ports.first().text, QStringLiteral("COM4"));
    QCOMPARE(report.ports.first().label, label);
}

void TestSerialPortScan::lockFileInRuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QVERIFY(!runtime.isEmpty());
    QCOMPARE(lockFilePath(QStringLiteral("COM5")), runtime + QStringLiteral("/inkvane_port_COM5.lock"));
    QCOMPARE(QFileInfo(lockFilePath(QStringLiteral("pts/3"))).fileName(), QStringLiteral("inkvane_port_pts_3.lock"));
    QCOMPARE(QFileInfo(lockFilePath(QStringLiteral("a b:c\u00e9-d_e.f"))).fileName(),
             QStringLiteral("inkvane_port_a_b_c_-d_e.f.lock"));
    // No name makes the path leave the folder.
    QCOMPARE(QFileInfo(lockFilePath(QStringLiteral("../../etc/x"))).path(), runtime);
}

void TestSerialPortScan::lockHeldByThisWindow()
{
    QLockFile lock(lockFilePath(QStringLiteral("COM5")));
    // A timeout of 0 makes tryLock answer at once instead of waiting. The lock is released when
    // the object goes out of scope, which leaves COM5 free for the tests that follow.
    QVERIFY(lock.tryLock(0));
    const LockProbe probe = probeLock(QStringLiteral("COM5"));
    QVERIFY(probe.held);
    QCOMPARE(probe.owner, QStringLiteral("this window"));
    // Looking at a lock that is in force must leave its file in place; removing it would let a
    // second window take a port that is still in use.
    QVERIFY(QFileInfo::exists(lockFilePath(QStringLiteral("COM5"))));
}

void TestSerialPortScan::lockHeldByAnotherWindow()
{
    PortLockHolder otherWindow;
    QVERIFY(otherWindow.hold(QStringLiteral("COM7")));

    const LockProbe probe = probeLock(QStringLiteral("COM7"));
    QVERIFY(probe.held);
    // The text carries the holder's process id, so the probe has to report who really holds the
    // lock and not just that somebody does.
    QCOMPARE(probe.owner, QStringLiteral("another Inkvane window (process %1)").arg(otherWindow.processId()));
    QVERIFY(probe.owner.contains(QLatin1String("Inkvane")));

    QVERIFY(otherWindow.release());
    // Its holder gone, the port reads as free again.
    QVERIFY(!probeLock(QStringLiteral("COM7")).held);
}

void TestSerialPortScan::freeLockIsOnlyLookedAt()
{
    // No other test here locks COM9, so its file must be absent at the start. If it existed, the
    // checks below could not tell an untouched folder from one that had been changed.
    const QString path = lockFilePath(QStringLiteral("COM9"));
    QVERIFY(!QFileInfo::exists(path));
    // A look that took the free lock, even for a moment, would create and
    // remove its file, and a connect at that moment would find the port in use.
    QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
    // The folder is watched because the file itself does not exist. Change notices arrive through
    // the event loop, which the wait at the end runs, so a file created and removed during the
    // twenty probes would show up there. A passing run takes the full half second.
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    for (int i = 0; i < 20; ++i) {
        const LockProbe probe = probeLock(QStringLiteral("COM9"));
        QVERIFY(!probe.held);
        QVERIFY(probe.owner.isEmpty());
    }
    QVERIFY(!QFileInfo::exists(path));
    // A change would be reported at once; none comes.
    QVERIFY(!changed.wait(500));
}

void TestSerialPortScan::staleLockIsRemoved()
{
    const QString path = lockFilePath(QStringLiteral("COM8"));
    PortLockHolder crashed;
    QVERIFY(crashed.hold(QStringLiteral("COM8")));
    // Killed, the holder leaves its file behind.
    QVERIFY(crashed.kill());
    // Confirms that the kill really skipped the cleanup. Without this check the test would also
    // pass if the holder had removed its own file, and it would prove nothing about the probe.
    // Unlike a lock in force, a lock whose holder has died is deleted by the probe.
    QVERIFY(QFileInfo::exists(path));

    const LockProbe probe = probeLock(QStringLiteral("COM8"));
    QVERIFY(!probe.held);
    QVERIFY(!QFileInfo::exists(path));
}

void TestSerialPortScan::describeProblems_data()
{
    // Each row gives the input of describe and the expected outcome. An empty title goes with
    // NoProblem, but firstDetail is filled in even then, because the report has a detail line for
    // each of its ports whether or not something is wrong.
    QTest::addColumn<QList<RawPort>>("ports");
    QTest::addColumn<QList<UsbDevice>>("devices");
    QTest::addColumn<QString>("connected");
    QTest::addColumn<bool>("checkDevices");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstDetail");
    QTest::addColumn<QStringList>("advice");
    QTest::addColumn<QStringList>("actions");

    const RawPort ch340Free = usbPort(QStringLiteral("COM3"), 0x1A86, 0x7523, QStringLiteral("A1"));
    const RawPort ch340ThisWindow =
        usbPort(QStringLiteral("COM5"), 0x1A86, 0x7523, QStringLiteral("A1"), true, QStringLiteral("this window"));
    const RawPort other = usbPort(QStringLiteral("COM8"), 0x2341, 0x0043, QString(), false, QString(), QStringLiteral("Arduino"));
    const UsbDevice ch340Code10 = usbDevice(0x1A86, 0x7523, 10, QStringLiteral("USB Serial"));
    const UsbDevice machineCode43 = usbDevice(0x0483, 0x5740, 43, QStringLiteral("STM32 Virtual ComPort"));
    const UsbDevice unknownCode28 = usbDevice(0x2341, 0x0043, 28);
    const QString notFoundLine = QStringLiteral("No serial port from a Inkvane cable is present on this computer.");
    const QStringList notFoundAdvice{
        QStringLiteral("Plug the cable into the machine and the computer, and switch the machine on."),
        QStringLiteral("Use a data cable: some USB cables only charge."),
        QStringLiteral("Try another USB socket, without a hub, then press Refresh.")};

    QTest::newRow("only adapter locked by this window")
        << QList<RawPort>{ch340ThisWindow} << QList<UsbDevice>{} << QString() << true << int(PortInUse)
        << "COM5 is in use by this window" << "COM5  Inkvane UART cable (CH340) \u2014 in use by this window"
        << QStringList{closeThatProgram, unplugAdvice} << QStringList{};
    QTest::newRow("in use by another window")
        << QList<RawPort>{usbPort(QStringLiteral("COM5"), 0x0483, 0x5740, QString(), true,
                                  QStringLiteral("another Inkvane window (process 77)"))}
        << QList<UsbDevice>{} << QString() << true << int(PortInUse)
        << "COM5 is in use by another Inkvane window (process 77)"
        << "COM5  Inkvane machine (USB) \u2014 in use by another Inkvane window (process 77)"
        << QStringList{QStringLiteral("Disconnect or close that Inkvane window, then press Refresh."), unplugAdvice}
        << QStringList{};
    // The free COM8 does not help, since it is not a known adapter: the cable in use still decides
    // the problem. Its line also comes first, because kind 2 ranks before kind 3.
    QTest::newRow("in use by an unknown program, other port free")
        << QList<RawPort>{usbPort(QStringLiteral("COM6"), 0x0403, 0x6001, QStringLiteral("F"), true), other}
        << QList<UsbDevice>{} << QString() << true << int(PortInUse) << "COM6 is in use by another program"
        << "COM6  USB-serial cable (FTDI) \u2014 in use by another program" << QStringList{closeThatProgram, unplugAdvice}
        << QStringList{};
    // The connected port is busy as well, with this window as owner. Being connected has to win
    // over being in use, or a working connection would be reported as a problem.
    QTest::newRow("busy port is the connected one")
        << QList<RawPort>{ch340ThisWindow} << QList<UsbDevice>{} << QStringLiteral("COM5") << true << int(NoProblem)
        << QString() << "COM5  Inkvane UART cable (CH340) \u2014 connected" << QStringList{} << QStringList{};
    // One free adapter is enough for NoProblem, even with another in use and a device showing code
    // 10. COM3 is given second but described first, since ports of equal kind are sorted by name.
    QTest::newRow("one adapter free of two")
        << QList<RawPort>{ch340ThisWindow, ch340Free} << QList<UsbDevice>{ch340Code10} << QString() << true
        << int(NoProblem) << QString() << "COM3  Inkvane UART cable (CH340) \u2014 free" << QStringList{} << QStringList{};
    // A device problem outranks the hidden other port, and its line is placed ahead of the port
    // lines. The details here are the Windows line and then the one for COM8, two in all.
    QTest::newRow("driver would not start, only other ports")
        << QList<RawPort>{other} << QList<UsbDevice>{ch340Code10} << QString() << true << int(DriverNotStarted)
        << "Windows could not start the cable's driver"
        << "Windows: USB Serial (USB 1A86:7523) \u2014 the driver would not start (code 10)"
        << QStringList{QStringLiteral("Some copy chips (CH340, PL2303) are refused by the newest driver. Try the "
                                      "cable on another USB socket, or a different cable."),
                       QStringLiteral("Open Device Manager to see the device and its error."),
                       QStringLiteral("Then unplug and replug the cable and press Refresh.")}
        << QStringList{};
    // Code 28 leads to NoDriver and code 10 to DriverNotStarted; the rows below with 43 and 31
    // lead to DeviceProblem. The advice mentions Device Manager while the list of actions stays
    // empty.
    QTest::newRow("no driver, no port: advice stays, no device manager")
        << QList<RawPort>{} << QList<UsbDevice>{usbDevice(0x0483, 0x5740, 28)} << QString() << true << int(NoDriver)
        << "Windows has no driver for the cable" << "Windows: USB device (USB 0483:5740) \u2014 no driver installed (code 28)"
        << QStringList{QStringLiteral("Open Device Manager: the device shows with a yellow warning sign."),
                       QStringLiteral("Install the driver for the cable: CH340 (WCH), PL2303 (Prolific), FTDI; for "
                                      "the machine's own USB port on Windows 7/8, the STMicroelectronics Virtual COM "
                                      "Port driver."),
                       QStringLiteral("Then unplug and replug the cable and press Refresh.")}
        << QStringList{};
    const QStringList deviceProblemAdvice{
        QStringLiteral("Try another USB socket on the computer, without a hub, and another cable."),
        QStringLiteral("Open Device Manager to see the device and its error."), QStringLiteral("Then press Refresh.")};
    // Both rows below expect this same line although the devices swap places, so the choice goes
    // by kind, machine before cable, and not by position in the list.
    const QString machineLine =
        QStringLiteral("Windows: STM32 Virtual ComPort (USB 0483:5740) \u2014 the device reported problems (code 43)");
    QTest::newRow("machine device wins over cable, cable first")
        << QList<RawPort>{} << QList<UsbDevice>{ch340Code10, machineCode43} << QString() << true << int(DeviceProblem)
        << "Windows reports a problem with the USB device" << machineLine << deviceProblemAdvice << QStringList{};
    QTest::newRow("machine device wins over cable, machine first")
        << QList<RawPort>{} << QList<UsbDevice>{machineCode43, ch340Code10} << QString() << true << int(DeviceProblem)
        << "Windows reports a problem with the USB device" << machineLine << deviceProblemAdvice << QStringList{};
    // Codes 10, 28 and 43 have a wording of their own; another code such as 31 is shown by its
    // number.
    QTest::newRow("other problem code by number")
        << QList<RawPort>{} << QList<UsbDevice>{usbDevice(0x067B, 0x2303, 31, QStringLiteral("Prolific"))} << QString()
        << true << int(DeviceProblem) << "Windows reports a problem with the USB device"
        << "Windows: Prolific (USB 067B:2303) \u2014 problem code 31" << deviceProblemAdvice << QStringList{};
    // The two devices are passed over for different reasons: the first has a problem but
    // unfamiliar ids, the second is a known cable with code 0. As devices were checked, one more
    // advice line about Device Manager is added, which the next row, without the check, does not
    // have.
    QTest::newRow("problem devices of other kinds ignored")
        << QList<RawPort>{} << QList<UsbDevice>{unknownCode28, usbDevice(0x1A86, 0x7523, 0)} << QString() << true
        << int(MachineNotFound) << "Machine not found" << notFoundLine
        << (QStringList(notFoundAdvice)
            << QStringLiteral("Still nothing: open Device Manager and look for a device with a yellow warning sign."))
        << QStringList{};
    QTest::newRow("device problems not checked")
        << QList<RawPort>{} << QList<UsbDevice>{ch340Code10} << QString() << false << int(MachineNotFound)
        << "Machine not found" << notFoundLine << notFoundAdvice << QStringList{};
    // A port without USB ids does not even count as another port, so the result is MachineNotFound
    // and not OnlyOtherPorts, and the "showother" action is not offered.
    QTest::newRow("ports without ids are not the machine")
        << QList<RawPort>{plainPort(QStringLiteral("ttyS0"))} << QList<UsbDevice>{} << QString() << false
        << int(MachineNotFound) << "Machine not found" << notFoundLine << notFoundAdvice << QStringList{};
    const QStringList otherAdvice{
        QStringLiteral("If this is your machine's cable, press Show it and pick it from the list. Inkvane only stays "
                       "connected if the machine answers."),
        QStringLiteral("Otherwise plug in the machine's cable and press Refresh.")};
    QTest::newRow("one other port hidden")
        << QList<RawPort>{other} << QList<UsbDevice>{} << QString() << true << int(OnlyOtherPorts)
        << "Found a port that is not a Inkvane adapter" << "COM8  Arduino (2341:0043) \u2014 not a Inkvane adapter"
        << otherAdvice << QStringList{QStringLiteral("showother")};
    // Given ahead of COM8 to show that the input order does not matter: COM8 is still described
    // first. Two hidden ports also switch the title to its plural form with the count.
    RawPort secondOther = other;
    secondOther.name = QStringLiteral("COM9");
    QTest::newRow("two other ports hidden")
        << QList<RawPort>{secondOther, other} << QList<UsbDevice>{} << QString() << true << int(OnlyOtherPorts)
        << "Found 2 ports that are not Inkvane adapters" << "COM8  Arduino (2341:0043) \u2014 not a Inkvane adapter"
        << otherAdvice << QStringList{QStringLiteral("showother")};
}

void TestSerialPortScan::describeProblems()
{
    QFETCH(QList<RawPort>, ports);
    QFETCH(QList<UsbDevice>, devices);
    QFETCH(QString, connected);
    QFETCH(bool, checkDevices);
    QFETCH(int, problem);
    QFETCH(QString, title);
    QFETCH(QString, firstDetail);
    QFETCH(QStringList, advice);
    QFETCH(QStringList, actions);

    const Report report = describe(ports, devices, connected, false, checkDevices);
    QCOMPARE(report.problem, problem);
    QCOMPARE(report.title, title);
    // Has to come before first() below, which must not be called on an empty list; a failed
    // QVERIFY leaves the function.
    QVERIFY(!report.details.isEmpty());
    QCOMPARE(report.details.first(), firstDetail);
    // One line per port, plus one for a device problem or for the "not found" sentence. The
    // comparison relies on the enum's order: NoDriver, DriverNotStarted and DeviceProblem must
    // stay at or above NoDriver, and NoProblem, PortInUse and OnlyOtherPorts below it. With one
    // port and DriverNotStarted the count is 1 + 1 = 2.
    QCOMPARE(report.details.size(), report.ports.size() + (problem >= NoDriver || problem == MachineNotFound ? 1 : 0));
    QCOMPARE(report.advice, advice);
    QCOMPARE(actionIds(report.actions), actions);
    // No device manager exists here to send the user to.
    QVERIFY(report.moreActions.isEmpty());
}

void TestSerialPortScan::sortedWithDetailLines()
{
    const QList<RawPort> ports{
        usbPort(QStringLiteral("COM10"), 0x1A86, 0x7523, QStringLiteral("B")),
        usbPort(QStringLiteral("COM2"), 0x2341, 0x0043),
        usbPort(QStringLiteral("COM3"), 0x1A86, 0x7523, QStringLiteral("A"), true, QStringLiteral("this window")),
        usbPort(QStringLiteral("COM12"), 0x0483, 0x5740),
        usbPort(QStringLiteral("COM1"), 0x067B, 0x2303, QStringLiteral("P")),
        plainPort(QStringLiteral("ttyS0")),
    };
    const Report report = describe(ports, {}, QStringLiteral("COM12"), false, true);
    // Sorted by kind first, then by name with the number read as a number: COM3 comes before
    // COM10, which plain text order would reverse. COM1 follows both because its kind is 2, and
    // ttyS0 is gone for lack of USB ids. Being in use does not move COM3 back.
    QCOMPARE(names(report.ports), (QStringList{"COM12", "COM3", "COM10", "COM1", "COM2"}));
    QCOMPARE(report.details, (QStringList{"COM12  Inkvane machine (USB) \u2014 connected",
                                          "COM3  Inkvane UART cable (CH340) \u2014 in use by this window",
                                          "COM10  Inkvane UART cable (CH340) \u2014 free",
                                          "COM1  USB-serial cable (Prolific) \u2014 free",
                                          "COM2  USB serial device (2341:0043) \u2014 not a Inkvane adapter"}));
    // COM2 is in the report but not among the listed ports, because describe was told not to show
    // other ports.
    QCOMPARE(names(listedPorts(report)), (QStringList{"COM12", "COM3", "COM10", "COM1"}));
    QCOMPARE(report.problem, int(NoProblem));

    // Equal keys keep the system's order.
    const Report same = describe({usbPort(QStringLiteral("COM4"), 0x1A86, 0x7523, QStringLiteral("S"), false, QString(),
                                          QStringLiteral("listed first")),
                                  usbPort(QStringLiteral("COM4"), 0x1A86, 0x7523, QStringLiteral("S"), false, QString(),
                                          QStringLiteral("listed second"))},
                                 {}, QString(), false, true);
    QCOMPARE(same.ports.size(), 2);
    // The label of a CH340 port does not contain the description, so the two entries differ only
    // in their tool tips.
    QVERIFY(same.ports.at(0).toolTip.startsWith(QLatin1String("listed first")));
    QVERIFY(same.ports.at(1).toolTip.startsWith(QLatin1String("listed second")));
}

void TestSerialPortScan::toolTips()
{
    const QString noSerialNote = QStringLiteral("This cable has no serial number, so after a drop it can only be "
                                                "recognised by its port name. Plug it into the same USB socket.");
    const Report report = describe({usbPort(QStringLiteral("COM3"), 0x1A86, 0x7523),
                                    usbPort(QStringLiteral("COM4"), 0x0483, 0x5740, QString(), false, QString(),
                                            QStringLiteral("STM32 Virtual ComPort")),
                                    usbPort(QStringLiteral("COM5"), 0x0403, 0x6001, QString(), true),
                                    usbPort(QStringLiteral("COM6"), 0x1A86, 0x7523, QStringLiteral("S"), true,
                                            QStringLiteral("this window"))},
                                   {}, QStringLiteral("COM6"), false, true);
    // COM6 is the connected port and still stands behind COM3, so a connection does not move a
    // port up. The order is again kind, then number.
    QCOMPARE(names(report.ports), (QStringList{"COM4", "COM3", "COM6", "COM5"}));
    QCOMPARE(report.ports.at(0).toolTip, QStringLiteral("STM32 Virtual ComPort  USB 0483:5740"));
    // This port has no serial number either, but it is the machine's own USB port, and the flag
    // and its note are expected for cables only.
    QVERIFY(!report.ports.at(0).noSerialNumber);
    QCOMPARE(report.ports.at(1).toolTip, QStringLiteral("Inkvane UART cable (CH340)  USB 1A86:7523\n") + noSerialNote);
    QVERIFY(report.ports.at(1).noSerialNumber);
    QVERIFY(report.ports.at(2).connected);
    // The port was passed in as busy. Once it is the connected one, inUse has to be false, so that
    // the window's own lock is not shown as somebody else's.
    QVERIFY(!report.ports.at(2).inUse);
    QCOMPARE(report.ports.at(2).toolTip, QStringLiteral("Connected\nInkvane UART cable (CH340)  USB 1A86:7523"));
    QVERIFY(report.ports.at(3).inUse);
    // The full order of a tool tip: the state line if there is one, then the description and ids,
    // then the note about the missing serial number. Without a description from the system, the
    // name of the cable kind takes its place.
    QCOMPARE(report.ports.at(3).toolTip,
             QStringLiteral("In use by another program\nUSB-serial cable (FTDI)  USB 0403:6001\n") + noSerialNote);
}

void TestSerialPortScan::otherPortsHiddenUntilAsked()
{
    const QList<RawPort> ports{usbPort(QStringLiteral("COM8"), 0x2341, 0x0043), plainPort(QStringLiteral("ttyS0"))};
    const Report hidden = describe(ports, {}, QString(), false, true);
    QCOMPARE(names(hidden.ports), QStringList{"COM8"});
    // A hidden port stays in the report with listed set to false, which lets the title count it
    // and offer to show it. The index from pickPortIndex counts listed ports only, hence -1 here
    // although the report is not empty.
    QVERIFY(!hidden.ports.first().listed);
    QVERIFY(listedPorts(hidden).isEmpty());
    QCOMPARE(pickPortIndex(hidden, QString()), -1);

    const Report shown = describe(ports, {}, QString(), true, true);
    QCOMPARE(shown.problem, int(NoProblem));
    QVERIFY(shown.title.isEmpty());
    QVERIFY(shown.advice.isEmpty());
    QVERIFY(shown.actions.isEmpty());
    QCOMPARE(names(listedPorts(shown)), QStringList{"COM8"});
}

void TestSerialPortScan::pickPort_data()
{
    QTest::addColumn<QList<bool>>("busy"); // of listed CH340 ports COM1, COM2, ...
    QTest::addColumn<QString>("previous");
    QTest::addColumn<int>("index");
    // The rules in order: nothing listed gives -1, a previous port that is still listed is kept
    // even when in use, then the first free port is taken, and with none free the first port,
    // index 0.
    QTest::newRow("empty") << QList<bool>{} << QString() << -1;
    QTest::newRow("first free") << QList<bool>{false, false} << QString() << 0;
    QTest::newRow("previous kept though in use") << QList<bool>{false, true, false} << "COM2" << 1;
    QTest::newRow("first two in use") << QList<bool>{true, true, false} << QString() << 2;
    QTest::newRow("all in use") << QList<bool>{true, true} << QString() << 0;
    // COM9 is no longer listed, so the choice starts over: COM1 is in use and COM2 is free, which
    // gives index 1.
    QTest::newRow("previous gone") << QList<bool>{true, false} << "COM9" << 1;
}

void TestSerialPortScan::pickPort()
{
    QFETCH(QList<bool>, busy);
    QFETCH(QString, previous);
    QFETCH(int, index);
    QList<RawPort> ports;
    for (int i = 0; i < busy.size(); ++i)
        ports << usbPort(QStringLiteral("COM%1").arg(i + 1), 0x1A86, 0x7523, QStringLiteral("S%1").arg(i), busy.at(i));
    // A hidden other port never takes an index.
    ports.prepend(usbPort(QStringLiteral("COM0"), 0x2341, 0x0043));
    QCOMPARE(pickPortIndex(describe(ports, {}, QString(), false, true), previous), index);
}

void TestSerialPortScan::matches_data()
{
    QTest::addColumn<QString>("identityName");
    QTest::addColumn<QString>("identitySerial");
    QTest::addColumn<QString>("identityLocation");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("portSerial");
    QTest::addColumn<QString>("portLocation");
    QTest::addColumn<bool>("same");
    // The strongest mark available decides alone. A serial number settles it whatever the name and
    // location say; without one the location decides if both sides have it; otherwise the name
    // does. So A1 is found again as COM9 in another socket, while B2 under the old name COM3 is
    // refused.
    QTest::newRow("serial decides") << "COM3" << "A1" << "1-2" << "COM9" << "A1" << "1-4" << true;
    QTest::newRow("other serial") << "COM3" << "A1" << "1-2" << "COM3" << "B2" << "1-2" << false;
    QTest::newRow("location decides") << "COM3" << "" << "1-2" << "COM9" << "" << "1-2" << true;
    QTest::newRow("other location") << "COM3" << "" << "1-2" << "COM3" << "" << "1-4" << false;
    QTest::newRow("name without port location") << "COM3" << "" << "1-2" << "COM3" << "" << "" << true;
    QTest::newRow("name") << "COM3" << "" << "" << "COM3" << "" << "1-2" << true;
    QTest::newRow("other name") << "COM3" << "" << "" << "COM4" << "" << "" << false;
    // The two empty names are equal, yet this must not match; otherwise an identity that was never
    // filled in would recognise a port.
    QTest::newRow("empty identity") << "" << "" << "" << "" << "" << "" << false;
}

void TestSerialPortScan::matches()
{
    QFETCH(QString, identityName);
    QFETCH(QString, identitySerial);
    QFETCH(QString, identityLocation);
    QFETCH(QString, portName);
    QFETCH(QString, portSerial);
    QFETCH(QString, portLocation);
    QFETCH(bool, same);
    PortIdentity identity;
    identity.name = identityName;
    identity.serialNumber = identitySerial;
    identity.location = identityLocation;
    RawPort port = usbPort(portName, 0x1A86, 0x7523, portSerial);
    port.location = portLocation;
    // The qualified name is needed because, inside this class, a plain matches would find the test
    // slot and not the function under test.
    QCOMPARE(SerialPortScan::matches(identity, port), same);
}

void TestSerialPortScan::replacement_data()
{
    QTest::addColumn<QList<RawPort>>("ports");
    QTest::addColumn<QString>("identitySerial");
    QTest::addColumn<int>("identityVendor");
    QTest::addColumn<QString>("replacement");
    const RawPort newName = usbPort(QStringLiteral("COM7"), 0x1A86, 0x7523);
    RawPort sameCable = usbPort(QStringLiteral("COM3"), 0x1A86, 0x7523);
    RawPort busyCable = newName;
    busyCable.busy = true;
    RawPort twin = newName;
    twin.name = QStringLiteral("COM8");
    // The lost cable is COM3 with ids 1A86:7523. A port under a new name is accepted only if it is
    // the single free one with the same ids; an empty result means no replacement.
    QTest::newRow("one free cable under a new name") << QList<RawPort>{newName} << QString() << 0x1A86 << "COM7";
    // Once COM3 itself is present again there is nothing to replace, so COM7 is not offered
    // although it is free and has the same ids.
    QTest::newRow("the cable itself is back") << QList<RawPort>{newName, sameCable} << QString() << 0x1A86 << QString();
    // With two candidates nothing tells which one is the lost cable, so neither is chosen. In the
    // next row COM7 is busy, which leaves COM8 as the single candidate.
    QTest::newRow("two identical free cables") << QList<RawPort>{newName, twin} << QString() << 0x1A86 << QString();
    QTest::newRow("busy one does not count") << QList<RawPort>{busyCable, twin} << QString() << 0x1A86 << "COM8";
    QTest::newRow("other ids do not count")
        << QList<RawPort>{usbPort(QStringLiteral("COM7"), 0x0403, 0x6001)} << QString() << 0x1A86 << QString();
    // A cable with a serial number can be recognised exactly, so a port that merely has the same
    // ids must not stand in for it.
    QTest::newRow("identity with serial number") << QList<RawPort>{newName} << "A1" << 0x1A86 << QString();
    QTest::newRow("identity without ids") << QList<RawPort>{newName} << QString() << 0 << QString();
    QTest::newRow("none") << QList<RawPort>{} << QString() << 0x1A86 << QString();
}

void TestSerialPortScan::replacement()
{
    QFETCH(QList<RawPort>, ports);
    QFETCH(QString, identitySerial);
    QFETCH(int, identityVendor);
    QFETCH(QString, replacement);
    PortIdentity identity;
    // Equals the name of sameCable in the data rows; that is how the "itself is back" row
    // recognises the lost cable, as neither side has a serial number or a location.
    identity.name = QStringLiteral("COM3");
    identity.serialNumber = identitySerial;
    identity.vendorId = quint16(identityVendor);
    identity.productId = 0x7523;
    QCOMPARE(replacementPort(identity, ports), replacement);
}

void TestSerialPortScan::declaredTestPorts()
{
    // Both terminals must stay open to the end of the function, because the declared ports are
    // looked up by name again and again below.
    const PseudoTerminal cable;
    const PseudoTerminal machine;
    QVERIFY(cable.isOpen() && machine.isOpen());
    // Entries are separated by semicolons, the cable first and the machine second. The variable
    // has to be set before scanPorts and portInfo are called, since that is how they learn of
    // these ports.
    qputenv("INKVANE_TEST_SERIAL_PORTS", (cable.testPortEntry(QStringLiteral("1A86:7523")) + QLatin1Char(';')
                                          + machine.testPortEntry(QStringLiteral("0483:5740"), QStringLiteral("M-1")))
                                             .toLocal8Bit());
    // Taken before the scan, on the same path that the scan probes for this port, so that the
    // cable is reported as busy with this window as its owner.
    QLockFile held(lockFilePath(cable.portName()));
    QVERIFY(held.tryLock(0));

    const QList<RawPort> ports = scanPorts();
    // The computer may have serial ports of its own, so the total is not fixed and the two
    // declared ports are reached from the end of the list.
    QVERIFY(ports.size() >= 2);
    // They follow the system's own ports, in their declared order.
    const RawPort &cablePort = ports.at(ports.size() - 2);
    const RawPort &machinePort = ports.last();
    QCOMPARE(cablePort.name, cable.portName());
    QVERIFY(cablePort.hasUsbIds);
    QCOMPARE(cablePort.vendorId, quint16(0x1A86));
    QVERIFY(cablePort.busy);
    QCOMPARE(cablePort.owner, QStringLiteral("this window"));
    QVERIFY(cablePort.location.isEmpty());
    QCOMPARE(machinePort.name, machine.portName());
    QCOMPARE(machinePort.serialNumber, QStringLiteral("M-1"));
    QVERIFY(!machinePort.busy);

    const RawPort single = portInfo(machine.portName());
    QCOMPARE(single.productId, quint16(0x5740));
    QVERIFY(single.hasUsbIds);
    QVERIFY(portInfo(cable.portName()).busy);
    // A name that is not found still gives a port carrying that name, only without USB ids, so the
    // caller has to test hasUsbIds and not the name.
    const RawPort unknown = portInfo(QStringLiteral("ttyNOSUCH9"));
    QCOMPARE(unknown.name, QStringLiteral("ttyNOSUCH9"));
    QVERIFY(!unknown.hasUsbIds);

    // The check before connecting: the held cable stops it, the free machine does not.
    QCOMPARE(describe({portInfo(cable.portName())}, {}, QString(), true, true).problem, int(PortInUse));
    QCOMPARE(describe({single}, {}, QString(), true, true).problem, int(NoProblem));
    // The scanned list above keeps its old state, but portInfo looks at the lock afresh on each
    // call, so the release shows at once.
    held.unlock();
    QVERIFY(!portInfo(cable.portName()).busy);
    // The environment belongs to the whole process, so the entry is taken out before the terminals
    // it names are closed at the end of this function.
    qunsetenv("INKVANE_TEST_SERIAL_PORTS");
}

// The include of the moc file below is needed because the Q_OBJECT class is defined in this source
// file and not in a header; without it the class's meta object code would be missing at link time.
INKVANE_TEST_MAIN_HOLDING_PORTS(TestSerialPortScan)

#include "tst_serialportscan.moc"
