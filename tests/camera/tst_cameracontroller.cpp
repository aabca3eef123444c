// The camera controller with the real serial link and its test firmware: the
// stored settings on the page, the head position read through "@" with its
// read-outs and time-out, jogs and moves through the machine panel
// controller, and the network link's states while the camera polls.

#include "common/CameraTestServer.h"
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "app/ToggleSwitch.h"
#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "machine/panels/MovePage.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <memory>

namespace {

// The camera page and its controller over the serial rig, with a position
// requester that asks the link as the main window's does.
struct CameraRig
{
    // Declared first and so destroyed last, because the panel, the camera controller and the
    // position requester point to the machine controller it owns.
    SerialLinkRig link;
    std::unique_ptr<MachinePage> machinePage;
    std::unique_ptr<MovePage> movePage;
    std::unique_ptr<MachinePanelController> panel;
    std::unique_ptr<NetworkController> network;
    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;

    // Starts the rig and builds the pages and controllers on it, but does not connect the link; a
    // test that needs a connection calls connectLink itself. On failure it returns false with the
    // reason in why, which must not be null, and the other members stay unmade.
    bool start(QString *why)
    {
        if (!link.start()) {
            *why = link.errorString();
            return false;
        }
        machinePage = std::make_unique<MachinePage>();
        movePage = std::make_unique<MovePage>();
        panel = std::make_unique<MachinePanelController>(machinePage.get(), movePage.get(), link.controller());
        network = std::make_unique<NetworkController>();
        // The panel controller gets the same network controller as the camera controller, so both
        // see the same link states.
        panel->setNetworkController(network.get());
        page = std::make_unique<CameraPage>();
        MachineController *machine = link.controller();
        controller = std::make_unique<CameraController>(
            page.get(), panel.get(), machine, network.get(), [machine]() -> QString {
                // A text returned here ends the request and appears on the page as the reason. The
                // empty text means the request went out and an answer is to be awaited.
                if (!machine->isConnected())
                    return QStringLiteral("Connect a machine to read the head position.");
                machine->requestPosition();
                return QString();
            });
        return true;
    }

    // Counts what has reached the firmware, not what the page was asked to do, so a press that was
    // held back does not show in it.
    int requestsOf(char kind)
    {
        return int(link.firmware().arrivalTimes(kind).size());
    }
};

} // namespace

// Two kinds of test live here. Those about stored settings or a missing machine build a page and
// controller on the spot; the others start the rig and drive its page by clicks and signals.
// Results are read from the page's labels, from what the firmware received, or from the camera
// server's request count.
class TestCameraController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedBrightnessIsClamped_data();
    void storedBrightnessIsClamped();
    void lightMarksSwitchIsStored();
    void readPositionTwiceAsksOnce();
    void readPositionWithoutALink();
    void unreadablePositionEndsByTimeOut();
    void jogZonesOfTheCameraWindow_data();
    void jogZonesOfTheCameraWindow();
    void movesFromTheReadOuts();
    void networkLinkStatesWhilePolling_data();
    void networkLinkStatesWhilePolling();

private:
    std::unique_ptr<CameraRig> rig;
};

// The rig is made but not started, since some tests do without it. A fresh one for each test keeps
// request counts and pending requests apart.
void TestCameraController::init()
{
    rig = std::make_unique<CameraRig>();
}

void TestCameraController::cleanup()
{
    rig.reset();
}

// Stored values beyond 50 on either side are brought back to that limit. The label carries a plus
// sign for positive values and no sign for 0.
void TestCameraController::storedBrightnessIsClamped_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("label");
    QTest::newRow("80") << 80 << 50 << "+50 %";
    QTest::newRow("-70") << -70 << -50 << "-50 %";
    QTest::newRow("12") << 12 << 12 << "+12 %";
    QTest::newRow("0") << 0 << 0 << "0 %";
}

void TestCameraController::storedBrightnessIsClamped()
{
    QFETCH(int, stored);
    QFETCH(int, slider);
    QFETCH(QString, label);
    // Stored before the controller is made, because it takes the setting over at construction.
    AppSettings::setCameraBrightness(stored);
    // The page is declared ahead of the controller that points to it, so it is destroyed after it.
    CameraPage page;
    CameraController controller(&page, nullptr, nullptr, nullptr, CameraController::PositionRequester());
    QCOMPARE(page.brightnessSlider()->value(), slider);
    QCOMPARE(page.brightnessValue()->text(), label);

    // Moving the slider must reach the settings at once, with no separate step to save.
    page.brightnessSlider()->setValue(-20);
    QCOMPARE(AppSettings::cameraBrightness(), -20);
    QCOMPARE(page.brightnessValue()->text(), QStringLiteral("-20 %"));
}

void TestCameraController::lightMarksSwitchIsStored()
{
    // Gives the test a known start whatever an earlier run stored, so the first click is sure to
    // switch the setting on.
    AppSettings::setCameraLightMarks(false);
    CameraPage page;
    CameraController controller(&page, nullptr, nullptr, nullptr, CameraController::PositionRequester());
    QVERIFY(!page.lightMarksSwitch()->isChecked());
    page.lightMarksSwitch()->click();
    QVERIFY(AppSettings::cameraLightMarks());
    QCOMPARE(page.statusLabel()->text(),
             QStringLiteral("Looking for light marks on a dark ground (an engraving in acrylic)"));
    page.lightMarksSwitch()->click();
    QVERIFY(!AppSettings::cameraLightMarks());
    QCOMPARE(page.statusLabel()->text(),
             QStringLiteral("Looking for dark marks on a light ground (print, a burn on wood)"));

    // The next window starts with the stored switch.
    AppSettings::setCameraLightMarks(true);
    // The second page shares nothing with the first except the settings, so its switch can only
    // have been set from there.
    CameraPage next;
    CameraController restored(&next, nullptr, nullptr, nullptr, CameraController::PositionRequester());
    QVERIFY(next.lightMarksSwitch()->isChecked());
    // Restoring the switch is not a change made by the user, so no message about it may appear.
    QVERIFY(next.statusLabel()->text().isEmpty());
}

// A press while a request is pending must not send another one. The firmware's count proves it,
// since the page would look the same either way.
void TestCameraController::readPositionTwiceAsksOnce()
{
    QString why;
    QVERIFY2(rig->start(&why), qPrintable(why));
    QVERIFY2(rig->link.connectLink(), qPrintable(rig->link.errorString()));
    // Ordered before the first press, so that the reply carries this position.
    QVERIFY(rig->link.firmware().order(QStringLiteral("position 12.5 -3")));
    QCOMPARE(rig->page->headValue()->text(), QStringLiteral("X: --  Y: --"));

    QTest::mouseClick(rig->page->readPositionButton(), Qt::LeftButton);
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Requesting current position..."));
    // The first request is still open here: its reply is taken in only when the wait below lets
    // events run.
    QTest::mouseClick(rig->page->readPositionButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig->page->headValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"), 60000);
    // Checked after the reply has come back; a count taken right after the clicks could be low
    // simply because nothing had arrived yet.
    QCOMPARE(rig->requestsOf('@'), 1);
    QCOMPARE(rig->page->barHeadValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"));
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Current position: X 12.50, Y -3.00"));
    // Without a camera offset or a detection the laser stands at the head;
    // the job's top-left is 3 mm off, half the 6 mm dot.
    QCOMPARE(rig->page->laserStartValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"));
    QCOMPARE(rig->page->barLaserValue()->text(), QStringLiteral("X: 12.50  Y: -3.00"));
    // Half of 6 mm is taken off each axis: 12.50 - 3 = 9.50 and -3.00 - 3 = -6.00.
    QCOMPARE(rig->page->jobTopLeftValue()->text(), QStringLiteral("X: 9.50  Y: -6.00"));

    // A non-number in the dot size counts as 6 mm; a new size is taken at once.
    rig->page->markDiameterEdit()->setText(QStringLiteral("10"));
    // Setting the text from code does not emit editingFinished, so it is sent by hand. With 10 mm
    // half the dot is 5: 12.50 - 5 = 7.50 and -3.00 - 5 = -8.00.
    emit rig->page->markDiameterEdit()->editingFinished();
    QCOMPARE(rig->page->jobTopLeftValue()->text(), QStringLiteral("X: 7.50  Y: -8.00"));

    // Asking again after the reply goes out again.
    QTest::mouseClick(rig->page->readPositionButton(), Qt::LeftButton);
    // The total rises from 1 to 2, which shows that the reply had closed the first request.
    QTRY_COMPARE_WITH_TIMEOUT(rig->requestsOf('@'), 2, 60000);
}

// There are two ways to have no connection: a requester that gives its reason, and no requester at
// all, where the controller supplies its own text.
void TestCameraController::readPositionWithoutALink()
{
    QString why;
    QVERIFY2(rig->start(&why), qPrintable(why));
    // The rig is started but not connected, so the requester returns its reason instead of asking.
    QTest::mouseClick(rig->page->readPositionButton(), Qt::LeftButton);
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Connect a machine to read the head position."));
    // Nothing is pending: a later answer is shown without a status text.
    emit rig->link.controller()->getXYposistion(QStringLiteral(" 1.5"), QStringLiteral("2 "));
    // The blanks around both numbers are dropped and each is shown with two decimals. The status
    // must keep the earlier reason, as no request was waiting for this answer.
    QCOMPARE(rig->page->headValue()->text(), QStringLiteral("X: 1.50  Y: 2.00"));
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Connect a machine to read the head position."));

    CameraPage page;
    // Built without a machine or requester, so the press has nothing it could call.
    CameraController alone(&page, nullptr, nullptr, nullptr, CameraController::PositionRequester());
    QTest::mouseClick(page.readPositionButton(), Qt::LeftButton);
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Machine connection unavailable"));
}

// The link took the request (the requester says so) but answers with what
// is no number: the request ends by its time-out.
void TestCameraController::unreadablePositionEndsByTimeOut()
{
    MachineController machine;
    CameraPage page;
    // Counts how often the controller asks; the empty text returned tells it each time that the
    // request was sent.
    int asked = 0;
    CameraController controller(&page, nullptr, &machine, nullptr, [&asked] {
        ++asked;
        return QString();
    });
    // Started before the press, so the measured time cannot come out shorter than the wait itself.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(page.readPositionButton(), Qt::LeftButton);
    QCOMPARE(asked, 1);
    // One unreadable number spoils the whole answer, although "-3" alone would do. The head
    // read-out keeps its dashes and the request stays open.
    emit machine.getXYposistion(QStringLiteral("12,5x"), QStringLiteral("-3"));
    QCOMPARE(page.headValue()->text(), QStringLiteral("X: --  Y: --"));
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Requesting current position..."));
    QTRY_COMPARE_WITH_TIMEOUT(page.statusLabel()->text(),
                              QStringLiteral("Current position unavailable: the machine did not answer"), 60000);
    // The time-out must not come before 5990 ms, so the bad answer has not cut the wait short. The
    // upper limit is wide to allow for a slow computer.
    QVERIFY2(clock.elapsed() >= 5990, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(page.headValue()->text(), QStringLiteral("X: --  Y: --"));
    // The request is over: the next press asks again.
    QTest::mouseClick(page.readPositionButton(), Qt::LeftButton);
    QCOMPARE(asked, 2);
}

// An empty command marks the zones that must send nothing. Step and speed come from the page:
// "0.5" in the -Y zone becomes X0.00Y-0.50, and the speed of 100 becomes S100.
void TestCameraController::jogZonesOfTheCameraWindow_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("status");
    QTest::newRow("+X") << 4 << "5" << QByteArray("X5.00Y0.00S100e") << "Move sent: X 5.00 mm, Y 0.00 mm";
    QTest::newRow("-Y") << 1 << "0.5" << QByteArray("X0.00Y-0.50S100e") << "Move sent: X 0.00 mm, Y -0.50 mm";
    QTest::newRow("centre") << 5 << "5" << QByteArray() << "";
    QTest::newRow("outside") << 0 << "5" << QByteArray() << "";
}

// Sends the zone's signal straight from the page, so no camera window has to be opened, and checks
// the status, the order of the two signals and the bytes that reach the firmware.
void TestCameraController::jogZonesOfTheCameraWindow()
{
    QFETCH(int, zone);
    QFETCH(QString, step);
    QFETCH(QByteArray, command);
    QFETCH(QString, status);
    QString why;
    QVERIFY2(rig->start(&why), qPrintable(why));
    QVERIFY2(rig->link.connectLink(), qPrintable(rig->link.errorString()));
    rig->page->stepCombo()->setCurrentText(step);
    // The expected commands end in S100e, so they hold only while the page starts with this speed.
    QCOMPARE(rig->page->speedCombo()->currentText(), QStringLiteral("100"));

    // The link tells of the move while it is being sent, before the
    // controller reports it moved the head.
    QStringList events;
    // Serves as the receiver of both connections. It is declared after the list and so goes first,
    // which ends the connections before the list they write to is gone.
    QObject listening;
    connect(rig->link.controller(), &MachineController::headMayHaveMoved, &listening,
            [&events](bool back) { events << QStringLiteral("headMayHaveMoved %1").arg(back); });
    connect(rig->controller.get(), &CameraController::headMoved, &listening,
            [&events] { events << QStringLiteral("headMoved"); });
    // Drops what arrived while connecting, so the searches below see nothing but the jog.
    rig->link.firmware().clearReceived();
    emit rig->page->jogRequested(JogPad::Zone(zone));
    QCOMPARE(rig->page->statusLabel()->text(), status);
    if (command.isEmpty()) {
        QVERIFY(events.isEmpty());
        // The absence of a command cannot be waited for, so the firmware gets a short time in
        // which a wrongly sent one would arrive.
        QTest::qWait(200);
        QVERIFY2(!rig->link.firmware().received().contains("S100e"), rig->link.firmware().received().constData());
        return;
    }
    // Both signals must already be there when the jog call returns, and in this order; the 0 is
    // the argument the link passed for a move sent out.
    QCOMPARE(events, QStringList({QStringLiteral("headMayHaveMoved 0"), QStringLiteral("headMoved")}));
    QVERIFY(rig->link.firmware().waitForText(command));
}

// Goes through the refusals in turn, first without a position and then without a connection, and
// after that sends both moves over the link.
void TestCameraController::movesFromTheReadOuts()
{
    QString why;
    QVERIFY2(rig->start(&why), qPrintable(why));
    QTest::mouseClick(rig->page->moveToCenterButton(), Qt::LeftButton);
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Read Position first to compute Laser Start"));
    QTest::mouseClick(rig->page->moveToTopLeftButton(), Qt::LeftButton);
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Read Position first to compute Job Top-Left"));
    // The jog needs no known position, so its refusal names the missing connection and not the
    // missing reading.
    rig->page->stepCombo()->setCurrentText(QStringLiteral("1"));
    emit rig->page->jogRequested(JogPad::Zone(3));
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Move not sent: connect to the machine first"));

    // A position shown without a request still gives the laser read-outs.
    emit rig->link.controller()->getXYposistion(QStringLiteral("20"), QStringLiteral("30"));
    QTest::mouseClick(rig->page->moveToCenterButton(), Qt::LeftButton);
    // The position is known by now, so the lacking connection is the one reason left to refuse.
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Move to Center not sent: connect to the machine first"));

    QVERIFY2(rig->link.connectLink(), qPrintable(rig->link.errorString()));
    rig->link.firmware().clearReceived();
    // Created after the refused attempts, so its count covers just the two moves that are sent.
    QSignalSpy moved(rig->controller.get(), &CameraController::headMoved);
    QTest::mouseClick(rig->page->moveToCenterButton(), Qt::LeftButton);
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Moving to Center: X 20.00, Y 30.00"));
    // Moves to a position go out with small letters x, y and s, while the jogs, which give a
    // distance, use capitals.
    QVERIFY(rig->link.firmware().waitForText("x20.00y30.00s100e"));
    rig->page->speedCombo()->setCurrentText(QStringLiteral("30"));
    QTest::mouseClick(rig->page->moveToTopLeftButton(), Qt::LeftButton);
    // The job's top-left lies 3 mm before the laser start on each axis with the 6 mm dot: 20 - 3 =
    // 17 and 30 - 3 = 27. The new speed shows as s30.
    QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Moving to Job Top-Left: X 17.00, Y 27.00"));
    QVERIFY(rig->link.firmware().waitForText("x17.00y27.00s30e"));
    QCOMPARE(moved.count(), 2);
}

// Polling stops when the link goes to 3 or 0 after it has once reached 2, even with a 1 in
// between. Going from 2 to 1 alone does not stop it, nor does a 3 when 2 was never reached.
void TestCameraController::networkLinkStatesWhilePolling_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("2 then 1") << QList<int>{2, 1} << false;
    QTest::newRow("2 then 3") << QList<int>{2, 3} << true;
    QTest::newRow("2, 1, then 3") << QList<int>{2, 1, 3} << true;
    QTest::newRow("2 then 0") << QList<int>{2, 0} << true;
    QTest::newRow("never up") << QList<int>{1, 3} << false;
}

// Starts the camera, plays the row's link states through the network controller's signal, and then
// judges by the status text, the stream state and the number of requests the server saw.
void TestCameraController::networkLinkStatesWhilePolling()
{
    QFETCH(QList<int>, states);
    QFETCH(bool, stopped);
    QString why;
    QVERIFY2(rig->start(&why), qPrintable(why));
    CameraTestServer server;
    QVERIFY(server.start());
    // An answer without a picture is enough, since the test counts requests and does not look at
    // images.
    server.setAnswer(CameraTestServer::notFound());
    rig->page->streamUrlEdit()->setText(server.url());
    QTest::mouseClick(rig->page->startButton(), Qt::LeftButton);
    // Confirms that the camera is running before the states are sent; otherwise the Off state
    // below would prove nothing.
    QCOMPARE(rig->page->streamState(), CameraPage::Connecting);
    // The states are sent one after the other without letting events run, so the controller has to
    // react within the signal itself. qAsConst keeps the loop from detaching the list.
    for (int state : qAsConst(states))
        emit rig->network->linkStateChanged(NetworkController::LinkState(state), QString());
    if (stopped) {
        QCOMPARE(rig->page->statusLabel()->text(), QStringLiteral("Camera stopped: the machine was disconnected"));
        QCOMPARE(rig->page->streamState(), CameraPage::Off);
        // The request sent at Start may still reach the server after the stop,
        // however late (it was aborted on this side only); none may follow it
        // in six of the stopped timer's ticks.
        QTest::qWait(1200);
        const int asked = server.requestCount();
        // One request at most is accepted, the one sent at Start; a second would mean that the
        // timer was still polling.
        QVERIFY2(asked <= 1, qPrintable(QString::number(asked)));
    } else {
        QVERIFY(rig->page->statusLabel()->text().isEmpty());
        // A second request can only come from continued polling, as Start was pressed once.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() >= 2, 60000);
        QVERIFY(rig->page->streamState() != CameraPage::Off);
    }
}

INKVANE_TEST_MAIN(TestCameraController)
#include "tst_cameracontroller.moc"
