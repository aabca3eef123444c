/*
 * Drives a NetworkController against a rig on this computer that holds an SSH server and a
 * Dashboard peer, and checks what the controller signals, what the peer receives and what the
 * server stores. The usual path is to connect, attach signal spies, issue one request, wait for
 * its closing signal and then compare texts, counts and link state. Connecting already sends two
 * commands, "@" and "?", so later checks count or skip those two first. The rig is shared by the
 * whole run, and init() puts its answers, port file and settings back before a test or data row
 * starts. Files stored on the server outlive a test, so a check on a file's absence needs a name
 * of its own.
 */
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "common/NetworkLinkRig.h"
#include "common/TestPiTransfer.h"
#include "machine/ConnectionMessages.h"
#include "machine/NetworkController.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

namespace {

using Link = std::unique_ptr<NetworkController>;

// Waits until the spy holds at least n emissions.
bool waitCount(QSignalSpy &spy, int n, int timeoutMs = 60000)
{
    // The count is tested before waiting, since some signals are emitted inside the call that the
    // test has just made. QSignalSpy::wait() returns after one emission, so the loop goes round
    // again with the time that is left. The lower bound of 1 covers a limit that runs out between
    // the loop test and the subtraction.
    QElapsedTimer clock;
    clock.start();
    while (spy.count() < n && clock.elapsed() < timeoutMs)
        spy.wait(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
    return spy.count() >= n;
}

// Listening on port 0 lets the system pick a free port. The server is destroyed on return, so the
// port handed back has no listener and a connection to it is refused. A result of 0 means that
// listening failed.
quint16 closedPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// Keeps the first argument of jobStage, the text. The second argument, the percentage, is read
// straight from the spy where a test needs it.
QStringList stageTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts.append(args.at(0).toString());
    return texts;
}

// Works on linkStateChanged, whose first argument is the state and whose second is the text for
// the user.
NetworkController::LinkState stateOf(const QList<QVariant> &args)
{
    return args.at(0).value<NetworkController::LinkState>();
}

// Plain ASCII, so its 9 characters are also 9 bytes in UTF-8. shortUploadStartsNothing relies on
// that when it adds size() to a byte count.
const QString kJobText = QStringLiteral("Hx0y0s20e");

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, and init() runs again before each row.
class TestNetworkController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void checkReachabilityRunsTheChain();
    void controlSupportWords_data();
    void controlSupportWords();
    void frameByRunPlan_data();
    void frameByRunPlan();
    void replyEndsAtItsTerminator_data();
    void replyEndsAtItsTerminator();
    void headPosition_data();
    void headPosition();
    void closedWithoutAnswerLosesTheLink();
    void manualCommandsWaitAndArePaced();
    void manualFailureEmptiesTheQueue();
    void movedDashboardIsFoundAgain();
    void sentCommandIsNeverRepeated();
    void overlongReplyLosesTheLink();
    void uploadJob_data();
    void uploadJob();
    void cancelFromAStageHandler_data();
    void cancelFromAStageHandler();
    void shortUploadStartsNothing();
    void preparationFailures_data();
    void preparationFailures();
    void changedHostKeyNeedsForgetting();
    void addressChanges();
    void refusedCommands();
    void commandBuilders();
    void jobFileNames_data();
    void jobFileNames();
    void ipv4Addresses_data();
    void ipv4Addresses();

private:
    // Gives a link that has finished connecting, or null when that failed. Callers have to check
    // for null first and take the reason from m_rig.errorString().
    Link connectedLink();

    // Started once in initTestCase() and used by all tests, so whatever a test changes in it has
    // to be undone by init() or kept from mattering.
    NetworkLinkRig m_rig;
};

void TestNetworkController::initTestCase()
{
    // A default-constructed QSettings takes its storage place from these two names. They must be
    // set before init() calls clear(), which wipes whatever store they select.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QVERIFY2(m_rig.start(), qPrintable(m_rig.errorString()));
}

void TestNetworkController::init()
{
    // Values stored by an earlier test or row would otherwise carry over into the next one.
    QSettings().clear();
    m_rig.sshd().clearAnswers();
    m_rig.dashboard().reset();
    // movedDashboardIsFoundAgain ends with the dashboard closed, so the peer is made to listen
    // again when it has no port.
    if (m_rig.dashboard().port() == 0)
        QVERIFY(m_rig.dashboard().listen());
    // Written each time because tests replace the published port with a dead one, with 70000 or
    // with a word, and because listening again can give another port.
    QVERIFY(m_rig.sshd().writeCommandPort(QByteArray::number(m_rig.dashboard().port())));
}

Link TestNetworkController::connectedLink()
{
    // On failure the unique_ptr destroys the half-connected controller before null is returned.
    Link link(m_rig.makeLink());
    if (!m_rig.connectLink(link.get()))
        return nullptr;
    return link;
}

void TestNetworkController::checkReachabilityRunsTheChain()
{
    Link link(m_rig.makeLink());
    // The spies are attached before the call because the first stage and the Checking state may be
    // emitted before checkReachability() returns.
    QSignalSpy stages(link.get(), &NetworkController::jobStage);
    QSignalSpy ports(link.get(), &NetworkController::commandPortKnown);
    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    QSignalSpy support(link.get(), &NetworkController::controlSupportChanged);
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);

    link->checkReachability();
    QVERIFY(link->isCommandInFlight());
    // controlSupportChanged comes from the answer to "?", the last command of the chain. Once it
    // has arrived, the stages, ports and states compared below are complete.
    QVERIFY(waitCount(support, 1, 60000));

    QCOMPARE(stageTexts(stages), (QStringList{QStringLiteral("Looking for the machine at 127.0.0.1..."),
                                              QStringLiteral("Logging in to 127.0.0.1..."),
                                              QStringLiteral("Reading the machine's command port..."),
                                              QStringLiteral("Connecting to the machine...")}));
    // The port is announced twice: 0 while it is unknown, then the number read from the machine.
    QCOMPARE(ports.count(), 2);
    QCOMPARE(ports.at(0).at(0).toUInt(), 0u);
    QCOMPARE(ports.at(1).at(0).toUInt(), uint(m_rig.dashboard().port()));
    QCOMPARE(link->commandPort(), m_rig.dashboard().port());

    QVERIFY(states.count() >= 2);
    QCOMPARE(stateOf(states.at(0)), NetworkController::Checking);
    QCOMPARE(states.at(0).at(1).toString(), QStringLiteral("Checking 127.0.0.1..."));
    QCOMPARE(stateOf(states.at(1)), NetworkController::Connected);
    // The measured time differs from run to run, so a pattern accepts any number of milliseconds
    // while the rest of the text is fixed.
    QVERIFY2(QRegularExpression(QStringLiteral("^Machine reachable at 127\\.0\\.0\\.1 \\(\\d+ ms\\)$"))
                 .match(states.at(1).at(1).toString())
                 .hasMatch(),
             qPrintable(states.at(1).at(1).toString()));

    // The order matters as well as the content: the probe goes first and the support query second.
    // Other tests skip this pair with mid(2) or count it in their totals.
    QCOMPARE(m_rig.dashboard().commands(), (QList<QByteArray>{"@", "?"}));
    // The first flag says that the machine's support is known, the second that manual control is
    // supported. The next test has rows where the first is true and the second false.
    QCOMPARE(support.at(0).at(0).toBool(), true);
    QCOMPARE(support.at(0).at(1).toBool(), true);
    QVERIFY(succeeded.isEmpty()); // the probe and the query are the link's own
    QVERIFY(link->isConnected());
    QVERIFY(!link->isCommandInFlight());

    TestPiTransfer *transfer = NetworkLinkRig::transferOf(link.get());
    QCOMPARE(transfer->started().size(), 3); // the login twice for the new key, then the port
    QVERIFY2(transfer->problems().isEmpty(), qPrintable(transfer->problems().join(QLatin1Char('\n'))));
}

// Both words have to be present in lower case. In the reply sent in two parts, the "e" of "move"
// comes before "jog", so a reader that stopped at the first "e", as for command replies, would
// never see either word.
void TestNetworkController::controlSupportWords_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("supported");
    QTest::newRow("jog laser") << QByteArray("jog laser") << false << true;
    QTest::newRow("in two parts") << QByteArray("commands: move jog laser speed") << true << true;
    QTest::newRow("capitals") << QByteArray("JOG LASER") << false << false;
    QTest::newRow("jog only") << QByteArray("jog") << false << false;
}

void TestNetworkController::controlSupportWords()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, split);
    QFETCH(bool, supported);
    // The answer has to be set before the link connects, because the support query is sent once as
    // part of connecting.
    m_rig.dashboard().setAnswer('?', {reply, split ? DashboardPeer::Mode::Split : DashboardPeer::Mode::Whole});
    Link link(m_rig.makeLink());
    QSignalSpy support(link.get(), &NetworkController::controlSupportChanged);
    link->checkReachability();
    QVERIFY(waitCount(support, 1, 60000));
    // An unsupported machine still counts as known, since it did answer the query. Only the second
    // flag depends on the words.
    QCOMPARE(support.at(0).at(0).toBool(), true);
    QCOMPARE(support.at(0).at(1).toBool(), supported);

    // Unsupported manual commands are refused before anything is sent.
    QSignalSpy refused(link.get(), &NetworkController::manualCommandFailed);
    link->sendManualCommand(NetworkController::speedCommand(30));
    // There is no wait before this comparison: a refusal has to be signalled from within
    // sendManualCommand() itself.
    QCOMPARE(refused.count(), supported ? 0 : 1);
}

// Classic frames by naming the job file on the machine, while Modern sends the rectangle itself.
// The lower-case "modern" also covers a plan name typed in another case.
void TestNetworkController::frameByRunPlan_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("returnsToStart");
    QTest::newRow("classic") << "Classic" << "FwifiFile.txte" << false;
    QTest::newRow("modern") << "modern" << "B10.00y20.00w30.50h40.00s100.00l15.00e" << true;
}

void TestNetworkController::frameByRunPlan()
{
    QFETCH(QString, plan);
    QFETCH(QString, command);
    QFETCH(bool, returnsToStart);
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    link->setRunPlan(plan);
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy moved(link.get(), &NetworkController::headMayHaveMoved);
    QSignalSpy stages(link.get(), &NetworkController::jobStage);
    // The last two arguments appear in the Modern command in the opposite order: 15 becomes
    // "l15.00" and 100 becomes "s100.00". The rectangle gives "B10.00y20.00w30.50h40.00".
    link->frameJob(QRectF(10, 20, 30.5, 40), 15, 100);
    QVERIFY(waitCount(succeeded, 1));
    QCOMPARE(succeeded.at(0).at(0).toString(), command);
    QCOMPARE(succeeded.at(0).at(1).toString(), QStringLiteral("OKe"));
    // The peer's last command is compared too, so the text reported by the signal is shown to be
    // the bytes that were sent.
    QCOMPARE(m_rig.dashboard().commands().constLast(), command.toUtf8());
    QCOMPARE(moved.count(), 1);
    // The flag passed on with the movement is true for the Modern frame and false for the Classic
    // one, and a frame reports movement once.
    QCOMPARE(moved.at(0).at(0).toBool(), returnsToStart);
    QCOMPARE(stages.constLast().at(0).toString(), QStringLiteral("Done."));
    QCOMPARE(stages.constLast().at(1).toInt(), 100);
}

// Covers a reply that arrives in one piece, in pieces or after a pause. The rows that keep the
// connection open can finish only if the controller recognises the end of the reply by itself.
void TestNetworkController::replyEndsAtItsTerminator_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("closeAfter");
    QTest::newRow("whole, kept open") << int(DashboardPeer::Mode::Whole) << false;
    QTest::newRow("split") << int(DashboardPeer::Mode::Split) << true;
    QTest::newRow("late, kept open") << int(DashboardPeer::Mode::Late) << false;
}

void TestNetworkController::replyEndsAtItsTerminator()
{
    QFETCH(int, mode);
    QFETCH(bool, closeAfter);
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    DashboardPeer &dashboard = m_rig.dashboard();
    dashboard.setAnswer('F', {QByteArray("OKe"), DashboardPeer::Mode(mode), closeAfter, 400});
    // Starts as true so that the check below fails if the handler never runs. The handler samples
    // the peer inside the signal, because by the time waitCount() returns the connection may have
    // been closed.
    bool closedAtReply = true;
    connect(link.get(), &NetworkController::commandSucceeded, this,
            [&] { closedAtReply = dashboard.exchanges().constLast().closed; });
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    link->frameJob(QRectF(0, 0, 10, 10), 10, 100);
    QVERIFY(waitCount(succeeded, 1));
    QCOMPARE(succeeded.at(0).at(1).toString(), QStringLiteral("OKe"));
    // When the peer closes after answering, the close may come before or after the signal, so
    // nothing is claimed about that row.
    if (!closeAfter)
        QVERIFY(!closedAtReply); // taken at the "e", not at the close
    QVERIFY(link->isConnected());
}

// The coordinates may be joined or parted by a blank, and may be negative or fractional. "X5e"
// ends properly but lacks the Y value, so it has to be reported as a failure that quotes the
// reply.
void TestNetworkController::headPosition_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QPointF>("head");
    QTest::addColumn<QString>("failure");
    QTest::newRow("blank between") << QByteArray("X-7 Y2.25e") << false << QPointF(-7, 2.25) << QString();
    QTest::newRow("no blank") << QByteArray("X12.5Y-3e") << false << QPointF(12.5, -3) << QString();
    QTest::newRow("no y") << QByteArray("X5e") << true << QPointF()
                          << "The machine's Dashboard does not report the head position (it answered \"X5e\").";
}

void TestNetworkController::headPosition()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, closeAfter);
    QFETCH(QPointF, head);
    QFETCH(QString, failure);
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    m_rig.dashboard().setAnswer('@', {reply, DashboardPeer::Mode::Whole, closeAfter});
    QSignalSpy received(link.get(), &NetworkController::headPositionReceived);
    QSignalSpy failed(link.get(), &NetworkController::headPositionFailed);
    link->requestHeadPosition();
    // Waits for the signal the row expects, and the branches below then check that the other one
    // stayed silent. A row with an empty failure text is a success row.
    QVERIFY(waitCount(failure.isEmpty() ? received : failed, 1));
    if (failure.isEmpty()) {
        QCOMPARE(received.at(0).at(0).toPointF(), head);
        QVERIFY(failed.isEmpty());
    } else {
        QCOMPARE(failed.at(0).at(0).toString(), failure);
        QVERIFY(received.isEmpty());
    }
    // Holds for the failure row as well: an answer that can't be used still shows that the machine
    // is there, unlike a connection closed with no answer.
    QVERIFY(link->isConnected());
}

// A close before any reply byte is treated as losing the machine, not merely as a failed command:
// the link becomes Lost and what was known about manual control is withdrawn.
void TestNetworkController::closedWithoutAnswerLosesTheLink()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    m_rig.dashboard().setAnswer('F', {QByteArray(), DashboardPeer::Mode::CloseUnanswered});
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    QSignalSpy support(link.get(), &NetworkController::controlSupportChanged);
    link->frameJob(QRectF(0, 0, 10, 10), 10, 100);
    QVERIFY(waitCount(failed, 1));
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("FwifiFile.txte"));
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("The machine closed the connection without answering."));
    QCOMPARE(link->linkState(), NetworkController::Lost);
    // The spy was attached after connecting, so the single emission comes from the loss and not
    // from the support query.
    QCOMPARE(support.count(), 1); // forgotten with the link
    QCOMPARE(support.at(0).at(0).toBool(), false);
}

void TestNetworkController::manualCommandsWaitAndArePaced()
{
    Link link(m_rig.makeLink());
    QSignalSpy failed(link.get(), &NetworkController::manualCommandFailed);
    QSignalSpy moved(link.get(), &NetworkController::headMayHaveMoved);
    const QString early = NetworkController::moveCommand(QPointF(1, 0), 30);
    // Sent before the link has connected, when support is still unknown. That is handled like
    // missing support, and the command is refused at once rather than kept for later.
    link->sendManualCommand(early);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(),
             QStringLiteral("The machine's software does not accept this command over the network."));
    QVERIFY2(m_rig.connectLink(link.get()), qPrintable(m_rig.errorString()));

    const QStringList jogs{NetworkController::moveCommand(QPointF(1, 0), 30),
                           NetworkController::moveCommand(QPointF(0, 1), 30),
                           NetworkController::moveCommand(QPointF(-1, 0), 30),
                           NetworkController::zMoveCommand(-0.5),
                           NetworkController::moveCommand(QPointF(0, -1), 30),
                           NetworkController::moveCommand(QPointF(2, 2), 30)};
    for (const QString &jog : jogs)
        link->sendManualCommand(jog);
    // Six jogs are sent without returning to the event loop. Five are accepted and the sixth is
    // refused, which makes two failures together with the early command.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.at(1).at(0).toString(), jogs.at(5));
    QCOMPARE(failed.at(1).at(1).toString(), QStringLiteral("The machine is busy."));
    // Movement is reported when a jog is accepted, not when it is answered: all five are counted
    // here before any wait. The Z move counts too, and the two refused commands don't.
    QCOMPARE(moved.count(), 5);

    DashboardPeer &dashboard = m_rig.dashboard();
    // Seven is the "@" and "?" from connecting plus the five accepted jogs. The second wait lets
    // the last reply arrive before the exchanges are examined.
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.commands().size(), 7, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!link->isCommandInFlight(), 60000);
    QList<QByteArray> expected;
    for (int i = 0; i < 5; ++i)
        expected.append(jogs.at(i).toUtf8());
    QCOMPARE(dashboard.commands().mid(2), expected);
    const QList<DashboardPeer::Exchange> exchanges = dashboard.exchanges();
    // Exchanges 0 and 1 belong to connecting and 2 is the first jog, so index 3 is the first
    // command that follows a jog's reply. This gives four gaps, each from the reply to the next
    // command's arrival.
    for (int i = 3; i < 7; ++i) {
        const qint64 gap = exchanges.at(i).receivedAtMs - exchanges.at(i - 1).answeredAtMs;
        QVERIFY2(gap >= 120, qPrintable(QStringLiteral("command %1 came %2 ms after the reply before").arg(i).arg(gap)));
    }
    // Still two: none of the five accepted jogs failed while they waited or ran.
    QCOMPARE(failed.count(), 2);
}

void TestNetworkController::manualFailureEmptiesTheQueue()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // The first jog is closed unanswered while the two behind it are still waiting.
    m_rig.dashboard().queueAnswer('X', {QByteArray(), DashboardPeer::Mode::CloseUnanswered});
    QSignalSpy failed(link.get(), &NetworkController::manualCommandFailed);
    for (int i = 1; i <= 3; ++i)
        link->sendManualCommand(NetworkController::moveCommand(QPointF(i, 0), 30));
    QVERIFY(waitCount(failed, 1));
    QCOMPARE(failed.at(0).at(0).toString(), NetworkController::moveCommand(QPointF(1, 0), 30));
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("The machine closed the connection without answering."));
    QCOMPARE(link->linkState(), NetworkController::Lost);
    QVERIFY(!link->isCommandInFlight());
    QCOMPARE(m_rig.dashboard().commands().size(), 3); // "@", "?" and the first jog only
    // One failure for three jogs: the two waiting ones are dropped without signals of their own.
    // Sending them later would move the head from a place other than the one they were meant for.
    QCOMPARE(failed.count(), 1);
}

void TestNetworkController::movedDashboardIsFoundAgain()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    DashboardPeer &dashboard = m_rig.dashboard();
    const quint16 before = dashboard.port();
    // From here the link still holds the old port, and the new one is known only through the port
    // file on the machine.
    QVERIFY(dashboard.moveToNewPort());
    QVERIFY(m_rig.sshd().writeCommandPort(QByteArray::number(dashboard.port())));

    QSignalSpy ports(link.get(), &NetworkController::commandPortKnown);
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    link->frameJob(QRectF(0, 0, 10, 10), 10, 100);
    // The connection to the old port is refused, the port is read again over SSH and the frame
    // goes to the new one. The caller sees a plain success with no failure before it.
    QVERIFY(waitCount(succeeded, 1));
    QVERIFY(failed.isEmpty());
    // The same pair as on a first connection: 0 drops the old port, then the fresh one is
    // announced.
    QCOMPARE(ports.count(), 2);
    QCOMPARE(ports.at(0).at(0).toUInt(), 0u);
    QCOMPARE(ports.at(1).at(0).toUInt(), uint(dashboard.port()));
    QVERIFY(link->commandPort() != before);
    // The retry leaves a single frame command in the peer's record. Repeating is acceptable here
    // because a refused connection carried nothing to the machine.
    QCOMPARE(dashboard.commands().mid(2), (QList<QByteArray>{"FwifiFile.txte"}));

    // Refused again after a fresh read: the Dashboard is not running.
    const quint16 dead = closedPort();
    // The dead port was chosen while the dashboard was still listening, so the two numbers differ.
    // A failure that names the dead one therefore shows that the port was read again before giving
    // up.
    dashboard.close();
    QVERIFY(m_rig.sshd().writeCommandPort(QByteArray::number(dead)));
    link->frameJob(QRectF(0, 0, 10, 10), 10, 100);
    QVERIFY(waitCount(failed, 1));
    QCOMPARE(failed.at(0).at(1).toString(),
             QStringLiteral("The machine's control service refused the connection on port %1.").arg(dead));
    QCOMPARE(link->linkState(), NetworkController::Lost);
    QCOMPARE(ConnectionMessages::describe(failed.at(0).at(1).toString(), link->address(), 2).title,
             QStringLiteral("Machine control not running"));
}

void TestNetworkController::sentCommandIsNeverRepeated()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // The peer takes the command and stays silent. Unlike a refused connection, this leaves open
    // whether the job has begun, so a second attempt could run it twice.
    m_rig.dashboard().setAnswer('R', {QByteArray(), DashboardPeer::Mode::Never});
    // Counts the transfer's tool runs so far. Reading the port again would add one, so an
    // unchanged count at the end shows that no retry was prepared.
    const int toolRuns = NetworkLinkRig::transferOf(link.get())->started().size();
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    link->runJob(kJobText);
    // The wait is longer than the usual one because the controller's own time limit has to expire
    // first.
    QVERIFY(waitCount(failed, 1, 120000));
    // The run command names the job file stored on the machine. The text passed to runJob() is not
    // part of it.
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("RwifiFile.txte"));
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("127.0.0.1 did not respond in time."));
    QCOMPARE(link->linkState(), NetworkController::Lost);
    // Written once, and the port was not read again for a second attempt.
    QCOMPARE(m_rig.dashboard().commands().count("RwifiFile.txte"), 1);
    QCOMPARE(NetworkLinkRig::transferOf(link.get())->started().size(), toolRuns);

    const ConnectionMessages::Message m = ConnectionMessages::describe(failed.at(0).at(1).toString(), link->address(), 2);
    QCOMPARE(m.title, QStringLiteral("Machine not reachable"));
    QCOMPARE(m.action, QStringLiteral("Check the WiFi and the IP address."));
    QVERIFY(m.checkNetwork);
}

void TestNetworkController::overlongReplyLosesTheLink()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // The reply has 70000 bytes, none of them an "e", and the connection stays open. Neither a
    // terminator nor a close can end the reading, which leaves the length as the reason for the
    // failure.
    m_rig.dashboard().setAnswer('F', {QByteArray(70000, 'x'), DashboardPeer::Mode::Whole, false});
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    link->frameJob(QRectF(0, 0, 10, 10), 10, 100);
    QVERIFY(waitCount(failed, 1));
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("The machine's answer was too long to be a reply."));
    QCOMPARE(link->linkState(), NetworkController::Lost);
}

// An empty name means wifiFile.txt. The "store" row uploads without running, so it ends with the
// label UPLOAD and a sentence in place of a machine reply. The calibration row runs its own file
// but does not select it, so the job file name stays wifiFile.txt.
void TestNetworkController::uploadJob_data()
{
    QTest::addColumn<bool>("thenRun");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("lastStage");
    QTest::addColumn<QString>("jobFile");
    QTest::newRow("modern run") << true << "" << true << "wifiFile.txt" << "RwifiFile.txte" << "OKe" << "Done."
                                << "wifiFile.txt";
    QTest::newRow("store") << false << "cut.txt" << true << "cut.txt" << "UPLOAD"
                           << "The job is stored on the machine as cut.txt." << "Job stored on the machine."
                           << "cut.txt";
    QTest::newRow("calibration") << true << "inkvane-camera-calibration.txt" << false
                                 << "inkvane-camera-calibration.txt" << "Rinkvane-camera-calibration.txte" << "OKe"
                                 << "Done." << "wifiFile.txt";
}

void TestNetworkController::uploadJob()
{
    QFETCH(bool, thenRun);
    QFETCH(QString, fileName);
    QFETCH(bool, select);
    QFETCH(QString, remote);
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QString, lastStage);
    QFETCH(QString, jobFile);
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    link->setRunPlan(QStringLiteral("Modern"));
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    QSignalSpy stages(link.get(), &NetworkController::jobStage);
    QSignalSpy moved(link.get(), &NetworkController::headMayHaveMoved);
    QSignalSpy names(link.get(), &NetworkController::jobFileNameChanged);

    link->uploadJob(QRectF(0, 0, 100, 50.5), kJobText, thenRun, fileName, select);
    QVERIFY(waitCount(succeeded, 1, 60000));
    QVERIFY(failed.isEmpty());
    QCOMPARE(succeeded.at(0).at(0).toString(), command);
    QCOMPARE(succeeded.at(0).at(1).toString(), reply);
    // The stored file is the bounds command followed directly by the job text, with no line break
    // between them. Its laser value is 0.00, while the width of 100 and height of 50.5 come from
    // the rectangle.
    QCOMPARE(m_rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/") + remote),
             QByteArray("B0.00y0.00w100.00h50.50s100.00l0.00e") + kJobText.toUtf8());
    QCOMPARE(stages.constLast().at(0).toString(), lastStage);
    QCOMPARE(stages.constLast().at(1).toInt(), 100);
    const QStringList texts = stageTexts(stages);
    QVERIFY(texts.contains(QStringLiteral("Uploading the job...")));
    QVERIFY(texts.contains(QStringLiteral("Uploading the job... 100%")));
    QVERIFY(texts.contains(QStringLiteral("Checking the uploaded file...")));
    // Without a run the chain ends after the size check: there is no starting stage, no command to
    // the peer and no report of movement.
    QCOMPARE(texts.contains(QStringLiteral("Starting the job...")), thenRun);
    QCOMPARE(m_rig.dashboard().commands().count(command.toUtf8()), thenRun ? 1 : 0);
    QCOMPARE(moved.count(), thenRun ? 1 : 0);
    QCOMPARE(link->jobFileName(), jobFile);
    // The change is signalled when the selected name differs from the default, which is the case
    // for cut.txt alone.
    QCOMPARE(names.count(), jobFile == QLatin1String("wifiFile.txt") ? 0 : 1);
    QVERIFY(link->isConnected());
    QVERIFY(!link->isCommandInFlight());

    // The local copy was private to this upload and is gone.
    const TestPiTransfer *transfer = NetworkLinkRig::transferOf(link.get());
    // The local path is the argument before the last one of the upload tool. If there are too few
    // arguments, value() yields an empty string, and the pattern below then fails instead of an
    // index going out of range.
    QString local;
    for (const TestPiTransfer::Started &run : transfer->started()) {
        if (run.operation == PiTransfer::Upload)
            local = run.command.arguments.value(run.command.arguments.size() - 2);
    }
    // The eight varying characters keep the files of separate uploads apart.
    QVERIFY2(QRegularExpression(QStringLiteral("/inkvane-job-[A-Za-z0-9]{8}\\.txt$")).match(local).hasMatch(),
             qPrintable(local));
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY2(transfer->problems().isEmpty(), qPrintable(transfer->problems().join(QLatin1Char('\n'))));
}

// The second column says whether the file is on the machine afterwards. The uploading stage is
// announced before the transfer, so cancelling there leaves no file, while the two later stages
// come after it.
void TestNetworkController::cancelFromAStageHandler_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("uploading") << QStringLiteral("Uploading the job...") << false;
    QTest::newRow("checking") << QStringLiteral("Checking the uploaded file...") << true;
    QTest::newRow("starting") << QStringLiteral("Starting the job...") << true;
}

// A window answering a stage may cancel the command from inside it: the
// chain stops there, with nothing used of the command it ended.
void TestNetworkController::cancelFromAStageHandler()
{
    QFETCH(QString, stage);
    QFETCH(bool, uploaded);
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    link->setRunPlan(QStringLiteral("Modern"));
    NetworkController *raw = link.get();
    bool cancelled = false;
    // The flag is set before cancel() is called, so a stage emitted during the cancelling can't
    // enter this branch again. The text is compared as a whole, so "Uploading the job... 100%"
    // does not match the first row.
    connect(raw, &NetworkController::jobStage, raw, [&](const QString &message, int) {
        if (message == stage && !cancelled) {
            cancelled = true;
            raw->cancel();
        }
    });
    QSignalSpy succeeded(raw, &NetworkController::commandSucceeded);
    const int commandsBefore = m_rig.dashboard().commands().size();
    // A name of its own: the controller's folder keeps the other tests' jobs.
    const QString name = QStringLiteral("stage-cancel-%1.txt").arg(QLatin1String(QTest::currentDataTag()));
    // With select set to false, the upload leaves the chosen job file name alone. The run is
    // requested so that the chain would go on to the dashboard if the cancel did not stop it.
    link->uploadJob(QRectF(0, 0, 100, 50.5), kJobText, true, name, false);
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!raw->isCommandInFlight(), 60000);
    // Anything the cancelled chain would still have done has had its turn.
    QTest::qWait(0);
    QVERIFY(succeeded.isEmpty());
    QCOMPARE(m_rig.dashboard().commands().size(), commandsBefore);
    // An empty result stands for a file that is not there, so this compares presence with what the
    // row expects.
    QCOMPARE(!m_rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/") + name).isEmpty(), uploaded);
}

void TestNetworkController::shortUploadStartsNothing()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // The bounds command is 36 bytes and the job text 9, which makes 45 sent. The faked answer to
    // the size check says 44, and one missing byte has to be enough to stop the run.
    const int sent = QByteArray("B0.00y0.00w100.00h50.50s100.00l0.00e").size() + kJobText.size();
    m_rig.sshd().setAnswer(QStringLiteral("sync"), {QByteArray::number(sent - 1) + '\n', QByteArray(), 0});
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    link->uploadJob(QRectF(0, 0, 100, 50.5), kJobText, true);
    QVERIFY(waitCount(failed, 1, 60000));
    // The run command was never built for sending, so the failure carries the label RUN in place
    // of the "R...e" text seen when a sent command fails.
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("RUN"));
    QCOMPARE(failed.at(0).at(1).toString(),
             QStringLiteral("The file on the machine is %1 bytes but %2 were sent. Nothing was started; try again.")
                 .arg(sent - 1)
                 .arg(sent));
    QCOMPARE(m_rig.dashboard().commands().size(), 2); // no "R"
    // The machine answered throughout, so an incomplete file fails the command and leaves the link
    // state untouched.
    QVERIFY(states.isEmpty());
    QVERIFY(link->isConnected());
    QVERIFY(!link->isCommandInFlight());
    const TestPiTransfer *transfer = NetworkLinkRig::transferOf(link.get());
    // The size check was the last tool run, which puts the upload one place before it. The next
    // line confirms that before the path is taken from its arguments.
    const TestPiTransfer::Started upload = transfer->started().at(transfer->started().size() - 2);
    QCOMPARE(upload.operation, PiTransfer::Upload);
    // The local copy is removed after a failed upload as well as after a good one.
    QVERIFY(!QFileInfo::exists(upload.command.arguments.value(upload.command.arguments.size() - 2)));
    QCOMPARE(ConnectionMessages::describe(failed.at(0).at(1).toString(), link->address(), 2).title,
             QStringLiteral("Upload incomplete"));
}

// Each row breaks one step of connecting and gives the link's exact text, along with the title
// that ConnectionMessages makes from it. The texts are input to that lookup, so a change of
// wording in the controller can change the title.
void TestNetworkController::preparationFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    const QString noPort = QStringLiteral(
        "The machine did not report its command port. Check that the Dashboard is running on the machine.");
    QTest::newRow("ssh port refused") << "refuse ssh"
                                      << "127.0.0.1 refused the connection: the machine's login service is not running."
                                      << "Machine not ready";
    QTest::newRow("key refused") << "foreign key"
                                 << "Login failed: Server refused our key\nFATAL ERROR: No supported authentication "
                                    "methods available (server sent: publickey)"
                                 << "Machine refused the sign-in";
    // Ports are 16-bit, so 70000 is above the highest one, 65535. It is treated like a missing
    // port and not cut down to a smaller number.
    QTest::newRow("port out of range") << "port 70000" << noPort << "Machine not ready";
    QTest::newRow("port not a number") << "port words" << noPort << "Machine not ready";
    // Here the general port message is kept and the cause is added in brackets, since no answer
    // came at all.
    QTest::newRow("port read silent") << "silent cat" << noPort + QStringLiteral(" (The machine did not respond in time.)")
                                      << "Machine not ready";
}

void TestNetworkController::preparationFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, title);
    Link link(m_rig.makeLink());
    TestPiTransfer *transfer = NetworkLinkRig::transferOf(link.get());
    // The setup word selects what is broken before connecting. An unknown word would match no
    // branch and leave the rig intact, so a new row needs a branch here.
    if (setup == QLatin1String("refuse ssh"))
        transfer->setSshPort(closedPort());
    else if (setup == QLatin1String("foreign key"))
        transfer->setClientKey(m_rig.sshd().foreignKeyFile());
    else if (setup == QLatin1String("port 70000"))
        QVERIFY(m_rig.sshd().writeCommandPort("70000\n"));
    else if (setup == QLatin1String("port words"))
        QVERIFY(m_rig.sshd().writeCommandPort("eighty\n"));
    else if (setup == QLatin1String("silent cat")) {
        // The port is read with cat on the machine. Silencing it and capping this one step makes
        // the row end through its time limit without a long wait.
        m_rig.sshd().setSilent(QStringLiteral("cat"), true);
        transfer->setTimeoutCap(PiTransfer::ReadCommandPort, 3000);
    }
    // The other rows mean their own causes, never a time limit: the test
    // transfer gives the steps limits far above what they take.

    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    link->checkReachability();
    // Waits for the state and not for a failure signal, because checkReachability() emits no
    // commandFailed, as checked below.
    QTRY_VERIFY_WITH_TIMEOUT(link->linkState() == NetworkController::Lost, 120000);
    QCOMPARE(states.constLast().at(1).toString(), message);
    QVERIFY(failed.isEmpty()); // a probe reports through the link state alone
    QVERIFY(!link->isCommandInFlight());
    QCOMPARE(ConnectionMessages::describe(message, link->address(), 2).title, title);
}

void TestNetworkController::changedHostKeyNeedsForgetting()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    const QString oldKey = m_rig.sshd().hostKeyFingerprint();
    // The key met on the first connection was stored, which gives the later attempt something to
    // compare with.
    QCOMPARE(link->storedHostKey(link->address()), oldKey);

    QVERIFY2(m_rig.sshd().replaceHostKey(), qPrintable(m_rig.sshd().errorString()));
    // Disconnecting first makes the next check log in again and so meet the new key. The spy is
    // attached afterwards, so it holds the states of that attempt alone.
    link->disconnectLink();
    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    link->checkReachability();
    QTRY_VERIFY_WITH_TIMEOUT(link->linkState() == NetworkController::Lost, 60000);
    const QString expected =
        QStringLiteral("Login failed: The machine at 127.0.0.1 presented a different host key from the one trusted "
                       "before (%1), so Inkvane refused to connect.")
            .arg(oldKey);
    // Only the beginning is compared, which allows the message to go on after the fixed sentence.
    QVERIFY2(states.constLast().at(1).toString().startsWith(expected), qPrintable(states.constLast().at(1).toString()));
    // A refused key must not replace the stored one; otherwise a second attempt would succeed
    // without the user having agreed to it.
    QCOMPARE(link->storedHostKey(link->address()), oldKey);
    const ConnectionMessages::Message m =
        ConnectionMessages::describe(states.constLast().at(1).toString(), link->address(), 2);
    QCOMPARE(m.title, QStringLiteral("Machine's security key not accepted"));

    // Forgetting empties the stored setting too. The next connection then meets the machine as a
    // new one and stores its present key.
    link->forgetHostKey(link->address());
    QVERIFY(AppSettings::sshHostKey(link->address()).isEmpty());
    QVERIFY2(m_rig.connectLink(link.get()), qPrintable(m_rig.errorString()));
    QCOMPARE(link->storedHostKey(link->address()), m_rig.sshd().hostKeyFingerprint());
    QCOMPARE(AppSettings::sshHostKey(link->address()), m_rig.sshd().hostKeyFingerprint());
}

void TestNetworkController::addressChanges()
{
    Link link(m_rig.makeLink());
    // Blanks around the address are removed. The given port, 8888, serves until the machine has
    // reported its own.
    link->setAddress(QStringLiteral(" 127.0.0.1 "), 8888);
    QCOMPARE(link->address(), QStringLiteral("127.0.0.1"));
    QCOMPARE(link->commandPort(), quint16(8888));
    QVERIFY2(m_rig.connectLink(link.get()), qPrintable(m_rig.errorString()));
    const quint16 machinePort = m_rig.dashboard().port();
    QCOMPARE(link->commandPort(), machinePort);

    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    QSignalSpy ports(link.get(), &NetworkController::commandPortKnown);
    QSignalSpy names(link.get(), &NetworkController::jobFileNameChanged);
    // A different port for the same host resets the link to Idle with an empty text. The port
    // learnt from the machine still takes precedence over the 9999 given here.
    link->setAddress(QStringLiteral("127.0.0.1"), 9999);
    QCOMPARE(states.count(), 1);
    QCOMPARE(stateOf(states.at(0)), NetworkController::Idle);
    QVERIFY(states.at(0).at(1).toString().isEmpty());
    QCOMPARE(link->commandPort(), machinePort); // what was learnt stays
    QVERIFY(ports.isEmpty());

    // The same host and port again changes nothing.
    link->setAddress(QStringLiteral("127.0.0.1"), 9999);
    QCOMPARE(states.count(), 1);

    // Stored under a name, then a new host: the name returns to the default.
    link->uploadJob(QRectF(0, 0, 10, 10), kJobText, false, QStringLiteral("cut.txt"));
    // The new name can appear before the command has ended, so the second wait is needed to have
    // the address changed on an idle link.
    QTRY_COMPARE_WITH_TIMEOUT(link->jobFileName(), QStringLiteral("cut.txt"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!link->isCommandInFlight(), 60000);
    link->setAddress(QStringLiteral("127.0.0.2"), 9999);
    QCOMPARE(link->jobFileName(), QStringLiteral("wifiFile.txt"));
    QCOMPARE(names.constLast().at(0).toString(), QStringLiteral("wifiFile.txt"));
    // For another host the learnt port is worthless: it is announced as 0, and the given 9999 now
    // applies.
    QCOMPARE(ports.constLast().at(0).toUInt(), 0u);
    QCOMPARE(link->commandPort(), quint16(9999));
    QCOMPARE(link->linkState(), NetworkController::Idle);
}

void TestNetworkController::refusedCommands()
{
    Link link(m_rig.makeLink());
    // The first number is above 255, so the address is invalid. The requests below are refused
    // before any connection is tried, and each reports through its own signal, which is why no
    // wait is needed.
    link->setAddress(QStringLiteral("300.1.2.3"), 8888);
    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    QSignalSpy failed(link.get(), &NetworkController::commandFailed);
    QSignalSpy headFailed(link.get(), &NetworkController::headPositionFailed);
    QSignalSpy manualFailed(link.get(), &NetworkController::manualCommandFailed);
    link->checkReachability();
    QCOMPARE(stateOf(states.constLast()), NetworkController::Lost);
    QCOMPARE(states.constLast().at(1).toString(), QStringLiteral("Enter a valid IPv4 address."));
    link->frameJob(QRectF(0, 0, 1, 1), 1, 1);
    QCOMPARE(failed.constLast().at(1).toString(), QStringLiteral("No valid machine address is set."));
    link->requestHeadPosition();
    QCOMPARE(headFailed.constLast().at(0).toString(), QStringLiteral("No valid machine address is set."));
    link->sendManualCommand(NetworkController::speedCommand(20));
    // The address is checked before manual support. This link has never connected, and with a
    // valid address the same call would complain that the command is not accepted over the
    // network.
    QCOMPARE(manualFailed.constLast().at(1).toString(), QStringLiteral("No valid machine address is set."));
    QVERIFY(!link->isCommandInFlight());

    // One command at a time: others are refused, not queued.
    link->setAddress(QStringLiteral("127.0.0.1"), 8888);
    // The late answer keeps the frame outstanding while the other requests are tried.
    m_rig.dashboard().setAnswer('F', {QByteArray("OKe"), DashboardPeer::Mode::Late, true, 60000});
    link->frameJob(QRectF(0, 0, 1, 1), 1, 1);
    QVERIFY(link->isCommandInFlight());
    link->runJob(kJobText);
    // The failure names the command that was turned away, not the frame still in progress.
    QCOMPARE(failed.constLast().at(0).toString(), QStringLiteral("RwifiFile.txte"));
    QCOMPARE(failed.constLast().at(1).toString(), QStringLiteral("The machine is still handling the previous command."));
    link->requestHeadPosition();
    QCOMPARE(headFailed.constLast().at(0).toString(), QStringLiteral("The machine is busy."));
    link->cancel();
    // cancel() frees the controller before it returns, without waiting for the machine's late
    // answer.
    QVERIFY(!link->isCommandInFlight());
}

void TestNetworkController::commandBuilders()
{
    // Coordinates are written with two decimals and speeds as whole numbers, and each command ends
    // with "e".
    QCOMPARE(NetworkController::moveCommand(QPointF(1, -2.5), 30), QStringLiteral("X1.00Y-2.50S30e"));
    QCOMPARE(NetworkController::zMoveCommand(-0.5), QStringLiteral("Z-0.50e"));
    QCOMPARE(NetworkController::speedCommand(45), QStringLiteral("S45e"));
    // The laser power is held between 0 and 100: 150 becomes 100 and -5 becomes 0, so a value out
    // of range is adjusted and not refused.
    QCOMPARE(NetworkController::laserPowerCommand(150), QStringLiteral("L100e"));
    QCOMPARE(NetworkController::laserPowerCommand(-5), QStringLiteral("L0e"));

    NetworkController link(nullptr, new PiTransfer);
    QCOMPARE(link.runPlan(), QStringLiteral("Classic"));
    // Plan names are matched without regard to case and read back in their standard spelling. An
    // unknown name such as "Fast" selects Classic, even when Modern was set before.
    link.setRunPlan(QStringLiteral("MODERN"));
    QCOMPARE(link.runPlan(), QStringLiteral("Modern"));
    link.setRunPlan(QStringLiteral("Fast"));
    QCOMPARE(link.runPlan(), QStringLiteral("Classic"));
    QCOMPARE(link.jobFileName(), QStringLiteral("wifiFile.txt"));
    QCOMPARE(link.commandPort(), quint16(8888));
    QCOMPARE(link.linkState(), NetworkController::Idle);
}

// Outer blanks are trimmed and inner ones become "_", while nothing but blanks gives the default
// name. The limit of 60 applies before ".txt" is added, so the longest accepted row gives 64
// characters. An extension already typed is kept in its own case.
void TestNetworkController::jobFileNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("blank") << "my job" << true << "my_job.txt";
    QTest::newRow("empty") << "  " << true << "wifiFile.txt";
    QTest::newRow("own extension") << "JOB.TXT" << true << "JOB.TXT";
    QTest::newRow("trimmed") << " cut " << true << "cut.txt";
    QTest::newRow("60 characters") << QString(60, QLatin1Char('a')) << true << (QString(60, QLatin1Char('a')) + ".txt");
    QTest::newRow("61 characters") << QString(61, QLatin1Char('a')) << false << "";
    QTest::newRow("slash") << "jobs/cut" << false << "";
    QTest::newRow("two dots") << "cut..old" << false << "";
    QTest::newRow("leading dash") << "-cut" << false << "";
}

void TestNetworkController::jobFileNames()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(QString, fileName);
    // Filled beforehand so that the invalid rows can show that a refused name leaves the caller's
    // string as it was.
    QString name = QStringLiteral("unchanged");
    QString reason;
    QCOMPARE(NetworkController::validateJobFileName(typed, &name, &reason), valid);
    if (valid) {
        QCOMPARE(name, fileName);
        QVERIFY(reason.isEmpty());
    } else {
        QCOMPARE(name, QStringLiteral("unchanged"));
        QCOMPARE(reason, QStringLiteral("Use letters, numbers, \"-\" and \"_\" only (up to 60 characters)."));
    }
    // Both output pointers are optional, and leaving them out does not change the verdict.
    QCOMPARE(NetworkController::validateJobFileName(typed, nullptr, nullptr), valid);
}

// Four decimal numbers from 0 to 255 are needed, with blanks allowed around them. Host names and
// IPv6 addresses are refused.
void TestNetworkController::ipv4Addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("hotspot") << "10.42.0.1" << true;
    QTest::newRow("blanks") << " 192.168.1.20 " << true;
    QTest::newRow("ipv6") << "::1" << false;
    QTest::newRow("out of range") << "300.1.2.3" << false;
    QTest::newRow("name") << "localhost" << false;
    // Shorthand and octal forms name other machines than they seem to.
    QTest::newRow("shorthand") << "10.42.1" << false;
    QTest::newRow("leading zero") << "010.1.1.1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestNetworkController::ipv4Addresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidIPv4(text), valid);
}

// The class with Q_OBJECT is defined in a .cpp, so the code that moc generates for it has to be
// included after the definition; without it the build lacks the class's meta-object.
INKVANE_TEST_MAIN(TestNetworkController)
#include "tst_networkcontroller.moc"
