/*
 * Checks how a connected network link judges silence: it is reported slow first and dropped later,
 * unless an answer comes or an upload is in flight. Each test opens its own link, sets the probe
 * or shortens the time limits, and then follows linkHealthChanged through a spy, some of them
 * linkStateChanged as well. Scripted probes decide whether a check is answered; the refusal test
 * keeps the real check and points it at a local port instead. Spies are set up after the link is
 * connected, so that their first entry belongs to the behaviour under test.
 */
#include "common/TestMain.h"

#include "common/NetworkLinkRig.h"
#include "common/TestPiTransfer.h"
#include "machine/NetworkController.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

namespace {

using Link = std::unique_ptr<NetworkController>;

// A controller that has gone quiet: every check fails, a moment later.
NetworkController::LivenessProbe silentProbe(int *calls = nullptr)
{
    // The counter is held by raw pointer, so it has to exist for as long as the link may still
    // call the probe.
    return [calls](const QString &, quint16, std::function<void(bool, const QString &)> done) {
        if (calls)
            ++*calls;
        // The zero timer delivers the result from the event loop, after the probe call has
        // returned, as a network check would. done is captured by copy because the parameter is
        // gone by then. The error text comes back in the drop message that silenceIsSlowThenLost()
        // matches.
        QTimer::singleShot(0, [done] { done(false, QStringLiteral("no route to host")); });
    };
}

NetworkController::LivenessProbe answeringProbe()
{
    return [](const QString &, quint16, std::function<void(bool, const QString &)> done) {
        QTimer::singleShot(0, [done] { done(true, QString()); });
    };
}

// The new state is the first argument of linkStateChanged; the second is the text for the user.
NetworkController::LinkState stateOf(const QList<QVariant> &args)
{
    return args.at(0).value<NetworkController::LinkState>();
}

} // namespace

// Qt Test runs the private slots as tests, with init() before each one and before each data row.
// Helpers therefore belong in the plain private section.
class TestLinkLiveness : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void silenceIsSlowThenLost();
    void runningJobGetsTheLongerLimit_data();
    void runningJobGetsTheLongerLimit();
    void answerEndsTheSlowPeriod();
    void refusedCheckIsAnAnswer();
    void uploadInFlightIsNeverSlow();

private:
    // Returns null if the connection fails, so callers must check the link before using it; the
    // reason is then in the rig's errorString().
    Link connectedLink();

    // Started once in initTestCase() and shared by all tests, which is why init() has to wipe what
    // the last one left behind.
    NetworkLinkRig m_rig;
};

void TestLinkLiveness::initTestCase()
{
    // A default-constructed QSettings finds its store by these two names, so they must be set
    // before init() clears it.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QVERIFY2(m_rig.start(), qPrintable(m_rig.errorString()));
}

void TestLinkLiveness::init()
{
    QSettings().clear();
    m_rig.sshd().clearAnswers();
    m_rig.dashboard().reset();
}

Link TestLinkLiveness::connectedLink()
{
    Link link(m_rig.makeLink());
    if (!m_rig.connectLink(link.get()))
        return nullptr;
    return link;
}

void TestLinkLiveness::silenceIsSlowThenLost()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    int checks = 0;
    link->setLivenessProbe(silentProbe(&checks));
    QSignalSpy health(link.get(), &NetworkController::linkHealthChanged);
    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    QElapsedTimer clock;
    clock.start();

    // The default times: slow after 5 s of silence, dropped after 25 s.
    QVERIFY(health.wait(60000));
    QCOMPARE(health.count(), 1);
    QCOMPARE(health.at(0).at(0).toBool(), true);
    QVERIFY(health.at(0).at(1).toLongLong() >= 5000);
    QVERIFY(link->isCheckingLink());
    QVERIFY(link->isConnected());

    QTRY_VERIFY_WITH_TIMEOUT(link->linkState() == NetworkController::Lost, 60000);
    QVERIFY(clock.elapsed() >= 25000);
    QCOMPARE(stateOf(states.constLast()), NetworkController::Lost);
    // The message names the host, the whole seconds of silence and the probe's own error. Only the
    // seconds are captured, as they vary from run to run.
    const QRegularExpressionMatch drop =
        QRegularExpression(QStringLiteral("^The machine at 127\\.0\\.0\\.1 stopped answering \\(silent for (\\d+) "
                                          "seconds: no route to host\\)\\.$"))
            .match(states.constLast().at(1).toString());
    QVERIFY2(drop.hasMatch(), qPrintable(states.constLast().at(1).toString()));
    QVERIFY(drop.captured(1).toInt() >= 25);
    // At one check every 2.5 s, 25 s hold ten checks; asking for nine leaves room for one lost to
    // late timers.
    QVERIFY(checks >= 9); // one every 2.5 s, each after the last ended
    QVERIFY(!link->isCheckingLink());
    QCOMPARE(health.constLast().at(0).toBool(), false);
}

void TestLinkLiveness::runningJobGetsTheLongerLimit_data()
{
    QTest::addColumn<int>("runningDropAfter");
    QTest::addColumn<int>("runWindow");
    QTest::addColumn<int>("atLeastMs");
    // A silent link would normally go after 400 ms here. In this row the job is still inside its
    // ten-minute window, so the running limit of 3000 ms decides.
    QTest::newRow("within the run window") << 3000 << 600000 << 3000;
    // The running limit of ten minutes cannot be reached within the 60 s wait, so a drop at all
    // shows that the 1500 ms window ran out and the ordinary limit took over again.
    QTest::newRow("after the run window") << 600000 << 1500 << 1500;
}

void TestLinkLiveness::runningJobGetsTheLongerLimit()
{
    QFETCH(int, runningDropAfter);
    QFETCH(int, runWindow);
    QFETCH(int, atLeastMs);
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // The last two values are the slow limit, 200 ms, and the ordinary drop limit, 400 ms. Both
    // are far below the minimum times of the rows, so a drop that ignored the job would come too
    // early.
    link->setLivenessTiming(50, 50, 200, 400);
    link->setRunningDropAfter(runningDropAfter, runWindow);
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy health(link.get(), &NetworkController::linkHealthChanged);
    link->runJob(QString());
    QVERIFY(succeeded.wait(60000));
    QCOMPARE(succeeded.at(0).at(0).toString(), QStringLiteral("RwifiFile.txte"));
    // Silence starts only after the job was accepted, so that the clock below measures the limit
    // for a running job.
    link->setLivenessProbe(silentProbe());
    QElapsedTimer clock;
    clock.start();

    QTRY_VERIFY_WITH_TIMEOUT(link->linkState() == NetworkController::Lost, 60000);
    QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
    // Slowness is still reported at its own limit.
    QVERIFY(!health.isEmpty());
    QCOMPARE(health.at(0).at(0).toBool(), true);
}

void TestLinkLiveness::answerEndsTheSlowPeriod()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // With a drop limit of ten minutes the link survives every silent stretch in this test, and
    // the health signal alone tells the story: true, false, true, false.
    link->setLivenessTiming(50, 50, 200, 600000);
    QSignalSpy health(link.get(), &NetworkController::linkHealthChanged);
    link->setLivenessProbe(silentProbe());
    QVERIFY(health.wait(60000));
    QCOMPARE(health.at(0).at(0).toBool(), true);

    link->setLivenessProbe(answeringProbe());
    QVERIFY(health.wait(60000));
    QCOMPARE(health.at(1).at(0).toBool(), false);
    QVERIFY(health.at(1).at(1).toLongLong() > 0);
    QVERIFY(link->isConnected());

    // A completed command is an answer too.
    link->setLivenessProbe(silentProbe());
    QVERIFY(health.wait(60000));
    QCOMPARE(health.at(2).at(0).toBool(), true);
    // The probe is still silent at this point, so the end of the slow period can come only from
    // the finished command.
    link->frameJob(QRectF(0, 0, 1, 1), 1, 1);
    QVERIFY(health.wait(60000));
    QCOMPARE(health.at(3).at(0).toBool(), false);
}

void TestLinkLiveness::refusedCheckIsAnAnswer()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // The real check: first against a port that takes connections, so that
    // the checks are seen to run, then against one that refuses them.
    QTcpServer sshPort;
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    QVERIFY(sshPort.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    connect(&sshPort, &QTcpServer::newConnection, this, [&] {
        // One newConnection may cover several waiting sockets, hence the loop until null is
        // returned.
        while (QTcpSocket *socket = sshPort.nextPendingConnection()) {
            ++accepted;
            socket->deleteLater();
        }
    });
    NetworkLinkRig::transferOf(link.get())->setSshPort(sshPort.serverPort());
    QSignalSpy health(link.get(), &NetworkController::linkHealthChanged);
    // A check time limit well above the slow limit: only a refusal can end
    // the checks once the port closes, never a busy machine's late timer.
    link->setLivenessTiming(50, 5000, 300, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(accepted >= 3, 60000);

    // Refused checks for ten times the slow limit: never reported slow.
    sshPort.close();
    QVERIFY(!health.wait(3000));
    QVERIFY(link->isConnected());
    QVERIFY(!link->isCheckingLink());
}

void TestLinkLiveness::uploadInFlightIsNeverSlow()
{
    Link link = connectedLink();
    QVERIFY2(link, qPrintable(m_rig.errorString()));
    // A transfer of two seconds spans ten slow limits and five drop limits, so a link watched
    // during the upload would be lost before the end.
    m_rig.sshd().setDelay(QStringLiteral("scp"), 2);
    link->setLivenessTiming(50, 50, 200, 400);
    link->setLivenessProbe(silentProbe());
    QSignalSpy health(link.get(), &NetworkController::linkHealthChanged);
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy states(link.get(), &NetworkController::linkStateChanged);
    // Once stored the link is watched again and soon dropped: look at the
    // moment of success.
    int healthAtSuccess = -1;
    // -1 marks that the handler below has not run; a real count cannot be negative.
    int statesAtSuccess = -1;
    // Runs inside the emission of commandSucceeded, before the event loop can start another check
    // or drop the link.
    connect(link.get(), &NetworkController::commandSucceeded, this, [&] {
        healthAtSuccess = health.count();
        statesAtSuccess = states.count();
    });
    QElapsedTimer clock;
    clock.start();
    link->uploadJob(QRectF(0, 0, 10, 10), QStringLiteral("Hx0y0s20e"), false, QStringLiteral("long.txt"));
    QVERIFY(succeeded.wait(60000));
    QVERIFY(clock.elapsed() >= 2000); // far beyond the slow and drop limits
    QCOMPARE(healthAtSuccess, 0);
    QCOMPARE(statesAtSuccess, 1);
    QCOMPARE(stateOf(states.at(0)), NetworkController::Connected);
}

INKVANE_TEST_MAIN(TestLinkLiveness)
#include "tst_linkliveness.moc"
