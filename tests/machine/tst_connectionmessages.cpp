/*
 * Checks how raw texts from the network link become wording for the user. describe takes the raw
 * text, the machine's address and the connection kind, and returns a message with a title,
 * problem, action, advice and a checkNetwork flag; stepText turns a progress line into a shorter
 * label. Many raw texts share phrases, so the rows pin which phrase wins when several could match.
 * Both functions are called without any setup, and the tests share no state.
 */
#include "common/TestMain.h"

#include "machine/ConnectionMessages.h"

using ConnectionMessages::describe;
using ConnectionMessages::stepText;

class TestConnectionMessages : public QObject
{
    Q_OBJECT
private slots:
    void describeRules_data();
    void describeRules();
    void kindAndAddressShapeTheWording_data();
    void kindAndAddressShapeTheWording();
    void differentHostKeyAdvisesForgetting();
    void unknownTextKeepsItsWording();
    void stepTexts_data();
    void stepTexts();
};

void TestConnectionMessages::describeRules_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("checkNetwork");

    // The raw texts are those the network link and its tools really produce.
    const auto row = [](const char *name, const QString &raw, const char *title, bool check = false) {
        // The flag is false unless a row asks for it, so a row without a fourth argument also
        // requires that the user is not sent to check the network.
        QTest::newRow(name) << raw << QString::fromLatin1(title) << check;
    };
    row("invalid address", "Enter a valid IPv4 address.", "Check the address");
    row("no address", "No valid machine address is set.", "Check the address");
    // The "Login failed:" prefix does not settle the title; the cause behind it does. The same
    // "did not respond in time" without the prefix, in the "socket timeout" row, means that the
    // machine is not reachable and sets the flag.
    row("login timed out", "Login failed: The machine did not respond in time.", "Machine did not answer the login");
    row("login cancelled", "Login failed: Cancelled.", "Machine did not answer the login");
    // "FATAL ERROR" also occurs in the refused key text below, so it cannot tell the two apart;
    // the host key wording has to.
    row("host key", "Login failed: FATAL ERROR: Cannot confirm a host key in batch mode",
        "Machine's security key not accepted");
    row("refused key",
        "Login failed: Server refused our key\nFATAL ERROR: No supported authentication methods available (server "
        "sent: publickey)",
        "Machine refused the sign-in");
    row("no marker", "Login failed: The machine did not confirm the login.", "Machine refused the sign-in");
    // The silence is described in brackets with a "no response" detail, yet the title must come
    // from "stopped answering", which also sets checkNetwork.
    row("stopped answering",
        "The machine at 127.0.0.1 stopped answering (silent for 25 seconds: no response within 2500 ms).",
        "Machine stopped answering", true);
    row("control service", "The machine's control service refused the connection on port 8888.",
        "Machine control not running");
    row("ssh port refused", "127.0.0.1 refused the connection: the machine's login service is not running.",
        "Machine not ready");
    // The bracketed reason holds "did not respond in time", the phrase of the "socket timeout"
    // row. The command port has to win here, or the user would be told that the machine is not
    // reachable and sent to check the network.
    row("command port",
        "The machine did not report its command port. Check that the Dashboard is running on the machine. (The "
        "machine did not respond in time.)",
        "Machine not ready");
    row("socket timeout", "127.0.0.1 did not respond in time.", "Machine not reachable", true);
    row("no answer", "No answer from 127.0.0.1: Network unreachable", "Machine not reachable", true);
    row("adapter", "The network adapter went down.", "Network connection lost");
    row("hung up", "The machine closed the connection without answering.", "Machine hung up");
    // A missing tool outranks both the login and the upload prefix: this row and the next get the
    // same title, although their texts begin like a refused sign-in and a failed job upload.
    row("tools missing at the login",
        "Login failed: plink / pscp were not found. Place the PuTTY tools in the folder beside Inkvane.",
        "Network tool missing");
    row("tools missing in upload",
        "Upload failed: plink / pscp were not found. Place the PuTTY tools in the folder beside Inkvane.",
        "Network tool missing");
    // This text has no "Upload failed:" prefix and gets its own title, apart from the two general
    // upload failures that follow.
    row("size short", "The file on the machine is 41 bytes but 42 were sent. Nothing was started; try again.",
        "Upload incomplete");
    row("upload failed", "Upload failed: \"a..b\" is not a valid machine file name.", "Job upload failed");
    row("job file", "Could not prepare the job file: No space left on device", "Job upload failed");
    row("head position",
        "The machine's Dashboard does not report the head position (it answered \"X5e\").",
        "Head position not available");
    row("still handling", "The machine is still handling the previous command.", "Machine busy");
    row("busy", "The machine is busy.", "Machine busy");
    // Matching ignores case. A bare cancel gets this title, while "Login failed: Cancelled." above
    // counts as a login without an answer.
    row("cancelled in capitals", "CANCELLED.", "Cancelled");
}

void TestConnectionMessages::describeRules()
{
    QFETCH(QString, raw);
    QFETCH(QString, title);
    QFETCH(bool, checkNetwork);
    const ConnectionMessages::Message m = describe(raw, QStringLiteral("127.0.0.1"), 2);
    QCOMPARE(m.title, title);
    QCOMPARE(m.checkNetwork, checkNetwork);
    QVERIFY(!m.problem.isEmpty());
    // A cancel leaves the user nothing to do, so action and advice must be empty, while problem
    // must hold text for every row.
    if (title == QLatin1String("Cancelled")) {
        QVERIFY(m.action.isEmpty());
        QVERIFY(m.advice.isEmpty());
    } else {
        QVERIFY(!m.action.isEmpty());
        QVERIFY(!m.advice.isEmpty());
    }
}

void TestConnectionMessages::kindAndAddressShapeTheWording_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("advice");
    QTest::newRow("ethernet") << 1 << "192.168.1.20" << "Check the cable and the IP address."
                              << "This computer cannot reach the machine at 192.168.1.20."
                              << "Check the Ethernet cable at both ends and that the IP address is right.";
    QTest::newRow("wifi") << 2 << "127.0.0.1" << "Check the WiFi and the IP address."
                          << "This computer cannot reach the machine at 127.0.0.1."
                          << "Check that this computer is on the machine's WiFi or hotspot and that the IP address is right.";
    // Without an address the whole "at ..." part is dropped; the sentence must not end in a
    // dangling "at".
    QTest::newRow("neither, no address") << 0 << "" << "Check the connection and the address."
                                         << "This computer cannot reach the machine."
                                         << "Check the cable or WiFi connection and the IP address.";
}

void TestConnectionMessages::kindAndAddressShapeTheWording()
{
    QFETCH(int, kind);
    QFETCH(QString, address);
    QFETCH(QString, action);
    QFETCH(QString, problem);
    QFETCH(QString, advice);
    const ConnectionMessages::Message m = describe(QStringLiteral("127.0.0.1 did not respond in time."), address, kind);
    QCOMPARE(m.title, QStringLiteral("Machine not reachable"));
    QCOMPARE(m.action, action);
    QCOMPARE(m.problem, problem);
    QCOMPARE(m.advice, advice);
    QVERIFY(m.checkNetwork);

    const ConnectionMessages::Message stopped =
        describe(QStringLiteral("The machine at 10.42.0.1 stopped answering (silent for 25 seconds: x)."), address, kind);
    QCOMPARE(stopped.problem, address.isEmpty() ? QStringLiteral("The machine is no longer answering.")
                                                : QStringLiteral("The machine at %1 is no longer answering.").arg(address));
    // The comparison works both ways: kind 1 must name the Ethernet cable, and kinds 2 and 0 must
    // not.
    QCOMPARE(stopped.advice.contains(QLatin1String("Ethernet cable")), kind == 1);
}

void TestConnectionMessages::differentHostKeyAdvisesForgetting()
{
    // The key is refused because it differs from the trusted one, unlike the "host key" row above,
    // where it could not be confirmed. The title is the same for both, but the advice here is the
    // closing sentence of this raw text.
    const QString raw = QStringLiteral(
        "Login failed: The machine at 10.42.0.1 presented a different host key from the one trusted before "
        "(SHA256:ad3sy8R/7npO3m0lc1SII1uCFp84vwTHox5j1UaQEUI), so Inkvane refused to connect. Another device may be "
        "answering at this address. If you replaced or reset the machine, forget its stored key in Machine "
        "Configuration, then connect again.");
    const ConnectionMessages::Message m = describe(raw, QStringLiteral("10.42.0.1"), 2);
    QCOMPARE(m.title, QStringLiteral("Machine's security key not accepted"));
    QCOMPARE(m.advice, QStringLiteral("If you replaced or reset the machine, forget its stored key in Machine "
                                      "Configuration, then connect again."));
    // Connecting again cannot help with a key that is refused for good.
    QVERIFY(!m.action.contains(QLatin1String("Connect again")));
    // The search is case-sensitive: the advice ends in "then connect again", which is right after
    // forgetting the key and must not trip this check.
    QVERIFY(!m.advice.contains(QLatin1String("Press Connect again")));
}

void TestConnectionMessages::unknownTextKeepsItsWording()
{
    // A text that no rule knows is shown unchanged as the problem, under a general title. Its
    // cause is unknown, so checkNetwork stays false.
    const QString raw = QStringLiteral("Something the link never said before");
    const ConnectionMessages::Message m = describe(raw, QString(), 0);
    QCOMPARE(m.title, QStringLiteral("Network problem"));
    QCOMPARE(m.problem, raw);
    QCOMPARE(m.action, QStringLiteral("Check the connection."));
    QVERIFY(!m.checkNetwork);
}

void TestConnectionMessages::stepTexts_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    // The address is kept in this label, whereas the login label in the next row leaves it out.
    QTest::newRow("looking") << "Looking for the machine at 127.0.0.1..." << "Looking for the machine at 127.0.0.1...";
    QTest::newRow("login") << "Logging in to 127.0.0.1..." << "Signing in to the machine...";
    QTest::newRow("port") << "Reading the machine's command port..." << "Checking the machine is ready...";
    // Connecting is shown as part of the search for the machine, so these two steps differ only by
    // the address.
    QTest::newRow("connecting") << "Connecting to the machine..." << "Looking for the machine...";
    // The percentage is dropped, so the label stays the same while the number climbs. The text
    // therefore cannot be matched as a whole; the next row shows that the bare word in lower case
    // is enough.
    QTest::newRow("uploading") << "Uploading the job... 57%" << "Sending the job...";
    QTest::newRow("uploading, lower case") << "uploading" << "Sending the job...";
    QTest::newRow("checking") << "Checking the uploaded file..." << "Checking the job arrived...";
    QTest::newRow("starting") << "Starting the job..." << "Starting the job...";
    QTest::newRow("done") << "Done." << "Done.";
    // An empty step must stay empty and not turn into some general label.
    QTest::newRow("empty") << "" << "";
}

void TestConnectionMessages::stepTexts()
{
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(stepText(raw), shown);
}

INKVANE_TEST_MAIN(TestConnectionMessages)
#include "tst_connectionmessages.moc"
