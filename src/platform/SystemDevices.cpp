/*
 * Answers what the port search asks about hardware by walking sysfs folders, with no library call
 * into udev or USB. USB devices are found by listing the bus folder, while serial ports are
 * matched to them from the other end, by climbing from the resolved tty device folder to the
 * nearest USB device folder. Both sides use the kernel's folder name as the location, so a caller
 * can join the two results on it. Nothing is kept between calls, and what cannot be read is left
 * out rather than reported.
 */
#include "platform/SystemDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString readSysfsText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Attribute files are a line of text; nothing larger is expected.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Takes one to four hexadecimal digits, so the number fits 16 bits: "1a86" gives 0x1a86, while
// five digits are refused rather than cut. On failure *value stays as it was.
bool parseUsbIdText(const QString &text, quint16 *value)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    bool ok = false;
    const uint parsed = text.toUInt(&ok, 16);
    if (!ok)
        return false;
    *value = quint16(parsed);
    return true;
}

bool sysfsEntryExists(const QString &path)
{
    // A driver link may point outside a copied tree; the link alone counts.
    const QFileInfo info(path);
    // exists() follows a link and is false where its target is missing, so isSymLink() has to be
    // asked too.
    return info.exists() || info.isSymLink();
}

// Kernel names of USB devices carry no ':'; interfaces are "<device>:<config>.<n>".
bool isUsbDeviceFolder(const QDir &folder)
{
    return !folder.dirName().contains(QLatin1Char(':')) && QFileInfo::exists(folder.filePath(QStringLiteral("idVendor")));
}

bool anyInterfaceHasDriver(const QDir &device)
{
    // The ':' keeps child devices out: for "1-2" the pattern takes "1-2:1.0" but not "1-2.3",
    // which is a device plugged in below it.
    const QString prefix = device.dirName() + QLatin1Char(':');
    const QStringList interfaces = device.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : interfaces) {
        if (sysfsEntryExists(device.filePath(name + QStringLiteral("/driver"))))
            return true;
    }
    return false;
}

// Climbs one folder at a time: from ".../1-2/1-2:1.0/ttyUSB0" it passes "1-2:1.0", refused for its
// ':', and answers "1-2". Both paths must be canonical, since the stop is a plain comparison of
// text.
QString usbDeviceAbove(const QString &devicePath, const QString &stopAt)
{
    QDir folder(devicePath);
    while (folder.absolutePath().startsWith(stopAt) && folder.absolutePath() != stopAt) {
        if (isUsbDeviceFolder(folder))
            return folder.dirName();
        if (!folder.cdUp())
            break;
    }
    return QString();
}

QString portNameOfPath(const QString &path)
{
    const QLatin1String devicesFolder("/dev/");
    return path.startsWith(devicesFolder) ? path.mid(devicesFolder.size()) : path;
}

} // namespace

namespace Platform {

QList<UsbDevice> presentUsbDevices(const QString &sysfsRoot)
{
    QList<UsbDevice> devices;
    const QDir bus(sysfsRoot + QStringLiteral("/bus/usb/devices"));
    const QStringList names = bus.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("usb")))
            continue; // root hubs
        const QDir folder(bus.filePath(name));
        if (!isUsbDeviceFolder(folder))
            continue;
        UsbDevice device;
        if (!parseUsbIdText(readSysfsText(folder.filePath(QStringLiteral("idVendor"))), &device.vendorId)
            || !parseUsbIdText(readSysfsText(folder.filePath(QStringLiteral("idProduct"))), &device.productId))
            continue;
        device.description = readSysfsText(folder.filePath(QStringLiteral("product")));
        device.location = name;
        device.problem = anyInterfaceHasDriver(folder) ? 0 : 28;
        devices.append(device);
    }
    return devices;
}

QMap<QString, QString> serialPortLocations(const QString &sysfsRoot)
{
    QMap<QString, QString> locations;
    // Resolved first because the device links below resolve to real paths, and usbDeviceAbove
    // compares the two as text. A missing root resolves to an empty string.
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    if (root.isEmpty())
        return locations;
    const QDir ttys(root + QStringLiteral("/class/tty"));
    const QStringList names = ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // A tty without a "device" entry resolves to an empty path and is passed over.
        const QString device = QFileInfo(ttys.filePath(name + QStringLiteral("/device"))).canonicalFilePath();
        if (device.isEmpty())
            continue;
        const QString location = usbDeviceAbove(device, root);
        if (!location.isEmpty())
            locations.insert(name, location);
    }
    return locations;
}

bool hasDeviceManager()
{
    return false;
}

bool openDeviceManager()
{
    return false;
}

QList<TestSerialPort> testSerialPorts()
{
    QList<TestSerialPort> ports;
    const QStringList entries = qEnvironmentVariable("INKVANE_TEST_SERIAL_PORTS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(','));
        if (parts.size() < 2 || parts.size() > 3)
            continue;
        const QStringList ids = parts.at(1).trimmed().split(QLatin1Char(':'));
        TestSerialPort port;
        port.path = parts.at(0).trimmed();
        // The ids are parsed into the port as the test goes, so a failing entry may leave it half
        // filled; it is dropped before it reaches the list.
        if (port.path.isEmpty() || ids.size() != 2 || !parseUsbIdText(ids.at(0), &port.vendorId)
            || !parseUsbIdText(ids.at(1), &port.productId) || !QFileInfo::exists(port.path))
            continue;
        port.name = portNameOfPath(port.path);
        if (parts.size() == 3)
            port.serialNumber = parts.at(2).trimmed();
        ports.append(port);
    }
    return ports;
}

bool isWirelessInterface(const QString &systemName, const QString &sysfsRoot)
{
    // The name becomes part of a path, so an empty one or one with a '/' would ask about some
    // other folder.
    if (systemName.isEmpty() || systemName.contains(QLatin1Char('/')))
        return false;
    const QString folder = sysfsRoot + QStringLiteral("/class/net/") + systemName;
    return QFileInfo::exists(folder + QStringLiteral("/wireless")) || QFileInfo::exists(folder + QStringLiteral("/phy80211"));
}

} // namespace Platform
