#pragma once

#include "platform/SystemDevices.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

class QSerialPortInfo;

// Finding the machine's serial port and saying, in the user's words, why it
// cannot be used. Free functions without state; texts are translated in the
// context "SerialPortScan". scanPorts, usbDevices, portLocations and
// portLocation query the system and may be slow (the port scanner runs them on
// a thread of its own); describe, listedPorts and pickPortIndex only compute.
namespace SerialPortScan {

// By the USB ids of the port's device. Kinds 0-2 are the adapters: always
// listed, sorted first, and the only ports that decide whether the machine
// can be used.
enum AdapterKind {
    MachineUsb = 0,     // 0483:5740, the machine's own USB serial device
    UartCable = 1,      // 1A86:7523, the maker's CH340 UART cable
    UsbSerialCable = 2, // 0403:6001 (FTDI) or 067B:2303 (Prolific)
    OtherPort = 3,      // anything else, or no ids
};

enum Problem {
    NoProblem = 0,        // an adapter is free or connected, or only other ports, shown
    MachineNotFound = 1,  // no port at all and no driver problem
    PortInUse = 2,        // every adapter port is held elsewhere
    OnlyOtherPorts = 3,   // only ports of kind 3, hidden
    NoDriver = 4,         // no adapter port; an adapter device without a driver (28)
    DriverNotStarted = 5, // no adapter port; an adapter device whose driver failed (10)
    DeviceProblem = 6,    // no adapter port; an adapter device with another problem
};

// One port as the system reports it.
struct RawPort
{
    QString name;         // "COM5", "ttyUSB0", "pts/3"
    quint16 vendorId = 0; // 0 without USB ids
    quint16 productId = 0;
    bool hasUsbIds = false;
    QString serialNumber;
    QString description;
    QString location;     // the USB socket's path; empty when unknown
    bool busy = false;    // open somewhere; tested only for ports with USB ids
    QString owner;        // who holds its lock file, when busy; empty when unknown
};

using UsbDevice = Platform::UsbDevice;

// The cable the machine controller is connected to, remembered so that it
// can be found again after it dropped off the bus.
struct PortIdentity
{
    QString name;
    QString serialNumber;
    QString location;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// One port of a report, as the port chooser shows it.
struct PortEntry
{
    QString name;
    int kind = OtherPort;
    QString text;          // the chooser's item text: the port name
    QString label;         // "<name>  <kind's display name>"
    QString toolTip;
    bool inUse = false;    // busy and not the port this program is connected to
    bool connected = false;
    bool noSerialNumber = false; // a cable (kind 1 or 2) without a serial number
    bool listed = false;   // shown in the chooser
    QString owner;
};

using Action = QPair<QString, QString>; // action id ("devmgr", "showother"), button label

struct Report
{
    QList<PortEntry> ports; // sorted by kind, then by name in numeric order
    int problem = NoProblem;
    QString title;          // empty without a problem
    QStringList details;    // one line per port, maybe a device line first
    QStringList advice;
    QList<Action> actions;
    QList<Action> moreActions;
};

AdapterKind adapterKind(quint16 vendorId, quint16 productId);
// "1A86:7523": four upper-case hexadecimal digits of each id.
QString vidPidText(quint16 vendorId, quint16 productId);

// The port's lock file, held by the machine controller while it is connected:
// "inkvane_port_<name>.lock" (characters outside [A-Za-z0-9_.-] become "_")
// in the user's private runtime folder, so that no other user of this
// computer can take a port's lock first.
QString lockFilePath(const QString &portName);

// The result of probing a port's lock file without waiting.
struct LockProbe
{
    bool held = false; // by a running process
    QString owner;     // "this window", "another Inkvane window (process N)", or empty when unknown
};
// A stale lock, whose holder no longer runs, is taken and released at once,
// which removes its file; a free or held one is only looked at.
LockProbe probeLock(const QString &portName);
// The owner, or "another program" when nobody known holds the port.
QString ownerText(const QString &owner);

// Every serial port the system lists, in its order, with locations filled;
// then the ports declared for tests (INKVANE_TEST_SERIAL_PORTS), which count
// as busy while their lock file is held.
QList<RawPort> scanPorts();
RawPort readPort(const QSerialPortInfo &info, const QMap<QString, QString> &locations);
// One port by name, read without the location map; only the name is set
// when the system does not know the port.
RawPort portInfo(const QString &portName);
// Port name to the location of the USB device it sits on.
QMap<QString, QString> portLocations();
// A port's location from a fresh map; empty when absent.
QString portLocation(const QString &portName);
// The present USB devices of every kind, with and without problems.
QList<UsbDevice> usbDevices();

// The report for the port chooser and the machine panel. connectedPort is the
// port this program is connected or connecting to (empty otherwise);
// checkDevices lets the USB devices' driver problems be reported.
// INKVANE_SHOW_ALL_PORTS (tested once per process) lets ports without USB ids
// in, as other ports.
Report describe(const QList<RawPort> &ports, const QList<UsbDevice> &devices, const QString &connectedPort,
                bool showOtherPorts, bool checkDevices);
// The entries the chooser shows, in order.
QList<PortEntry> listedPorts(const Report &report);
// The index into listedPorts to select: the previous port when listed, else
// the first port not in use when the first is in use, else 0; -1 when empty.
int pickPortIndex(const Report &report, const QString &previousPort);

// Whether a port is the remembered cable: by serial number when the identity
// has one, else by location when both have one, else by name.
bool matches(const PortIdentity &identity, const RawPort &port);
// The one free adapter port with the identity's ids that could be the same
// cable under a new name, for a cable without a serial number; empty when the
// cable itself is back, or when none or several such ports exist.
QString replacementPort(const PortIdentity &identity, const QList<RawPort> &ports);

} // namespace SerialPortScan

Q_DECLARE_METATYPE(SerialPortScan::Report)
