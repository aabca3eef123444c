/*
 * Compares this computer's IPv4 adapters with the machine's address and puts the outcome into
 * sentences for the user. Data runs from a scan of the interfaces into plain adapter records,
 * through a classification that reduces records, link kind and address to one state, and on to the
 * texts worded from that state. For a link that was up, a short record of an earlier check is held
 * against a fresh check to decide whether this computer's side explains the loss. No state is kept
 * between calls, so the classification can also run on a hand-made adapter list.
 */
#include "machine/NetworkEnvironment.h"

#include "platform/SystemDevices.h"

#include <QCoreApplication>
#include <QNetworkInterface>

namespace {

QString networkEnvText(const char *text)
{
    return QCoreApplication::translate("NetworkEnvironment", text);
}

constexpr int wifiAdapter = 0;
constexpr int ethernetAdapter = 1;
constexpr int otherAdapter = 2;

// Both ends are handled apart because shifting a 32-bit value by 32 is undefined in C++, and
// prefix 0 would do just that. A prefix of 24 shifts by 8 and gives 0xFFFFFF00.
quint32 prefixMask(int prefixLength)
{
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - prefixLength);
}

// A computer gives itself such an address when nobody assigned it one, so classify treats an
// adapter holding only these as having no address.
bool isLinkLocal(quint32 ip)
{
    return (ip & 0xFFFF0000u) == 0xA9FE0000u; // 169.254.0.0/16
}

// Link kind 1 (Ethernet) is adapter kind 1, link kind 2 (WiFi) adapter kind 0.
int adapterKindOfLink(int linkKind)
{
    // Anything but 1 falls to WiFi here, so the caller has to rule out other link kinds first, as
    // classify does.
    return linkKind == 1 ? ethernetAdapter : wifiAdapter;
}

int adapterKindOf(const QNetworkInterface &netInterface)
{
    switch (netInterface.type()) {
    case QNetworkInterface::Wifi:
        return wifiAdapter;
    case QNetworkInterface::Ethernet:
        // Wireless adapters report the Ethernet type here; the system knows better.
        return Platform::isWirelessInterface(netInterface.name()) ? wifiAdapter : ethernetAdapter;
    default:
        // Types Qt cannot tell end up here too; classify turns to this kind when the computer has
        // no adapter of the link's own kind.
        return otherAdapter;
    }
}

// The leading space belongs to the suffix, so the sentences place %1 directly after a word and
// still read well when it is empty. An address without a name gives no suffix.
QString adapterSuffix(const NetworkEnvironment::Check &check)
{
    // Passing both values in one arg call fills them in a single pass, so a "%2" inside an adapter
    // name is not taken for a placeholder.
    if (!check.adapterName.isEmpty() && !check.adapterAddress.isEmpty())
        return QStringLiteral(" (%1, %2)").arg(check.adapterName, check.adapterAddress);
    if (!check.adapterName.isEmpty())
        return QStringLiteral(" (%1)").arg(check.adapterName);
    return QString();
}

QString hotspotOwnAddressText(const QString &address)
{
    return networkEnvText("This computer is sharing its own hotspot at %1. Join the machine's hotspot instead.")
        .arg(address);
}

// The kind found can differ from the link kind, because classify accepts any adapter in the
// machine's subnet. The user is then told which way the machine is reachable; a found kind of 2
// (other) gets the wording of the chosen link.
QString detectedText(const NetworkEnvironment::Check &check)
{
    const QString suffix = adapterSuffix(check);
    if (check.linkKind == 1) {
        return check.foundKind == wifiAdapter
            ? networkEnvText("The machine is reachable over WiFi%1, not Ethernet. Press Connect.").arg(suffix)
            : networkEnvText("Ethernet detected%1. Press Connect.").arg(suffix);
    }
    if (check.foundKind == ethernetAdapter)
        return networkEnvText("The machine is reachable over Ethernet%1, not WiFi. Press Connect.").arg(suffix);
    return check.hotspot ? networkEnvText("Machine hotspot detected%1. Press Connect.").arg(suffix)
                         : networkEnvText("WiFi detected%1. Press Connect.").arg(suffix);
}

// Called once describeLoss has decided that the link is lost, which rules out the states that
// reach the default branch.
QString lossProblemText(const NetworkEnvironment::Check &now)
{
    const bool ethernet = now.linkKind == 1;
    switch (now.state) {
    case NetworkEnvironment::NoAdapter:
        return ethernet ? networkEnvText("The Ethernet adapter is no longer on this computer.")
                        : networkEnvText("The WiFi adapter is no longer on this computer.");
    case NetworkEnvironment::NotJoined:
        if (ethernet)
            return networkEnvText("The Ethernet cable was unplugged or the adapter was switched off.");
        return now.hotspot ? networkEnvText("This computer is no longer on the machine's hotspot: WiFi was switched "
                                            "off or disconnected.")
                           : networkEnvText("WiFi was switched off or disconnected.");
    case NetworkEnvironment::NoIpYet:
        return networkEnvText("The connection dropped and is being set up again; it has no address yet.");
    case NetworkEnvironment::OtherNetwork:
        if (ethernet)
            return networkEnvText("Ethernet is now on another network (%1), not the machine's.").arg(now.adapterAddress);
        return now.hotspot
            ? networkEnvText("This computer left the machine's hotspot and joined another network (%1).")
                  .arg(now.adapterAddress)
            : networkEnvText("This computer left the machine's WiFi network and is now on another (%1).")
                  .arg(now.adapterAddress);
    case NetworkEnvironment::OwnAddress:
        return networkEnvText("This computer is now sharing a network of its own at %1, not joined to the machine's.")
            .arg(now.machineAddress);
    default:
        return QString();
    }
}

} // namespace

namespace NetworkEnvironment {

// The prefixes are tried on the system name alone, the parts anywhere in either name. "br-" thus
// catches "br-1a2b" but not "br0". The result is a hint and not a verdict: classify can still
// accept such an adapter in its subnet search.
bool isIgnoredAdapterName(const QString &systemName, const QString &humanName)
{
    // Entries in both lists must be lower case, since the names are lowered before the comparison.
    static const char *const prefixes[] = {"docker", "veth", "br-", "virbr", "vmnet", "vboxnet", "tun", "tap",
                                           "wg", "zt", "lo", "tailscale", "bond", "dummy", "ifb"};
    static const char *const parts[] = {"virtual", "vmware", "vethernet", "hyper-v", "bluetooth", "vpn", "tap-",
                                        "loopback", "tunnel", "pseudo", "wi-fi direct", "wifi direct", "connection*"};
    const QString system = systemName.toLower();
    const QString human = humanName.toLower();
    for (const char *prefix : prefixes) {
        if (system.startsWith(QLatin1String(prefix)))
            return true;
    }
    for (const char *part : parts) {
        if (human.contains(QLatin1String(part)) || system.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

QList<Adapter> scanAdapters()
{
    QList<Adapter> adapters;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netInterface : interfaces) {
        if (netInterface.flags().testFlag(QNetworkInterface::IsLoopBack)
            || netInterface.type() == QNetworkInterface::Loopback)
            continue;
        Adapter adapter;
        const QString human = netInterface.humanReadableName();
        adapter.name = human.isEmpty() ? netInterface.name() : human;
        // Up means enabled, running means operational as well. An enabled port without a cable
        // typically lacks the second flag and so counts as down.
        adapter.up = netInterface.flags().testFlag(QNetworkInterface::IsUp)
            && netInterface.flags().testFlag(QNetworkInterface::IsRunning);
        adapter.kind = adapterKindOf(netInterface);
        adapter.ignored = isIgnoredAdapterName(netInterface.name(), human);
        const QList<QNetworkAddressEntry> entries = netInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            adapter.addresses.append({entry.ip().toIPv4Address(), entry.prefixLength()});
        }
        // An adapter without any IPv4 address is kept with an empty list; classify needs it to
        // tell "no address yet" from "no adapter".
        adapters.append(adapter);
    }
    return adapters;
}

// The tests run from the most telling finding to the least, and the first that holds decides:
// unusable input, the machine's address on this computer, an adapter in the machine's subnet, then
// the reasons why there is none. Changing the order changes the answers.
Check classify(int linkKind, const QString &machineAddress, const QList<Adapter> &adapters)
{
    Check check;
    check.linkKind = linkKind;
    check.machineAddress = machineAddress.trimmed();
    if (linkKind != 1 && linkKind != 2)
        return check;
    quint32 machine = 0;
    if (!parseIPv4(check.machineAddress, &machine)) {
        check.state = BadAddress;
        return check;
    }
    // Set before the adapters are looked at, so that each state from here on can be worded for the
    // hotspot.
    check.hotspot = isHotspotAddress(check.machineAddress);
    const int linkAdapterKind = adapterKindOfLink(linkKind);

    // Has to come before the subnet search: an adapter holding the machine's address differs from
    // it in no bit and would pass as Detected. Ignored adapters count here whatever their kind.
    for (const Adapter &adapter : adapters) {
        if (!adapter.up)
            continue;
        for (const Ipv4Address &address : adapter.addresses) {
            if (address.ip == machine) {
                check.state = OwnAddress;
                check.adapterName = adapter.name;
                check.adapterAddress = ipv4Text(machine);
                check.subnet = subnetText(machine, address.prefixLength);
                return check;
            }
        }
    }

    // An ignored adapter still counts when it is of the link's own kind: a
    // USB WiFi stick can carry a name that reads as virtual.
    const Adapter *found = nullptr;
    Ipv4Address foundAddress;
    for (const Adapter &adapter : adapters) {
        if (!adapter.up || (adapter.ignored && adapter.kind != linkAdapterKind))
            continue;
        if (found && (found->kind == linkAdapterKind || adapter.kind != linkAdapterKind))
            continue;
        for (const Ipv4Address &address : adapter.addresses) {
            // Very short prefixes say little about a shared network: with /0 the mask is 0 and any
            // machine address would match.
            if (isLinkLocal(address.ip) || address.prefixLength < 8 || address.prefixLength > 30)
                continue;
            if (((address.ip ^ machine) & prefixMask(address.prefixLength)) == 0) {
                found = &adapter;
                foundAddress = address;
                break;
            }
        }
    }
    if (found) {
        check.state = Detected;
        check.adapterName = found->name;
        check.foundKind = found->kind;
        check.adapterAddress = ipv4Text(foundAddress.ip);
        check.subnet = subnetText(foundAddress.ip, foundAddress.prefixLength);
        return check;
    }

    // No adapter reaches the machine's subnet from here on. Adapters that are down are collected
    // too, since their presence separates NotJoined from NoAdapter.
    QList<const Adapter *> candidates;
    // Adapters of type "other" stand in only when none of the link's kind exists. A computer with
    // nothing but WiFi therefore gets NoAdapter for an Ethernet link.
    for (const int kind : {linkAdapterKind, otherAdapter}) {
        for (const Adapter &adapter : adapters) {
            if (!adapter.ignored && adapter.kind == kind)
                candidates.append(&adapter);
        }
        if (!candidates.isEmpty())
            break;
    }
    if (candidates.isEmpty()) {
        check.state = NoAdapter;
        return check;
    }
    // A real address on any candidate outweighs a candidate still waiting for one, hence a full
    // pass of its own before the next loop.
    for (const Adapter *candidate : qAsConst(candidates)) {
        if (!candidate->up)
            continue;
        for (const Ipv4Address &address : candidate->addresses) {
            if (isLinkLocal(address.ip))
                continue;
            check.state = OtherNetwork;
            check.adapterName = candidate->name;
            check.adapterAddress = ipv4Text(address.ip);
            check.subnet = subnetText(address.ip, address.prefixLength);
            return check;
        }
    }
    // A candidate that is up here has no address at all or only link-local ones.
    for (const Adapter *candidate : qAsConst(candidates)) {
        if (candidate->up) {
            check.state = NoIpYet;
            check.adapterName = candidate->name;
            return check;
        }
    }
    check.state = NotJoined;
    // With all candidates down, the first in scan order lends its name.
    check.adapterName = candidates.first()->name;
    return check;
}

QString describe(const Check &check)
{
    const bool ethernet = check.linkKind == 1;
    switch (check.state) {
    case BadAddress:
        return networkEnvText("Enter the machine's IP address.");
    case NoAdapter:
        return ethernet ? networkEnvText("No Ethernet adapter found on this computer.")
                        : networkEnvText("No WiFi adapter found on this computer.");
    case NotJoined:
        if (ethernet)
            return networkEnvText("Ethernet cable not connected.");
        return check.hotspot ? networkEnvText("Not on the machine's hotspot: WiFi is off or not joined.")
                             : networkEnvText("WiFi is off or not joined to a network.");
    case NoIpYet: {
        const QString linkWord = ethernet ? networkEnvText("Ethernet")
                                          : (check.hotspot ? networkEnvText("Hotspot") : networkEnvText("WiFi"));
        // The adapter's own name is preferred; the general word steps in when the check carries
        // none.
        return networkEnvText("%1 is joined but has no address yet. Wait a few seconds.")
            .arg(check.adapterName.isEmpty() ? linkWord : check.adapterName);
    }
    case OtherNetwork:
        if (ethernet)
            return networkEnvText("Ethernet is on another network (%1), not the machine's (%2).")
                .arg(check.adapterAddress, check.machineAddress);
        return check.hotspot
            ? networkEnvText("Not on the machine's hotspot: WiFi is on another network (%1).").arg(check.adapterAddress)
            : networkEnvText("WiFi is on another network (%1), not the machine's (%2).")
                  .arg(check.adapterAddress, check.machineAddress);
    case OwnAddress:
        return check.hotspot
            ? hotspotOwnAddressText(check.machineAddress)
            : networkEnvText("This computer already uses %1, the machine's address.").arg(check.machineAddress);
    case Detected:
        return detectedText(check);
    default:
        return QString();
    }
}

// Meant for a check taken while the link works. States other than these two leave seen false, and
// describeLoss then never reports a loss.
LinkSeen detectedLink(const Check &check)
{
    LinkSeen seen;
    if (check.state != OtherNetwork && check.state != Detected)
        return seen;
    seen.seen = true;
    seen.onMachineNetwork = check.state == Detected;
    seen.adapterName = check.adapterName;
    seen.subnet = check.subnet;
    return seen;
}

Loss describeLoss(const LinkSeen &before, const Check &now)
{
    Loss loss;
    // State and adapter are filled in even when no loss is found; the three texts stay empty in
    // that case.
    loss.state = now.state;
    loss.adapterName = now.adapterName;
    loss.adapterAddress = now.adapterAddress;
    // If the computer was on the machine's network, any other state explains the drop. If the link
    // worked from another subnet, being on another subnet is nothing new, so only a missing,
    // unjoined or addressless adapter explains it.
    const bool explains = before.onMachineNetwork
        ? now.state != Detected
        : (now.state == NoAdapter || now.state == NotJoined || now.state == NoIpYet);
    // Relies on the order of the State values: 0 and 1 speak of the input and tell nothing about
    // the adapters.
    loss.lost = before.seen && now.state > BadAddress && explains;
    if (!loss.lost)
        return loss;
    if (now.linkKind == 1) {
        loss.title = networkEnvText("Ethernet disconnected");
        loss.advice = networkEnvText("Check the Ethernet cable at both ends, then connect again. A job that was "
                                     "already sent keeps running on the machine.");
    } else if (now.hotspot) {
        loss.title = networkEnvText("Hotspot not connected");
        loss.advice = networkEnvText("Rejoin the machine's hotspot (its name starts with HVLOMA), then connect "
                                     "again. A job that was already sent keeps running on the machine.");
    } else {
        loss.title = networkEnvText("WiFi connection lost");
        loss.advice = networkEnvText("Rejoin the machine's WiFi network, then connect again. A job that was already "
                                     "sent keeps running on the machine.");
    }
    loss.problem = lossProblemText(now);
    return loss;
}

// The target is written only on success, so a caller's value survives a refused text. A null
// pointer is allowed for a mere check.
bool parseIPv4(const QString &text, quint32 *value)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 result = 0;
    for (const QString &part : parts) {
        // Splitting keeps empty parts, so "10..0.1" is caught here. Three digits at most also keep
        // the number far from overflow.
        if (part.isEmpty() || part.size() > 3)
            return false;
        // Compared by range because toUInt alone would let a sign such as "+5" through.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const uint octet = part.toUInt();
        if (octet > 255)
            return false;
        result = (result << 8) | octet;
    }
    if (value)
        *value = result;
    return true;
}

QString ipv4Text(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

QString subnetText(quint32 address, int prefixLength)
{
    return QStringLiteral("%1/%2").arg(ipv4Text(address & prefixMask(prefixLength))).arg(prefixLength);
}

bool isHotspotAddress(const QString &text)
{
    quint32 value = 0;
    return parseIPv4(text, &value) && (value & 0xFFFFFF00u) == 0x0A2A0000u; // 10.42.0.0/24
}

} // namespace NetworkEnvironment
