/*
 * Reads the serial ports and USB devices, sorts the ports into adapter kinds by their USB ids, and
 * turns both lists into a report with a title, details and advice. scanPorts and usbDevices supply
 * the raw lists, describe decides from them what is wrong, and listedPorts and pickPortIndex take
 * the chooser's content from its report. Who holds a port is read from a lock file in a folder of
 * the user's, by probeLock. After a cable has dropped off, matches and replacementPort compare
 * what was remembered of it with freshly read ports.
 */
#include "machine/SerialPortScan.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

QString serialScanText(const char *text)
{
    // Free functions have no tr() of their own, so the context is named here. The lookup happens
    // at the call: a report built earlier keeps the language it was built in.
    return QCoreApplication::translate("SerialPortScan", text);
}

QString kindDisplayName(int kind, quint16 vendorId, quint16 productId, const QString &description)
{
    switch (kind) {
    case SerialPortScan::MachineUsb:
        return serialScanText("Inkvane machine (USB)");
    case SerialPortScan::UartCable:
        return serialScanText("Inkvane UART cable (CH340)");
    case SerialPortScan::UsbSerialCable:
        // This kind covers two chips, so the vendor id picks the name. For ids that went through
        // adapterKind, a vendor other than 0403 can only be 067B here.
        return vendorId == 0x0403 ? serialScanText("USB-serial cable (FTDI)")
                                  : serialScanText("USB-serial cable (Prolific)");
    default:
        // The ids tell unknown devices with the same description apart. A port without ids or a
        // description reads "USB serial device (0000:0000)".
        return (description.isEmpty() ? serialScanText("USB serial device") : description)
            + QStringLiteral(" (%1)").arg(SerialPortScan::vidPidText(vendorId, productId));
    }
}

QString lockFileFolder()
{
    // The runtime folder belongs to this user alone (mode 0700); a shared
    // temporary folder would let another user take a port's lock first.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Where the system names no runtime folder the user's cache folder serves instead. It may not
    // exist yet, and a lock file cannot be created in a missing folder.
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        QDir().mkpath(folder);
    }
    return folder;
}

SerialPortScan::RawPort testPortAsRaw(const Platform::TestSerialPort &test)
{
    SerialPortScan::RawPort port;
    port.name = test.name;
    port.vendorId = test.vendorId;
    port.productId = test.productId;
    // Set whatever the ids are, so that describe keeps a test port without INKVANE_SHOW_ALL_PORTS.
    port.hasUsbIds = true;
    port.serialNumber = test.serialNumber;
    // A terminal cannot tell whether another program opened it; the lock
    // file is what marks it busy.
    const SerialPortScan::LockProbe probe = SerialPortScan::probeLock(port.name);
    port.busy = probe.held;
    port.owner = probe.owner;
    return port;
}

QString driverProblemText(quint32 problem)
{
    switch (problem) {
    case 28:
        return serialScanText("no driver installed (code 28)");
    case 43:
        return serialScanText("the device reported problems (code 43)");
    case 10:
        return serialScanText("the driver would not start (code 10)");
    default:
        return serialScanText("problem code %1").arg(problem);
    }
}

QString driverDetailLine(const SerialPortScan::UsbDevice &device)
{
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" inside
    // a device's own description stays as it is.
    const QString name = serialScanText("%1 (USB %2)")
                             .arg(device.description.isEmpty() ? serialScanText("USB device") : device.description,
                                  SerialPortScan::vidPidText(device.vendorId, device.productId));
    return serialScanText("Windows: %1 \u2014 %2").arg(name, driverProblemText(device.problem));
}

SerialPortScan::PortEntry makeEntry(const SerialPortScan::RawPort &raw, const QString &connectedPort,
                                    bool showOtherPorts)
{
    using namespace SerialPortScan;
    // Ids that were not both reported count as 0, which adapterKind takes for an other port.
    const quint16 vendorId = raw.hasUsbIds ? raw.vendorId : 0;
    const quint16 productId = raw.hasUsbIds ? raw.productId : 0;
    PortEntry entry;
    entry.name = raw.name;
    entry.kind = adapterKind(vendorId, productId);
    entry.connected = !connectedPort.isEmpty() && connectedPort == raw.name;
    // The port this program has open may read busy as well. Without the exception its own
    // connection would be reported as a port in use.
    entry.inUse = !entry.connected && raw.busy;
    entry.owner = raw.owner;
    // The machine's own USB port is left out: the remark in the tool tip is about cables.
    entry.noSerialNumber = (entry.kind == UartCable || entry.kind == UsbSerialCable) && raw.serialNumber.isEmpty();
    entry.listed = entry.kind != OtherPort || showOtherPorts;
    entry.text = raw.name;
    const QString kindName = kindDisplayName(entry.kind, vendorId, productId, raw.description);
    entry.label = QStringLiteral("%1  %2").arg(raw.name, kindName);

    // The tool tip is built around this line: the connection state goes above it, the remark about
    // the serial number below.
    QString tip = QStringLiteral("%1  USB %2").arg(raw.description.isEmpty() ? kindName : raw.description,
                                                   vidPidText(vendorId, productId));
    if (entry.connected)
        tip.prepend(serialScanText("Connected") + QLatin1Char('\n'));
    else if (entry.inUse)
        tip.prepend(serialScanText("In use by %1").arg(ownerText(entry.owner)) + QLatin1Char('\n'));
    if (entry.noSerialNumber)
        tip += QLatin1Char('\n')
            + serialScanText("This cable has no serial number, so after a drop it can only be recognised by its "
                             "port name. Plug it into the same USB socket.");
    entry.toolTip = tip;
    return entry;
}

QString entryDetailLine(const SerialPortScan::PortEntry &entry)
{
    // The kind is tested first, so an other port gets this text even when it is connected or in
    // use.
    if (entry.kind == SerialPortScan::OtherPort)
        return entry.label + serialScanText(" \u2014 not a Inkvane adapter");
    if (entry.connected)
        return entry.label + serialScanText(" \u2014 connected");
    if (entry.inUse)
        return entry.label + serialScanText(" \u2014 in use by %1").arg(SerialPortScan::ownerText(entry.owner));
    return entry.label + serialScanText(" \u2014 free");
}

// The adapter device whose driver problem explains a missing port: the
// lowest kind wins, the first in list order among equals.
const SerialPortScan::UsbDevice *problemDevice(const QList<SerialPortScan::UsbDevice> &devices)
{
    const SerialPortScan::UsbDevice *chosen = nullptr;
    int chosenKind = SerialPortScan::OtherPort;
    for (const SerialPortScan::UsbDevice &device : devices) {
        const int kind = SerialPortScan::adapterKind(device.vendorId, device.productId);
        // A device that is no known adapter is passed over even with a driver problem, since it
        // does not explain why the machine's port is missing.
        if (kind == SerialPortScan::OtherPort || device.problem == 0)
            continue;
        // A Prolific cable with code 10 listed before a CH340 cable with code 28 still loses to
        // it, as kind 1 is below kind 2. The result points into the caller's list and is valid
        // only as long as that list.
        if (!chosen || kind < chosenKind) {
            chosen = &device;
            chosenKind = kind;
        }
    }
    return chosen;
}

void describeDriverProblem(SerialPortScan::Report &report, const SerialPortScan::UsbDevice &device,
                           const QList<SerialPortScan::Action> &deviceManager)
{
    using namespace SerialPortScan;
    // Here the device manager is the main action, while the not-found and in-use reports offer it
    // under moreActions. The list is empty where the system has no device manager.
    report.actions = deviceManager;
    report.details.prepend(driverDetailLine(device));
    // Only codes 28 and 10 have advice of their own. Code 43 and the rest share the last branch,
    // and the detail line still tells them apart.
    if (device.problem == 28) {
        report.problem = NoDriver;
        report.title = serialScanText("Windows has no driver for the cable");
        report.advice = QStringList{serialScanText("Open Device Manager: the device shows with a yellow warning sign."),
                         serialScanText("Install the driver for the cable: CH340 (WCH), PL2303 (Prolific), FTDI; "
                                        "for the machine's own USB port on Windows 7/8, the STMicroelectronics "
                                        "Virtual COM Port driver."),
                         serialScanText("Then unplug and replug the cable and press Refresh.")};
    } else if (device.problem == 10) {
        report.problem = DriverNotStarted;
        report.title = serialScanText("Windows could not start the cable's driver");
        report.advice = QStringList{serialScanText("Some copy chips (CH340, PL2303) are refused by the newest driver. Try the "
                                        "cable on another USB socket, or a different cable."),
                         serialScanText("Open Device Manager to see the device and its error."),
                         serialScanText("Then unplug and replug the cable and press Refresh.")};
    } else {
        report.problem = DeviceProblem;
        report.title = serialScanText("Windows reports a problem with the USB device");
        report.advice = QStringList{serialScanText("Try another USB socket on the computer, without a hub, and another cable."),
                         serialScanText("Open Device Manager to see the device and its error."),
                         serialScanText("Then press Refresh.")};
    }
}

} // namespace

namespace SerialPortScan {

AdapterKind adapterKind(quint16 vendorId, quint16 productId)
{
    // Both ids must match: vendor 1A86 with a product other than 7523 is an other port, as are the
    // ids 0 and 0 of a port without any.
    if (vendorId == 0x0483 && productId == 0x5740)
        return MachineUsb;
    if (vendorId == 0x1A86 && productId == 0x7523)
        return UartCable;
    if ((vendorId == 0x0403 && productId == 0x6001) || (vendorId == 0x067B && productId == 0x2303))
        return UsbSerialCable;
    return OtherPort;
}

QString vidPidText(quint16 vendorId, quint16 productId)
{
    // The zero fill keeps the width: 0x0483 and 0x5740 give "0483:5740", not "483:5740".
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString lockFilePath(const QString &portName)
{
    // "pts/3" becomes "pts_3"; left as it is, the slash would point into a subfolder. The ranges
    // are plain ASCII, so an accented letter is replaced too.
    QString safeName = portName;
    for (QChar &c : safeName) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return lockFileFolder() + QStringLiteral("/inkvane_port_") + safeName + QStringLiteral(".lock");
}

LockProbe probeLock(const QString &portName)
{
    LockProbe probe;
    const QString path = lockFilePath(portName);
    // A look never takes a free lock, nor this window's own: holding it even
    // for a moment made a connect at that moment (here or in another window)
    // find the port in use. Only a lock left by a holder that no longer runs
    // is taken, which removes its file.
    if (!QFileInfo::exists(path))
        return probe;
    QLockFile lock(path);
    qint64 holderPid = 0;
    QString holderHost;
    QString holderApp;
    if (lock.getLockInfo(&holderPid, &holderHost, &holderApp) && holderPid == QCoreApplication::applicationPid()) {
        probe.held = true;
        probe.owner = serialScanText("this window");
        return probe;
    }
    // Stale only when its holder no longer runs, never by age.
    lock.setStaleLockTime(0);
    // The 0 here means a single attempt without waiting. Success means that the holder is gone,
    // and unlock then removes the file, so the next probe already ends at the exists test.
    if (lock.tryLock(0)) {
        lock.unlock();
        return probe;
    }
    // Another error, such as a folder without write permission, says nothing about a holder, so
    // the port is not called held.
    if (lock.error() != QLockFile::LockFailedError)
        return probe;
    probe.held = true;
    // The holder is read again because it can have changed since the first look. When the file
    // cannot be read now, the port stays held with an empty owner, which ownerText shows as
    // "another program".
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (!lock.getLockInfo(&pid, &hostName, &appName))
        return probe;
    probe.owner = pid == QCoreApplication::applicationPid()
        ? serialScanText("this window")
        : serialScanText("another Inkvane window (process %1)").arg(pid);
    return probe;
}

QString ownerText(const QString &owner)
{
    return owner.isEmpty() ? serialScanText("another program") : owner;
}

QList<RawPort> scanPorts()
{
    // The map is fetched once for the whole pass and shared by the readPort calls, as building it
    // may be slow.
    const QMap<QString, QString> locations = portLocations();
    QList<RawPort> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(readPort(info, locations));
    for (const Platform::TestSerialPort &test : Platform::testSerialPorts()) {
        // A test port with the name of a port already in the list is left out, so the system's
        // entry stands and the name does not appear twice.
        const bool known = std::any_of(ports.cbegin(), ports.cend(),
                                       [&test](const RawPort &port) { return port.name == test.name; });
        if (!known)
            ports.append(testPortAsRaw(test));
    }
    return ports;
}

RawPort readPort(const QSerialPortInfo &info, const QMap<QString, QString> &locations)
{
    RawPort port;
    port.name = info.portName();
    port.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
    port.vendorId = info.vendorIdentifier();
    port.productId = info.productIdentifier();
    port.serialNumber = info.serialNumber();
    port.description = info.description();
    port.location = locations.value(port.name);
    // Ports without USB ids are not tested and keep busy false, which for them means "not known"
    // rather than "free".
    if (port.hasUsbIds) {
        port.busy = info.isBusy();
        // The lock file is looked at only for a busy port. When nobody holds that file the owner
        // stays empty, and the port is shown as used by another program.
        if (port.busy)
            port.owner = probeLock(port.name).owner;
    }
    return port;
}

RawPort portInfo(const QString &portName)
{
    // Test ports are looked up first, since the system's own list may not know a terminal.
    for (const Platform::TestSerialPort &test : Platform::testSerialPorts()) {
        if (test.name == portName)
            return testPortAsRaw(test);
    }
    const QSerialPortInfo info(portName);
    if (info.isNull()) {
        RawPort unknown;
        unknown.name = portName;
        return unknown;
    }
    // The empty map spares the location query. The port's location stays empty, so matches goes by
    // the serial number or the name for it.
    return readPort(info, {});
}

QMap<QString, QString> portLocations()
{
    return Platform::serialPortLocations();
}

QString portLocation(const QString &portName)
{
    // Each call builds the whole map for one port; code that needs several locations should call
    // portLocations once.
    return portLocations().value(portName);
}

QList<UsbDevice> usbDevices()
{
    return Platform::presentUsbDevices();
}

Report describe(const QList<RawPort> &ports, const QList<UsbDevice> &devices, const QString &connectedPort,
                bool showOtherPorts, bool checkDevices)
{
    static const bool showAllPorts = qEnvironmentVariableIsSet("INKVANE_SHOW_ALL_PORTS");

    Report report;
    for (const RawPort &raw : ports) {
        // Other ports without USB ids leave no trace in the report. A computer with nothing but a
        // built-in COM1 gets an empty list, and so MachineNotFound rather than OnlyOtherPorts.
        if (raw.hasUsbIds || showAllPorts)
            report.ports.append(makeEntry(raw, connectedPort, showOtherPorts));
    }
    // The C locale collates by code point, numeric mode or not; COM3 must
    // still come before COM10 there.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                              : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    // Adapters come before other ports whatever their names, which also makes an adapter the
    // default of pickPortIndex. The stable sort leaves names that compare equal in the system's
    // order.
    std::stable_sort(report.ports.begin(), report.ports.end(), [&collator](const PortEntry &a, const PortEntry &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return collator.compare(a.name, b.name) < 0;
    });
    for (const PortEntry &entry : qAsConst(report.ports))
        report.details.append(entryDetailLine(entry));

    // Points into report.ports, so that list must not change from here on.
    const PortEntry *firstAdapter = nullptr;
    for (const PortEntry &entry : qAsConst(report.ports)) {
        if (entry.kind == OtherPort)
            continue;
        // A connected port has inUse false and so ends the search as well. The report then has its
        // ports and details, but no problem or title, even if other adapters are in use.
        if (!entry.inUse)
            return report; // an adapter the machine can be reached through
        if (!firstAdapter)
            firstAdapter = &entry;
    }

    // Nobody can be sent to a device manager where the system has none.
    QList<Action> deviceManager;
    if (checkDevices && Platform::hasDeviceManager())
        deviceManager.append({QStringLiteral("devmgr"), serialScanText("Open Device Manager")});
    const UsbDevice *device = checkDevices ? problemDevice(devices) : nullptr;

    // From here on a null firstAdapter means that there is no adapter port, and a set one that all
    // of them are in use. A driver problem is blamed only in the first case; a port in use comes
    // before it.
    if (!firstAdapter && device) {
        describeDriverProblem(report, *device, deviceManager);
    } else if (report.ports.isEmpty()) {
        report.problem = MachineNotFound;
        report.title = serialScanText("Machine not found");
        report.details = QStringList{serialScanText("No serial port from a Inkvane cable is present on this computer.")};
        report.moreActions = deviceManager;
        report.advice = QStringList{serialScanText("Plug the cable into the machine and the computer, and switch the machine on."),
                         serialScanText("Use a data cable: some USB cables only charge."),
                         serialScanText("Try another USB socket, without a hub, then press Refresh.")};
        if (checkDevices)
            report.advice.append(serialScanText("Still nothing: open Device Manager and look for a device with a "
                                                "yellow warning sign."));
    } else if (!firstAdapter) {
        // The user can already pick these ports from the list, so nothing is reported as wrong.
        // The problem stays NoProblem, which also keeps the port scanner from retrying.
        if (showOtherPorts)
            return report;
        report.problem = OnlyOtherPorts;
        report.title = report.ports.size() == 1
            ? serialScanText("Found a port that is not a Inkvane adapter")
            : serialScanText("Found %1 ports that are not Inkvane adapters").arg(report.ports.size());
        // The id is what tells the actions apart; the label is translated and only for show.
        report.actions = {{QStringLiteral("showother"), serialScanText("Show it")}};
        report.advice = QStringList{serialScanText("If this is your machine's cable, press Show it and pick it from the list. "
                                        "Inkvane only stays connected if the machine answers."),
                         serialScanText("Otherwise plug in the machine's cable and press Refresh.")};
    } else {
        const QString owner = ownerText(firstAdapter->owner);
        report.problem = PortInUse;
        report.title = serialScanText("%1 is in use by %2").arg(firstAdapter->name, owner);
        report.moreActions = deviceManager;
        // The advice hangs on the shown owner text: "another Inkvane window (process 1234)" picks
        // the first one. A translation of that text must keep the word Inkvane.
        report.advice = QStringList{owner.contains(QLatin1String("Inkvane"))
                             ? serialScanText("Disconnect or close that Inkvane window, then press Refresh.")
                             : serialScanText("Close that program (an older Inkvane, a serial monitor), then press "
                                              "Refresh."),
                         serialScanText("Or unplug the cable and plug it back in: that frees a port left open.")};
    }
    return report;
}

QList<PortEntry> listedPorts(const Report &report)
{
    QList<PortEntry> listed;
    for (const PortEntry &entry : report.ports) {
        if (entry.listed)
            listed.append(entry);
    }
    return listed;
}

int pickPortIndex(const Report &report, const QString &previousPort)
{
    const QList<PortEntry> listed = listedPorts(report);
    if (listed.isEmpty())
        return -1;
    // The previous port is kept even when it is in use, so that a refresh does not move the user's
    // choice to another port.
    if (!previousPort.isEmpty()) {
        for (int i = 0; i < listed.size(); ++i) {
            if (listed.at(i).name == previousPort)
                return i;
        }
    }
    // With COM3 in use and COM5 free the result is 1. When all listed ports are in use it falls
    // back to 0, so the chooser still has a selection.
    if (listed.first().inUse) {
        for (int i = 1; i < listed.size(); ++i) {
            if (!listed.at(i).inUse)
                return i;
        }
    }
    return 0;
}

bool matches(const PortIdentity &identity, const RawPort &port)
{
    // A remembered serial number decides alone: a port with another number, or none, is refused
    // even under the same name or in the same socket.
    if (!identity.serialNumber.isEmpty())
        return port.serialNumber == identity.serialNumber;
    // Two known locations settle it before the name is looked at. A port that is called COM5 like
    // the remembered one but sits in another socket does not match.
    if (!identity.location.isEmpty() && !port.location.isEmpty())
        return port.location == identity.location;
    if (!identity.name.isEmpty())
        return port.name == identity.name;
    // An identity with nothing to compare matches no port, not every port.
    return false;
}

QString replacementPort(const PortIdentity &identity, const QList<RawPort> &ports)
{
    // A cable with a serial number is found by matches under whatever name it gets, so nothing has
    // to be guessed. A vendor id of 0 means that no ids were remembered to search by.
    if (!identity.serialNumber.isEmpty() || identity.vendorId == 0)
        return QString();
    QString candidate;
    int candidates = 0;
    for (const RawPort &port : ports) {
        if (!port.hasUsbIds || port.vendorId != identity.vendorId || port.productId != identity.productId
            || adapterKind(port.vendorId, port.productId) == OtherPort || port.busy)
            continue;
        if (matches(identity, port))
            return QString(); // the cable itself is back
        candidate = port.name;
        ++candidates;
    }
    // One free CH340 cable on COM7 gives "COM7". With a second one on COM8 the result is empty,
    // because a guess could connect to the wrong device.
    return candidates == 1 ? candidate : QString();
}

} // namespace SerialPortScan
