/*
 * Checks how a computer's network adapters are judged against a machine's IPv4 address, from
 * parsing the address up to the sentences a user reads. Apart from one scan of the real adapters
 * at the end, the tests work on made-up values, so the computer running them does not matter.
 * classify() turns a link kind, an address and an adapter list into a Check with a state from 0 to
 * 7. describe() words that Check, detectedLink() condenses it into a LinkSeen, and describeLoss()
 * compares an earlier LinkSeen with a newer Check. The tests share no state and depend on no
 * order.
 */
#include "common/TestMain.h"

#include "machine/NetworkEnvironment.h"

#include <QNetworkInterface>

using namespace NetworkEnvironment;

// Lets QTest keep a whole adapter list in one data column. The macro specialises a Qt template, so
// it has to stand outside any namespace, and before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(QList<NetworkEnvironment::Adapter>)

namespace {

// Values of Adapter::kind and Check::foundKind. They are numbered differently from linkKind, where
// 1 asks for Ethernet and 2 for WiFi: Ethernet is 1 in both, but WiFi is 0 here and 2 there, so
// the two must not be compared directly.
constexpr int wifi = 0;
constexpr int ethernet = 1;
constexpr int otherKind = 2;

// "a.b.c.d/prefix" entries.
Adapter adapter(const QString &name, int kind, bool up, const QStringList &addresses, bool ignored = false)
{
    Adapter result;
    result.name = name;
    result.kind = kind;
    result.up = up;
    result.ignored = ignored;
    for (const QString &text : addresses) {
        Ipv4Address address;
        const bool parsed = parseIPv4(text.section(QLatin1Char('/'), 0, 0), &address.ip);
        // A mistyped row stops a debug build here. Where asserts are compiled out nothing else
        // reads parsed, hence the Q_UNUSED.
        Q_ASSERT_X(parsed, "adapter", qPrintable(text));
        Q_UNUSED(parsed)
        address.prefixLength = text.section(QLatin1Char('/'), 1).toInt();
        result.addresses << address;
    }
    return result;
}

// Builds a Check by hand instead of through classify(), so the loss tests can pair any state with
// any link kind without finding adapters that produce it.
Check check(int state, int linkKind, const QString &machine)
{
    Check result;
    result.state = state;
    result.linkKind = linkKind;
    result.machineAddress = machine;
    // Taken from the address rather than passed in, so the flag cannot contradict the machine
    // address of the same Check.
    result.hotspot = isHotspotAddress(machine);
    result.adapterName = QStringLiteral("wlan0");
    // Lies outside both machine networks used with this helper, so a text that quotes it can be
    // told from one that quotes the machine's address.
    result.adapterAddress = QStringLiteral("192.168.7.20");
    return result;
}

} // namespace

// QTest runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row; a misspelt pair would leave the test
// without its rows.
class TestNetworkEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void addresses();
    void classification_data();
    void classification();
    void wording_data();
    void wording();
    void linkSeen();
    void loss_data();
    void loss();
    void notLost_data();
    void notLost();
    void ignoreRule_data();
    void ignoreRule();
    void scannedAdapters();
};

// Pins the text rules for addresses and subnets on which the later rows rely.
void TestNetworkEnvironment::addresses()
{
    quint32 value = 0;
    // Blanks around the address are accepted, as they are easily typed along with it.
    QVERIFY(parseIPv4(QStringLiteral(" 192.168.1.7 "), &value));
    // The first octet sits in the top byte: 192, 168, 1 and 7 are C0, A8, 01 and 07. The subnet
    // arithmetic and the loopback check in scannedAdapters() depend on this order.
    QCOMPARE(value, 0xC0A80107u);
    QCOMPARE(ipv4Text(value), QStringLiteral("192.168.1.7"));
    // Exactly four decimal octets of 0 to 255 are wanted. Looser parsers read "127.1" and
    // "0x7f.0.0.1" as loopback, so these two show that such shorthand stays refused.
    for (const char *bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.x", "1..3.4", "0x7f.0.0.1", "127.1",
                            "1.2.3.4/24", "-1.2.3.4", "1234.1.1.1"})
        QVERIFY2(!parseIPv4(QString::fromLatin1(bad), &value), bad);
    // The host bits are cleared before printing. With /12 four bits of the second octet remain, so
    // 168 & 240 gives 160. A /0 has to clear everything, although shifting a 32-bit value by 32 is
    // undefined in C++.
    QCOMPARE(subnetText(0xC0A80107u, 24), QStringLiteral("192.168.1.0/24"));
    QCOMPARE(subnetText(0xC0A80107u, 32), QStringLiteral("192.168.1.7/32"));
    QCOMPARE(subnetText(0xC0A80107u, 0), QStringLiteral("0.0.0.0/0"));
    QCOMPARE(subnetText(0xC0A80107u, 12), QStringLiteral("192.160.0.0/12"));
    QVERIFY(isHotspotAddress(QStringLiteral("10.42.0.1")));
    QVERIFY(isHotspotAddress(QStringLiteral("10.42.0.255")));
    QVERIFY(!isHotspotAddress(QStringLiteral("10.42.1.1")));
    QVERIFY(!isHotspotAddress(QStringLiteral("hotspot")));
}

// Each row gives the input of classify() and the fields expected back. As the rows show, the
// states are 0 nothing checked, 1 bad address, 2 no adapter, 3 none up, 4 up without a usable
// address, 5 on another network, 6 the machine's address is this computer's own, and 7 on the
// machine's network. The last column, foundKind, is 2 in every row that does not end in state 7.
void TestNetworkEnvironment::classification_data()
{
    QTest::addColumn<int>("linkKind");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QList<Adapter>>("adapters");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("adapterName");
    QTest::addColumn<QString>("adapterAddress");
    QTest::addColumn<QString>("subnet");
    QTest::addColumn<int>("foundKind");

    // An ordinary home network that contains none of the machine addresses below. Rows use it to
    // show that an adapter which is up but elsewhere does not count as a match.
    const Adapter home = adapter(QStringLiteral("wlan0"), wifi, true, {QStringLiteral("192.168.1.30/24")});
    QTest::newRow("link kind 0 looks at nothing") << 0 << "no address" << QList<Adapter>{home} << 0 << "" << "" << "" << 2;
    // A bad address ends the check before the adapters are looked at: home is up, yet no adapter
    // name comes back.
    QTest::newRow("bad address") << 2 << "192.168.4" << QList<Adapter>{home} << 1 << "" << "" << "" << 2;
    // The blanks around the address are deliberate: it must be trimmed before both the subnet
    // match and the hotspot test.
    QTest::newRow("hotspot detected")
        << 2 << " 10.42.0.1 " << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"10.42.0.23/24"})} << 7
        << "wlan0" << "10.42.0.23" << "10.42.0.0/24" << wifi;
    // The search for the computer's own address also covers adapters marked ignored and of another
    // kind. Otherwise a hotspot shared by this computer would be missed and home would be reported
    // as state 5.
    QTest::newRow("own hotspot, virtual adapter")
        << 2 << "10.42.0.1"
        << QList<Adapter>{home, adapter(QStringLiteral("Wi-Fi Direct Virtual Adapter"), otherKind, true, {"10.42.0.1/24"}, true)}
        << 6 << "Wi-Fi Direct Virtual Adapter" << "10.42.0.1" << "10.42.0.0/24" << 2;
    // The address equals the machine's, but an adapter that is down cannot be using it, so the
    // result is 3 and not 6. The adapter is still named, without address or subnet.
    QTest::newRow("own address on a down adapter does not count")
        << 2 << "10.42.0.1" << QList<Adapter>{adapter(QStringLiteral("ap0"), wifi, false, {"10.42.0.1/24"})} << 3
        << "ap0" << "" << "" << 2;
    // An address from 169.254.x.x is self-assigned and shows that no network address was obtained,
    // so it is treated as none and left out of the result.
    QTest::newRow("only link-local")
        << 2 << "192.168.4.1" << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"169.254.10.20/16"})} << 4
        << "wlan0" << "" << "" << 2;
    QTest::newRow("/31 never matches")
        << 2 << "192.168.4.1" << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.4.0/31"})} << 5
        << "wlan0" << "192.168.4.0" << "192.168.4.0/31" << 2;
    QTest::newRow("/32 never matches")
        << 2 << "192.168.4.1" << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.4.2/32"})} << 5
        << "wlan0" << "192.168.4.2" << "192.168.4.2/32" << 2;
    QTest::newRow("/7 never matches")
        << 2 << "10.1.2.3" << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"10.200.0.5/7"})} << 5
        << "wlan0" << "10.200.0.5" << "10.0.0.0/7" << 2;
    QTest::newRow("/8 matches")
        << 2 << "10.1.2.3" << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"10.200.0.5/8"})} << 7
        << "wlan0" << "10.200.0.5" << "10.0.0.0/8" << wifi;
    // vEthernet has a fitting subnet, but it is ignored and not of the WiFi kind asked for, so the
    // check falls back to wlan0 and reports it as elsewhere.
    QTest::newRow("ignored adapter of the other kind not taken")
        << 2 << "192.168.4.1"
        << QList<Adapter>{adapter(QStringLiteral("vEthernet"), ethernet, true, {"192.168.4.9/24"}, true), home} << 5
        << "wlan0" << "192.168.1.30" << "192.168.1.0/24" << 2;
    // An ignored adapter still counts when its kind is the one asked for, which keeps a virtual
    // WiFi adapter usable.
    QTest::newRow("ignored adapter of the link's kind taken")
        << 2 << "192.168.4.1"
        << QList<Adapter>{adapter(QStringLiteral("Virtual WiFi"), wifi, true, {"192.168.4.9/24"}, true)} << 7
        << "Virtual WiFi" << "192.168.4.9" << "192.168.4.0/24" << wifi;
    // The link kind is a preference, not a filter: a match over the other kind still gives state
    // 7, and foundKind tells which one it was.
    QTest::newRow("Ethernet link reaches over WiFi")
        << 1 << "192.168.4.1" << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.4.20/24"})} << 7
        << "wlan0" << "192.168.4.20" << "192.168.4.0/24" << wifi;
    // wlan0 matches first but is WiFi, so eth0 replaces it. eth1 fits just as well and does not
    // replace eth0, so among adapters of the wanted kind the first match stays.
    QTest::newRow("a later match of the link's kind replaces one of another")
        << 1 << "192.168.4.1"
        << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.4.20/24"}),
                          adapter(QStringLiteral("eth0"), ethernet, true, {"192.168.4.21/24"}),
                          adapter(QStringLiteral("eth1"), ethernet, true, {"192.168.4.22/24"})}
        << 7 << "eth0" << "192.168.4.21" << "192.168.4.0/24" << ethernet;
    // A WiFi adapter on another network is no substitute for a missing Ethernet adapter, so the
    // answer is "no adapter" and not "elsewhere".
    QTest::newRow("no Ethernet adapter, WiFi elsewhere")
        << 1 << "192.168.4.1" << QList<Adapter>{home} << 2 << "" << "" << "" << 2;
    QTest::newRow("no adapter at all") << 2 << "192.168.4.1" << QList<Adapter>{} << 2 << "" << "" << "" << 2;
    QTest::newRow("adapters of another type stand in")
        << 2 << "192.168.4.1"
        << QList<Adapter>{adapter(QStringLiteral("ppp0"), otherKind, false, {}),
                          adapter(QStringLiteral("usb0"), otherKind, true, {"172.20.10.2/28"})}
        << 5 << "usb0" << "172.20.10.2" << "172.20.10.0/28" << 2;
    // With several candidates down, the first one listed is named.
    QTest::newRow("none up")
        << 1 << "192.168.4.1"
        << QList<Adapter>{adapter(QStringLiteral("eth0"), ethernet, false, {}), adapter(QStringLiteral("eth1"), ethernet, false, {})}
        << 3 << "eth0" << "" << "" << 2;
    // An adapter that is up is preferred to an earlier one that is down, so eth1 is named and the
    // state is 4, not 3.
    QTest::newRow("first up without address")
        << 1 << "192.168.4.1"
        << QList<Adapter>{adapter(QStringLiteral("eth0"), ethernet, false, {}),
                          adapter(QStringLiteral("eth1"), ethernet, true, {"169.254.3.3/16"})}
        << 4 << "eth1" << "" << "" << 2;
}

void TestNetworkEnvironment::classification()
{
    QFETCH(int, linkKind);
    QFETCH(QString, machine);
    QFETCH(QList<Adapter>, adapters);
    QFETCH(int, state);
    QFETCH(QString, adapterName);
    QFETCH(QString, adapterAddress);
    QFETCH(QString, subnet);
    QFETCH(int, foundKind);
    const Check result = classify(linkKind, machine, adapters);
    QCOMPARE(result.state, state);
    QCOMPARE(result.linkKind, linkKind);
    // The Check carries the trimmed address, which the texts later quote.
    QCOMPARE(result.machineAddress, machine.trimmed());
    QCOMPARE(result.adapterName, adapterName);
    QCOMPARE(result.adapterAddress, adapterAddress);
    QCOMPARE(result.subnet, subnet);
    QCOMPARE(result.foundKind, foundKind);
    // For states 0 and 1 the flag is expected to be off; from 2 on it follows from the address
    // alone, whatever the adapters look like.
    QCOMPARE(result.hotspot, state > 1 && machine.trimmed().startsWith(QLatin1String("10.42.0.")));
}

// The text depends on state, link kind and whether the address is a hotspot one, so row names give
// the expected state followed by the case. Each list below is the smallest that makes classify()
// reach that state.
void TestNetworkEnvironment::wording_data()
{
    QTest::addColumn<int>("linkKind");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QList<Adapter>>("adapters");
    QTest::addColumn<QString>("text");

    const QList<Adapter> none;
    const QList<Adapter> wifiDown{adapter(QStringLiteral("wlan0"), wifi, false, {})};
    const QList<Adapter> ethDown{adapter(QStringLiteral("eth0"), ethernet, false, {})};
    const QList<Adapter> wifiLinkLocal{adapter(QStringLiteral("wlan0"), wifi, true, {"169.254.1.1/16"})};
    const QList<Adapter> wifiHome{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.1.30/24"})};
    const QList<Adapter> ethHome{adapter(QStringLiteral("eth0"), ethernet, true, {"192.168.1.30/24"})};
    const QList<Adapter> ownHotspot{adapter(QStringLiteral("ap0"), wifi, true, {"10.42.0.1/24"})};
    const QList<Adapter> onHotspot{adapter(QStringLiteral("wlan0"), wifi, true, {"10.42.0.23/24"})};
    const QList<Adapter> ethOnHotspot{adapter(QStringLiteral("eth0"), ethernet, true, {"10.42.0.23/24"})};
    const QList<Adapter> wifiOnMachine{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.4.20/24"})};
    const QList<Adapter> ethOnMachine{adapter(QStringLiteral("eth0"), ethernet, true, {"192.168.4.20/24"})};
    const QString hot = QStringLiteral("10.42.0.1");
    const QString lan = QStringLiteral("192.168.4.1");

    QTest::newRow("0") << 0 << lan << wifiHome << QString();
    // The address is bad and there is no adapter either; the address complaint comes first.
    QTest::newRow("1") << 2 << "x" << none << "Enter the machine's IP address.";
    QTest::newRow("2 eth") << 1 << lan << none << "No Ethernet adapter found on this computer.";
    QTest::newRow("2 hotspot") << 2 << hot << none << "No WiFi adapter found on this computer.";
    QTest::newRow("3 eth") << 1 << lan << ethDown << "Ethernet cable not connected.";
    QTest::newRow("3 hotspot") << 2 << hot << wifiDown << "Not on the machine's hotspot: WiFi is off or not joined.";
    QTest::newRow("3 wifi") << 2 << lan << wifiDown << "WiFi is off or not joined to a network.";
    QTest::newRow("4") << 2 << lan << wifiLinkLocal << "wlan0 is joined but has no address yet. Wait a few seconds.";
    QTest::newRow("5 eth") << 1 << lan << ethHome
                           << "Ethernet is on another network (192.168.1.30), not the machine's (192.168.4.1).";
    // The hotspot form leaves out the machine's address, while the plain WiFi and Ethernet forms
    // quote both addresses.
    QTest::newRow("5 hotspot") << 2 << hot << wifiHome
                               << "Not on the machine's hotspot: WiFi is on another network (192.168.1.30).";
    QTest::newRow("5 wifi") << 2 << lan << wifiHome
                            << "WiFi is on another network (192.168.1.30), not the machine's (192.168.4.1).";
    const QString sharing = QStringLiteral("This computer is sharing its own hotspot at 10.42.0.1. Join the machine's hotspot instead.");
    QTest::newRow("6 hotspot") << 2 << hot << ownHotspot << sharing;
    // Ethernet is asked for while the address sits on a WiFi adapter. The own-address check
    // ignores the link kind, so the text is the same as for WiFi.
    QTest::newRow("6 eth, hotspot address") << 1 << hot << ownHotspot << sharing;
    QTest::newRow("6 wifi") << 2 << lan << QList<Adapter>{adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.4.1/24"})}
                            << "This computer already uses 192.168.4.1, the machine's address.";
    QTest::newRow("7 hotspot") << 2 << hot << onHotspot << "Machine hotspot detected (wlan0, 10.42.0.23). Press Connect.";
    // When the match came over the other kind, the text names the kind really found, and this
    // takes priority over the hotspot wording.
    QTest::newRow("7 hotspot over Ethernet") << 2 << hot << ethOnHotspot
                                             << "The machine is reachable over Ethernet (eth0, 10.42.0.23), not WiFi. Press Connect.";
    QTest::newRow("7 wifi") << 2 << lan << wifiOnMachine << "WiFi detected (wlan0, 192.168.4.20). Press Connect.";
    QTest::newRow("7 wifi over Ethernet") << 2 << lan << ethOnMachine
                                          << "The machine is reachable over Ethernet (eth0, 192.168.4.20), not WiFi. Press Connect.";
    QTest::newRow("7 eth") << 1 << lan << ethOnMachine << "Ethernet detected (eth0, 192.168.4.20). Press Connect.";
    QTest::newRow("7 eth over WiFi") << 1 << lan << wifiOnMachine
                                     << "The machine is reachable over WiFi (wlan0, 192.168.4.20), not Ethernet. Press Connect.";
}

// Goes through classify() rather than a hand-made Check, so a change in either step shows up here.
void TestNetworkEnvironment::wording()
{
    QFETCH(int, linkKind);
    QFETCH(QString, machine);
    QFETCH(QList<Adapter>, adapters);
    QFETCH(QString, text);
    QCOMPARE(describe(classify(linkKind, machine, adapters)), text);
}

// A LinkSeen is what is remembered for a later describeLoss(). An adapter on another network also
// counts as seen, but with onMachineNetwork off, and that flag decides which later states are a
// loss.
void TestNetworkEnvironment::linkSeen()
{
    const LinkSeen detected = detectedLink(
        classify(2, QStringLiteral("10.42.0.1"), {adapter(QStringLiteral("wlan0"), wifi, true, {"10.42.0.23/24"})}));
    QVERIFY(detected.seen);
    QVERIFY(detected.onMachineNetwork);
    QCOMPARE(detected.adapterName, QStringLiteral("wlan0"));
    QCOMPARE(detected.subnet, QStringLiteral("10.42.0.0/24"));

    const LinkSeen elsewhere = detectedLink(
        classify(2, QStringLiteral("192.168.4.1"), {adapter(QStringLiteral("wlan0"), wifi, true, {"192.168.1.3/24"})}));
    QVERIFY(elsewhere.seen);
    QVERIFY(!elsewhere.onMachineNetwork);

    // Nothing found must leave the names empty as well, so that no stale adapter is carried along.
    const LinkSeen nothing = detectedLink(classify(2, QStringLiteral("192.168.4.1"), {}));
    QVERIFY(!nothing.seen);
    QVERIFY(nothing.adapterName.isEmpty());
    QVERIFY(nothing.subnet.isEmpty());
}

// Covers the states that end a link once on the machine's network, 2 to 6, for Ethernet, hotspot
// and plain WiFi. The title depends on the link alone, the problem text mostly on the state.
void TestNetworkEnvironment::loss_data()
{
    QTest::addColumn<int>("linkKind");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("problem");

    const QString eth = QStringLiteral("192.168.4.1");
    const QString hot = QStringLiteral("10.42.0.1");
    // The placeholder takes the machine's address, since in state 6 that is the one this computer
    // holds, and not the adapter address set by check().
    const QString sharing = QStringLiteral("This computer is now sharing a network of its own at %1, not joined to the machine's.");
    const QString noAddress = QStringLiteral("The connection dropped and is being set up again; it has no address yet.");
    QTest::newRow("eth 2") << 1 << eth << 2 << "Ethernet disconnected" << "The Ethernet adapter is no longer on this computer.";
    QTest::newRow("eth 3") << 1 << eth << 3 << "Ethernet disconnected"
                           << "The Ethernet cable was unplugged or the adapter was switched off.";
    QTest::newRow("eth 4") << 1 << eth << 4 << "Ethernet disconnected" << noAddress;
    QTest::newRow("eth 5") << 1 << eth << 5 << "Ethernet disconnected"
                           << "Ethernet is now on another network (192.168.7.20), not the machine's.";
    QTest::newRow("eth 6") << 1 << eth << 6 << "Ethernet disconnected" << sharing.arg(eth);
    QTest::newRow("hotspot 2") << 2 << hot << 2 << "Hotspot not connected" << "The WiFi adapter is no longer on this computer.";
    QTest::newRow("hotspot 3") << 2 << hot << 3 << "Hotspot not connected"
                               << "This computer is no longer on the machine's hotspot: WiFi was switched off or disconnected.";
    QTest::newRow("hotspot 4") << 2 << hot << 4 << "Hotspot not connected" << noAddress;
    QTest::newRow("hotspot 5") << 2 << hot << 5 << "Hotspot not connected"
                               << "This computer left the machine's hotspot and joined another network (192.168.7.20).";
    QTest::newRow("hotspot 6") << 2 << hot << 6 << "Hotspot not connected" << sharing.arg(hot);
    QTest::newRow("wifi 2") << 2 << eth << 2 << "WiFi connection lost" << "The WiFi adapter is no longer on this computer.";
    QTest::newRow("wifi 3") << 2 << eth << 3 << "WiFi connection lost" << "WiFi was switched off or disconnected.";
    QTest::newRow("wifi 4") << 2 << eth << 4 << "WiFi connection lost" << noAddress;
    QTest::newRow("wifi 5") << 2 << eth << 5 << "WiFi connection lost"
                            << "This computer left the machine's WiFi network and is now on another (192.168.7.20).";
    QTest::newRow("wifi 6") << 2 << eth << 6 << "WiFi connection lost" << sharing.arg(eth);
}

void TestNetworkEnvironment::loss()
{
    QFETCH(int, linkKind);
    QFETCH(QString, machine);
    QFETCH(int, state);
    QFETCH(QString, title);
    QFETCH(QString, problem);
    // Stands for a link that was up on the machine's network, the case in which every state from 2
    // to 6 is a loss.
    LinkSeen before;
    before.seen = true;
    before.onMachineNetwork = true;
    // Its adapter is named wlan0 even in the Ethernet rows, so their texts pass only if the
    // wording follows linkKind and not the adapter.
    const Check now = check(state, linkKind, machine);
    const Loss result = describeLoss(before, now);
    QVERIFY(result.lost);
    QCOMPARE(result.state, state);
    QCOMPARE(result.adapterName, now.adapterName);
    QCOMPARE(result.adapterAddress, now.adapterAddress);
    QCOMPARE(result.title, title);
    QCOMPARE(result.problem, problem);
    const QString keepsRunning = QStringLiteral(" then connect again. A job that was already sent keeps running on the machine.");
    // The link kind is asked before the hotspot flag: over Ethernet the advice is about the cable,
    // whatever the address.
    if (linkKind == 1)
        QCOMPARE(result.advice, QStringLiteral("Check the Ethernet cable at both ends,") + keepsRunning);
    else if (now.hotspot)
        QCOMPARE(result.advice, QStringLiteral("Rejoin the machine's hotspot (its name starts with HVLOMA),") + keepsRunning);
    else
        QCOMPARE(result.advice, QStringLiteral("Rejoin the machine's WiFi network,") + keepsRunning);
}

// Despite the name, three rows are losses. They mark the border for a link that was on another
// network: it is lost when the adapter is gone, down or without address (2 to 4), but not while it
// still has an address somewhere (5 to 7).
void TestNetworkEnvironment::notLost_data()
{
    QTest::addColumn<bool>("seen");
    QTest::addColumn<bool>("onMachineNetwork");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("lost");
    QTest::newRow("machine network, still there") << true << true << 7 << false;
    // States 0 and 1 mean that the settings changed and nothing was checked, which says nothing
    // about the link.
    QTest::newRow("machine network, link kind changed") << true << true << 0 << false;
    QTest::newRow("machine network, address now bad") << true << true << 1 << false;
    QTest::newRow("other network, still other") << true << false << 5 << false;
    QTest::newRow("other network, own address") << true << false << 6 << false;
    QTest::newRow("other network, found now") << true << false << 7 << false;
    QTest::newRow("other network, adapter gone") << true << false << 2 << true;
    QTest::newRow("other network, not joined") << true << false << 3 << true;
    QTest::newRow("other network, no address") << true << false << 4 << true;
    // Something that was never there cannot be lost, even in a state that would otherwise count.
    QTest::newRow("never seen") << false << false << 3 << false;
}

void TestNetworkEnvironment::notLost()
{
    QFETCH(bool, seen);
    QFETCH(bool, onMachineNetwork);
    QFETCH(int, state);
    QFETCH(bool, lost);
    LinkSeen before;
    before.seen = seen;
    before.onMachineNetwork = onMachineNetwork;
    const Loss result = describeLoss(before, check(state, 2, QStringLiteral("192.168.4.1")));
    QCOMPARE(result.lost, lost);
    // The state is passed on even when nothing was lost, while the three texts stay empty, so
    // callers have to test lost and not the state.
    QCOMPARE(result.state, state);
    QCOMPARE(result.title.isEmpty(), !lost);
    QCOMPARE(result.problem.isEmpty(), !lost);
    QCOMPARE(result.advice.isEmpty(), !lost);
}

// Either name is enough to ignore an adapter: tailscale0 has no human name, and VMware shows
// itself in the human name alone while its system name is just an identifier.
void TestNetworkEnvironment::ignoreRule_data()
{
    QTest::addColumn<QString>("systemName");
    QTest::addColumn<QString>("humanName");
    QTest::addColumn<bool>("ignored");
    QTest::newRow("docker0") << "docker0" << "docker0" << true;
    QTest::newRow("veth1a2b") << "veth1a2b" << "veth1a2b" << true;
    QTest::newRow("VMware") << "{5A7B}" << "VMware Network Adapter" << true;
    QTest::newRow("Hyper-V") << "{1}" << "vEthernet (Default Switch)" << true;
    QTest::newRow("tailscale0") << "tailscale0" << "" << true;
    // The asterisk matters: Windows puts it in the names of virtual adapters.
    QTest::newRow("Local Area Connection* 3") << "{2}" << "Local Area Connection* 3" << true;
    // Ordinary names in the old and the predictable Linux style and the Windows one must stay, or
    // real adapters would drop out of the choice.
    QTest::newRow("eth0") << "eth0" << "eth0" << false;
    QTest::newRow("wlp2s0") << "wlp2s0" << "wlp2s0" << false;
    QTest::newRow("enp0s31f6") << "enp0s31f6" << "enp0s31f6" << false;
    QTest::newRow("Wi-Fi") << "{3}" << "Wi-Fi" << false;
}

void TestNetworkEnvironment::ignoreRule()
{
    QFETCH(QString, systemName);
    QFETCH(QString, humanName);
    QFETCH(bool, ignored);
    QCOMPARE(isIgnoredAdapterName(systemName, humanName), ignored);
}

// Compares the scan with what Qt reports on this very computer, so it checks relations and no
// fixed names.
void TestNetworkEnvironment::scannedAdapters()
{
    const QList<Adapter> adapters = scanAdapters();
    QStringList loopbacks;
    for (const QNetworkInterface &netInterface : QNetworkInterface::allInterfaces()) {
        if (netInterface.flags().testFlag(QNetworkInterface::IsLoopBack))
            loopbacks << netInterface.humanReadableName();
    }
    QVERIFY(!loopbacks.isEmpty()); // this machine has one to leave out
    for (const Adapter &scanned : adapters) {
        QVERIFY2(!loopbacks.contains(scanned.name), qPrintable(scanned.name));
        QVERIFY(scanned.kind >= 0 && scanned.kind <= 2);
        // The address is tested as well as the name, so a loopback address listed under another
        // adapter would also be noticed. The top byte is the first octet.
        for (const Ipv4Address &address : scanned.addresses)
            QVERIFY2((address.ip >> 24) != 127, qPrintable(scanned.name));
    }
    // Loopback is the one thing left out. Adapters that are down or ignored must still be in the
    // list, because classify() needs them for states 3 and 6.
    QCOMPARE(adapters.size(), QNetworkInterface::allInterfaces().size() - loopbacks.size());
}

// The class is defined in this source file, so its moc output has to be included after it; without
// that the Q_OBJECT functions would be missing at link time.
INKVANE_TEST_MAIN(TestNetworkEnvironment)
#include "tst_networkenvironment.moc"
