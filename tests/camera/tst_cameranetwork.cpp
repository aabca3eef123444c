// The camera controller over the real network link: the controller board on
// 127.0.0.1 (the test sshd and the Dashboard peer) answers the head position
// and takes the camera window's jogs as manual commands.

#include "common/NetworkLinkRig.h"
#include "common/TestMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "machine/panels/MovePage.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

class TestCameraNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void positionAndJogOverTheNetwork();
    void failedPositionShowsTheLinksReason();

private:
    NetworkLinkRig rig;
    std::unique_ptr<NetworkController> link;
    MachineController machine;
    MachinePage machinePage;
    MovePage movePage;
    std::unique_ptr<MachinePanelController> panel;
    CameraPage page;
    std::unique_ptr<CameraController> controller;
};

void TestCameraNetwork::initTestCase()
{
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    link.reset(rig.makeLink());
    // The link's liveness check is not what these tests look at.
    link->setLivenessProbe([](const QString &, quint16, std::function<void(bool, const QString &)> done) {
        done(true, QString());
    });
    machinePage.setCommunicationMode(1);
    panel = std::make_unique<MachinePanelController>(&machinePage, &movePage, &machine);
    panel->setNetworkController(link.get());
    NetworkController *network = link.get();
    controller = std::make_unique<CameraController>(&page, panel.get(), &machine, network, [network]() -> QString {
        if (!network->isConnected())
            return QStringLiteral("Connect a machine to read the head position.");
        network->requestHeadPosition();
        return QString();
    });
    QVERIFY2(rig.connectLink(link.get()), qPrintable(rig.errorString()));
}

void TestCameraNetwork::positionAndJogOverTheNetwork()
{
    QVERIFY(link->isConnected());
    // The speed the panel sends once the link takes manual commands goes first.
    QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard().commands().contains("S50e") && !link->isCommandInFlight(), 60000);
    rig.dashboard().setAnswer('@', {QByteArrayLiteral("X12.50Y-3.00e")});
    QTest::mouseClick(page.readPositionButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page.headValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"), 60000);
    QCOMPARE(page.barHeadValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"));
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Current position: X 12.50, Y -3.00"));
    QCOMPARE(page.laserStartValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"));

    // The link tells of the move while it takes it, before the controller
    // reports the head moved.
    QStringList events;
    QObject listening;
    connect(link.get(), &NetworkController::headMayHaveMoved, &listening,
            [&events](bool back) { events << QStringLiteral("headMayHaveMoved %1").arg(back); });
    connect(controller.get(), &CameraController::headMoved, &listening,
            [&events] { events << QStringLiteral("headMoved"); });
    page.stepCombo()->setCurrentText(QStringLiteral("5"));
    emit page.jogRequested(JogPad::Zone(4));
    QCOMPARE(events, QStringList({QStringLiteral("headMayHaveMoved 0"), QStringLiteral("headMoved")}));
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Move sent: X 5.00 mm, Y 0.00 mm"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard().commands().contains("X5.00Y0.00S100e"), 60000);

    // Move to Center goes to Laser Start as an absolute move.
    QTest::mouseClick(page.moveToCenterButton(), Qt::LeftButton);
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Moving to Center: X 12.50, Y -3.00"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.dashboard().commands().contains("x12.50y-3.00s100e"), 60000);
}

void TestCameraNetwork::failedPositionShowsTheLinksReason()
{
    QTRY_VERIFY_WITH_TIMEOUT(!link->isCommandInFlight(), 60000);
    rig.dashboard().setAnswer('@', {QByteArray(), DashboardPeer::Mode::CloseUnanswered});
    QTest::mouseClick(page.readPositionButton(), Qt::LeftButton);
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Requesting current position..."));
    QTRY_VERIFY_WITH_TIMEOUT(page.statusLabel()->text() != QStringLiteral("Requesting current position..."), 60000);
    QVERIFY(!page.statusLabel()->text().isEmpty());
    QVERIFY(!page.statusLabel()->text().startsWith(QStringLiteral("Current position:")));
}

INKVANE_TEST_MAIN(TestCameraNetwork)
#include "tst_cameranetwork.moc"
