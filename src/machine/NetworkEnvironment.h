#pragma once

#include <QList>
#include <QString>

// This computer's network adapters classified against the machine's address,
// so that a problem of this computer's network (WiFi off, another network,
// the cable out, its own hotspot) can be told from one of the machine.
// Texts are translated in the context "NetworkEnvironment". Link kinds are
// the profile's connection types: 1 Ethernet, 2 WiFi, anything else no
// network link. The machine's own hotspot is 10.42.0.0/24, machine at 10.42.0.1.
namespace NetworkEnvironment {

struct Ipv4Address
{
    quint32 ip = 0; // host order
    int prefixLength = 0;
};

struct Adapter
{
    QString name;      // the human-readable name, else the system name
    int kind = 2;      // 0 WiFi, 1 Ethernet, 2 other (not the link kinds' numbering)
    bool up = false;   // up and running
    bool ignored = false; // looks virtual or tunnelled
    QList<Ipv4Address> addresses;
};

enum State {
    NotNetwork = 0,   // the link kind is neither Ethernet nor WiFi
    BadAddress = 1,   // the machine address is no IPv4 address
    NoAdapter = 2,    // no usable adapter of the link's kind (nor of another type)
    NotJoined = 3,    // such adapters exist, none is up
    NoIpYet = 4,      // one is up without an address outside 169.254.0.0/16
    OtherNetwork = 5, // one is up on another subnet
    OwnAddress = 6,   // this computer holds the machine's address itself
    Detected = 7,     // an adapter is in the machine's subnet
};

struct Check
{
    int state = NotNetwork;
    int linkKind = 0;
    QString machineAddress; // trimmed
    bool hotspot = false;   // the machine address lies in 10.42.0.0/24
    QString adapterName;    // the adapter the state speaks of
    int foundKind = 2;      // that adapter's kind, in state 7 only
    QString adapterAddress; // its address (the machine's in state 6)
    QString subnet;         // "network/prefix" of that address
};

// What a check said while the link was up.
struct LinkSeen
{
    bool seen = false;             // state 5 or 7: an adapter had an address
    bool onMachineNetwork = false; // state 7
    QString adapterName;
    QString subnet;
};

// The texts for a dropped link, when the new check explains it.
struct Loss
{
    bool lost = false;
    int state = NotNetwork;
    QString adapterName;
    QString adapterAddress;
    QString title;
    QString problem;
    QString advice;
};

// Every interface but loopback, with its IPv4 addresses.
QList<Adapter> scanAdapters();
// Whether an interface looks virtual or tunnelled (docker, VPN, hypervisor
// and similar adapters), by its system and human-readable names.
bool isIgnoredAdapterName(const QString &systemName, const QString &humanName);

Check classify(int linkKind, const QString &machineAddress, const QList<Adapter> &adapters);
// One sentence for the user; empty for state 0.
QString describe(const Check &check);
LinkSeen detectedLink(const Check &check);
// Compares the check kept while the link was up with a fresh one.
Loss describeLoss(const LinkSeen &before, const Check &now);

// Strict dotted decimal, trimmed; false for anything else.
bool parseIPv4(const QString &text, quint32 *value);
QString ipv4Text(quint32 value);
// "network/prefix": the address masked to its first prefix bits (all of it
// for 32 or more, none for 0 or less).
QString subnetText(quint32 address, int prefixLength);
bool isHotspotAddress(const QString &text);

} // namespace NetworkEnvironment
