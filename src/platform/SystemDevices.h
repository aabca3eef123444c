#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The computer's USB devices and serial ports as port discovery needs them.
// Here they are read from sysfs, by plain file reads under a root folder that
// tests can replace ("/sys" by default); a missing root gives empty lists.

namespace Platform {

// One present USB device (not one per interface).
struct UsbDevice
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    // 28 (no driver installed) when no interface of the device has a driver
    // bound, else 0. The codes are the ones port discovery words.
    quint32 problem = 0;
    QString description; // the device's product text
    QString location;    // its kernel name, which names the socket ("1-2.3")
};

// Every present USB device but the root hubs, by kernel name.
QList<UsbDevice> presentUsbDevices(const QString &sysfsRoot = QStringLiteral("/sys"));

// Serial port name ("ttyUSB0") to the location of the USB device it sits on;
// ports that are not on a USB device are absent.
QMap<QString, QString> serialPortLocations(const QString &sysfsRoot = QStringLiteral("/sys"));

// There is no device manager to send the user to on this system:
// hasDeviceManager() is false and openDeviceManager() does nothing and
// returns false.
bool hasDeviceManager();
bool openDeviceManager();

// A serial port declared through INKVANE_TEST_SERIAL_PORTS, so that a test
// firmware behind a pseudo-terminal stands for the machine's cable. The
// variable holds "path,VID:PID[,serial]" entries separated by ";" (ids in
// hexadecimal) and is read again on every call; malformed entries and paths
// that do not exist (a closed terminal, an unplugged cable) are left out.
struct TestSerialPort
{
    QString path;      // "/dev/pts/3"
    QString name;      // the port name the serial port classes use: "pts/3"
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;
};

QList<TestSerialPort> testSerialPorts();

// Whether a network interface ("wlan0") is a wireless one.
bool isWirelessInterface(const QString &systemName, const QString &sysfsRoot = QStringLiteral("/sys"));

} // namespace Platform
