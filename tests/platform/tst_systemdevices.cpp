/*
 * Checks the device queries against made-up surroundings instead of the machine's own hardware.
 * SysfsTree lays out a temporary folder like sysfs, and its root is passed to presentUsbDevices
 * and serialPortLocations; the wireless test makes its few folders itself. testPorts works through
 * an environment variable instead, filled with the paths of two open pseudo-terminals. Each test
 * builds its own tree or terminals, so none depends on another.
 */
#include "common/PseudoTerminal.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "platform/SystemDevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>


namespace {

// A sysfs-shaped tree as the kernel lays it out: devices under their bus
// folder, interfaces as "<device>:<config>.<n>" sub-folders with a driver link
// when one is bound, and class/tty/<name>/device linking to the port's device.
class SysfsTree
{
public:
    // The driver links made by addInterface point to this folder, so it exists before any of them.
    SysfsTree() { QDir(root()).mkpath(QStringLiteral("bus/usb/drivers/ch341")); }

    QString root() const { return m_dir.path(); }

    // Writes the attributes with a line break at the end, as sysfs gives them, and links the
    // folder into bus/usb/devices under its last path part: "usb1/1-2/1-2.3" is listed as "1-2.3".
    // An empty text leaves the product file out altogether. A failed QVERIFY marks the test as
    // failed but returns from this helper alone.
    void addUsbDevice(const QString &path, const QByteArray &vendor, const QByteArray &product,
                      const QByteArray &productText)
    {
        const QString folder = root() + QStringLiteral("/devices/pci0000:00/") + path;
        QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/idVendor"), vendor + '\n'));
        QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/idProduct"), product + '\n'));
        if (!productText.isEmpty())
            QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/product"), productText + '\n'));
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/bus/usb/devices")));
        const QString name = path.section(QLatin1Char('/'), -1);
        QVERIFY(QFile::link(folder, root() + QStringLiteral("/bus/usb/devices/") + name));
    }

    // An interface is a bare folder here; whether its driver link exists is the one thing that
    // tells a bound interface from an unbound one.
    void addInterface(const QString &devicePath, const QString &interfaceName, bool driverBound)
    {
        const QString folder = root() + QStringLiteral("/devices/pci0000:00/") + devicePath + QLatin1Char('/') + interfaceName;
        QVERIFY(QDir().mkpath(folder));
        if (driverBound)
            QVERIFY(QFile::link(root() + QStringLiteral("/bus/usb/drivers/ch341"), folder + QStringLiteral("/driver")));
    }

    // A tty whose device folder lies below the given device path.
    void addTty(const QString &name, const QString &devicePath)
    {
        // Unlike in the two methods above, the path starts right below devices, so that a port can
        // also lie outside the PCI branch, as ttyS0 does.
        const QString target = root() + QStringLiteral("/devices/") + devicePath;
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/class/tty/") + name));
        QVERIFY(QFile::link(target, root() + QStringLiteral("/class/tty/") + name + QStringLiteral("/device")));
    }

private:
    // Deletes the whole tree with this object, so root() is of use only while the tree lives.
    QTemporaryDir m_dir;
};

} // namespace

class TestSystemDevices : public QObject
{
    Q_OBJECT
private slots:
    void usbDevicesAndPortLocations();
    void missingRoot();
    void testPorts_data();
    void testPorts();
    void noDeviceManager();
    void wirelessInterface();
};

void TestSystemDevices::usbDevicesAndPortLocations()
{
    SysfsTree tree;
    // A CH340 cable on a hub port with its driver bound and its tty below the interface.
    tree.addUsbDevice(QStringLiteral("usb1/1-2"), "1a86", "7523", "USB Serial");
    tree.addInterface(QStringLiteral("usb1/1-2"), QStringLiteral("1-2:1.0"), true);
    // The device link leads to .../1-2/1-2:1.0/ttyUSB0. The location expected for the port is the
    // USB device above it, "1-2", not the interface "1-2:1.0".
    tree.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0"));
    // The machine's own device, two interfaces and no driver on either.
    tree.addUsbDevice(QStringLiteral("usb1/1-2/1-2.3"), "0483", "5740", QByteArray());
    tree.addInterface(QStringLiteral("usb1/1-2/1-2.3"), QStringLiteral("1-2.3:1.0"), false);
    tree.addInterface(QStringLiteral("usb1/1-2/1-2.3"), QStringLiteral("1-2.3:1.1"), false);
    // A root hub and a port not on USB are no devices of ours.
    tree.addUsbDevice(QStringLiteral("usb1"), "1d6b", "0002", "xHCI Host Controller");
    // Even with a driver bound, the root hub must stay out of the list.
    tree.addInterface(QStringLiteral("usb1"), QStringLiteral("1-0:1.0"), true);
    tree.addTty(QStringLiteral("ttyS0"), QStringLiteral("platform/serial8250/tty/ttyS0"));

    const QMap<QString, QString> locations = Platform::serialPortLocations(tree.root());
    // The whole map is compared, so an entry for ttyS0 would fail the test as well.
    QCOMPARE(locations, (QMap<QString, QString>{{QStringLiteral("ttyUSB0"), QStringLiteral("1-2")}}));

    const QList<Platform::UsbDevice> devices = Platform::presentUsbDevices(tree.root());
    // Three devices were added; the two expected come in the order "1-2", "1-2.3".
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices.at(0).vendorId, quint16(0x1A86));
    QCOMPARE(devices.at(0).productId, quint16(0x7523));
    QCOMPARE(devices.at(0).description, QStringLiteral("USB Serial"));
    QCOMPARE(devices.at(0).location, QStringLiteral("1-2"));
    QCOMPARE(devices.at(0).problem, 0u);
    QCOMPARE(devices.at(1).vendorId, quint16(0x0483));
    QCOMPARE(devices.at(1).productId, quint16(0x5740));
    QCOMPARE(devices.at(1).location, QStringLiteral("1-2.3"));
    // With no driver on either interface the device is expected to report 28, where the bound one
    // above reports 0.
    QCOMPARE(devices.at(1).problem, 28u);
    QVERIFY(devices.at(1).description.isEmpty());
}

// A root that does not exist must give empty results, as a machine without such devices would.
void TestSystemDevices::missingRoot()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nothing"));
    QVERIFY(Platform::presentUsbDevices(missing).isEmpty());
    QVERIFY(Platform::serialPortLocations(missing).isEmpty());
}

void TestSystemDevices::testPorts_data()
{
    // Entries are separated by semicolons, each a path, vendor:product in hexadecimal and an
    // optional serial number, with commas between.
    QTest::addColumn<QString>("entries"); // %1 and %2 stand for two open terminals
    QTest::addColumn<QStringList>("expected"); // "name vid pid serial" per port, in order

    QTest::newRow("unset") << QString() << QStringList();
    QTest::newRow("one with serial") << QStringLiteral("%1,1A86:7523,SN7") << QStringList{QStringLiteral("%1 1a86 7523 SN7")};
    // The expected numbers are printed without leading zeros, so 0483 reads 483, and a port
    // without a serial number leaves a blank at the end of its line.
    QTest::newRow("two, blanks, lower case") << QStringLiteral(" %1 , 0483:5740 ; %2,1a86:7523;")
                                             << QStringList{QStringLiteral("%1 483 5740 "), QStringLiteral("%2 1a86 7523 ")};
    // Left out in turn: no numbers, no product, digits that are not hexadecimal, a third number,
    // 12345 with more than 16 bits, and an empty path. The good entry at the end must still come
    // through.
    QTest::newRow("malformed left out")
        << QStringLiteral("%1;%1,1A86;%1,XYZW:7523;%1,1A86:7523:1;%1,12345:1;,1A86:7523;%2,067B:2303")
        << QStringList{QStringLiteral("%2 67b 2303 ")};
    QTest::newRow("missing path left out") << QStringLiteral("/dev/pts/no-such-terminal,1A86:7523;%1,0403:6001")
                                           << QStringList{QStringLiteral("%1 403 6001 ")};
}

void TestSystemDevices::testPorts()
{
    QFETCH(QString, entries);
    QFETCH(QStringList, expected);
    // Both terminals stay open to the end of the test, so their paths exist while the ports are
    // read.
    const PseudoTerminal first;
    const PseudoTerminal second;
    QVERIFY(first.path().startsWith(QLatin1String("/dev/pts/")));
    const QString firstName = first.portName();
    const QString secondName = second.portName();

    entries.replace(QLatin1String("%1"), first.path()).replace(QLatin1String("%2"), second.path());
    qputenv("INKVANE_TEST_SERIAL_PORTS", entries.toLocal8Bit());
    const QList<Platform::TestSerialPort> ports = Platform::testSerialPorts();
    // Removed right after the call, before any check can return early, so the value does not leak
    // into later tests.
    qunsetenv("INKVANE_TEST_SERIAL_PORTS");

    QStringList actual;
    for (const Platform::TestSerialPort &port : ports) {
        QCOMPARE(QStringLiteral("/dev/") + port.name, port.path);
        // Base 16 with no field width gives lower case without padding, the form the expected
        // lines use.
        actual << QStringLiteral("%1 %2 %3 %4")
                      .arg(port.name)
                      .arg(port.vendorId, 0, 16)
                      .arg(port.productId, 0, 16)
                      .arg(port.serialNumber);
    }
    // The terminals get their numbers at run time, so the names are filled in here: port names
    // without "/dev/", where the entries took full paths.
    for (QString &line : expected)
        line.replace(QLatin1String("%1"), firstName).replace(QLatin1String("%2"), secondName);
    QCOMPARE(actual, expected);
}

// Both have to answer no: opening without asking first must report failure too.
void TestSystemDevices::noDeviceManager()
{
    QVERIFY(!Platform::hasDeviceManager());
    QVERIFY(!Platform::openDeviceManager());
}

void TestSystemDevices::wirelessInterface()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("class/net/wlan0/wireless")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("class/net/eth0")));
    QVERIFY(Platform::isWirelessInterface(QStringLiteral("wlan0"), dir.path()));
    QVERIFY(!Platform::isWirelessInterface(QStringLiteral("eth0"), dir.path()));
    // This path would lead back to class/net/wlan0 and find its wireless folder, so the refusal
    // has to come from the name itself: an interface name must not be followed as a path.
    QVERIFY(!Platform::isWirelessInterface(QStringLiteral("../net/wlan0"), dir.path()));
}

INKVANE_TEST_MAIN(TestSystemDevices)
#include "tst_systemdevices.moc"
