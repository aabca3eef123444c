/*
 * Runs jobs through a RunController joined by a NetworkController to a local ssh server and
 * Dashboard peer, then checks the stored files, the commands received, the signals and the message
 * boxes. The rig lasts for the whole class, while the scene, page, controller and link are
 * replaced around each test. init() leaves the link out: a test picks its run plan through
 * connectWithPlan(), and must do so before it starts or sends a job. Work finishes in the event
 * loop, so tests wait on signal spies instead of reading results straight after a call.
 */
#include "common/NetworkLinkRig.h"
#include "common/TestMain.h"

#include "app/MessageBoxes.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "job/RunController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <memory>

// The run controller over the network link, on the test sshd and Dashboard.
class TestRunControllerNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void classicRunStartsTheStoredFile();
    void modernRunUploadsAndStarts();
    void sendStoresAsTheDefaultFile();
    void storedNameBecomesTheClassicJob();
    void calibrationRunUploadsUnderItsOwnName();
    void uploadStageOnTheBarAndInTheDialog();
    void linkLostAtTheFirstUploadStage();
    void failedRunGivesNetworkJobFailed();
    void failureIsAskedAfterTheLinkHasToldEveryone();

private:
    bool connectWithPlan(const QString &plan);
    QStringList boxTitles() const;

    NetworkLinkRig rig;
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<QWidget> parentWidget;
    std::unique_ptr<MachinePage> page;
    std::unique_ptr<NetworkController> link;
    std::unique_ptr<RunController> controller;
    // Filled by the responder that init() installs, in the order the boxes are asked; it stays
    // empty when a test removes that responder.
    QList<MessageBoxes::Request> boxes;
};

void TestRunControllerNetwork::initTestCase()
{
    qRegisterMetaType<HV_QGraphicsScene *>();
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
}

void TestRunControllerNetwork::init()
{
    // Settings outlive a test, so a value saved by one would otherwise reach the next.
    QSettings().clear();
    boxes.clear();
    // Answers every request with Ok at once, so no box waits for a user, and keeps the request so
    // that tests can check its title and text.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        boxes.append(request);
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    rig.sshd().clearAnswers();
    rig.dashboard().reset();
    // Port 0 means that the peer is not listening; a peer that still listens keeps its port.
    if (rig.dashboard().port() == 0)
        QVERIFY(rig.dashboard().listen());
    // Written for each test because listening again can give the Dashboard another port.
    QVERIFY(rig.sshd().writeCommandPort(QByteArray::number(rig.dashboard().port())));
    // Emptying the files a test may write lets a later check tell an upload from leftovers:
    // content can only come from the running test.
    for (const char *name : {"wifiFile.txt", "cut.txt", "inkvane-camera-calibration.txt"})
        rig.sshd().writePiFile(QStringLiteral("/home/pi/Documents/") + QLatin1String(name), QByteArray());

    scene = std::make_unique<HV_QGraphicsScene>();
    // The rectangle at 10, 20 with size 30 by 15 is what modernRunUploadsAndStarts() expects to
    // find in the job header.
    auto *item = new HV_PathItem(rectPath(QRectF(10, 20, 30, 15)));
    item->paletteIndex = 0;
    addToScene(*scene, {item});
    parentWidget = std::make_unique<QWidget>();
    page = std::make_unique<MachinePage>();
    page->setCommunicationMode(1);
    controller = std::make_unique<RunController>();
    controller->setScene(scene.get());
    controller->setMachinePage(page.get());
    controller->setCentralWidget(parentWidget.get());
}

void TestRunControllerNetwork::cleanup()
{
    // The controller goes first because it was given plain pointers to the link, page, widget and
    // scene, which must not be destroyed under it.
    controller.reset();
    link.reset();
    page.reset();
    parentWidget.reset();
    scene.reset();
    // The installed lambda captures this test object, so it must not stay behind in the global
    // responder.
    MessageBoxes::setResponder({});
}

// Needs the controller from init(). On false, rig.errorString() is what the callers print as the
// reason.
bool TestRunControllerNetwork::connectWithPlan(const QString &plan)
{
    link.reset(rig.makeLink());
    // Plan and controller are both set before connecting, so the link comes up with its plan and
    // the controller is already attached to it.
    link->setRunPlan(plan);
    controller->setNetworkController(link.get());
    return rig.connectLink(link.get());
}

QStringList TestRunControllerNetwork::boxTitles() const
{
    QStringList titles;
    for (const MessageBoxes::Request &request : boxes)
        titles << request.title;
    return titles;
}

void TestRunControllerNetwork::classicRunStartsTheStoredFile()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Classic")), qPrintable(rig.errorString()));
    // The spies exist before runJob(), so a signal sent during the call is recorded too.
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    controller->runJob();
    QVERIFY(succeeded.wait(60000));
    // The run command is R, the file name and a closing e, so wifiFile.txt gives RwifiFile.txte.
    QVERIFY(rig.dashboard().commands().contains("RwifiFile.txte"));
    // init() emptied this file, so finding it still empty proves that a Classic run sends the
    // start command without uploading the job.
    QVERIFY(rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/wifiFile.txt")).isEmpty());
    QVERIFY(failed.isEmpty());
    QVERIFY(boxes.isEmpty());
}

void TestRunControllerNetwork::modernRunUploadsAndStarts()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Modern")), qPrintable(rig.errorString()));
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    controller->runJob();
    QVERIFY(succeeded.wait(60000));
    const QByteArray stored = rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/wifiFile.txt"));
    // The stored job opens with the bounds of the rectangle from init(), each to two decimals: x
    // 10, y 20, width 30, height 15.
    QVERIFY(stored.startsWith("B10.00y20.00w30.00h15.00"));
    QCOMPARE(ready.size(), 1);
    QVERIFY(rig.dashboard().commands().contains("RwifiFile.txte"));
    QVERIFY(boxes.isEmpty());
}

void TestRunControllerNetwork::sendStoresAsTheDefaultFile()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Classic")), qPrintable(rig.errorString()));
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QSignalSpy notices(controller.get(), &RunController::jobNotice);
    controller->sendJobToHardware();
    QVERIFY(notices.wait(60000));
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Stored on the Dashboard"));
    QCOMPARE(notices.first().at(1).toString(),
             QStringLiteral("The job is now stored on the Dashboard as wifiFile.txt. Nothing has started: press "
                            "Frame to trace it, or Run to cut it."));
    MachineControlBar *bar = page->controlBar();
    QVERIFY(bar->isStatusShowing());
    // Looks through all labels under the bar, so the check depends on the text and not on which
    // label carries it.
    bool shown = false;
    for (QLabel *label : bar->findChildren<QLabel *>())
        shown = shown || label->text() == QLatin1String("Stored on the Dashboard as wifiFile.txt");
    QVERIFY(shown);
    // The message has to leave the bar without any further call from the test.
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isStatusShowing(), 30000);
    QVERIFY(!rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/wifiFile.txt")).isEmpty());
}

void TestRunControllerNetwork::storedNameBecomesTheClassicJob()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Classic")), qPrintable(rig.errorString()));
    QSignalSpy notices(controller.get(), &RunController::jobNotice);
    // The name is given without an extension and is stored as cut.txt.
    controller->storeJobAs(QStringLiteral("cut"));
    QVERIFY(notices.wait(60000));
    QVERIFY(!rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/cut.txt")).isEmpty());
    // Created only after the store has given its notice, so a success reported before then cannot
    // pass for that of the run.
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    controller->runJob();
    QVERIFY(succeeded.wait(60000));
    QVERIFY(rig.dashboard().commands().contains("Rcut.txte"));
}

void TestRunControllerNetwork::calibrationRunUploadsUnderItsOwnName()
{
    scene = std::make_unique<HV_QGraphicsScene>();
    scene->setCalibration(true);
    auto *dot = new HV_PathItem(rectPath(QRectF(50, 50, 2, 2)));
    dot->paletteIndex = 0;
    dot->setData(367, true);
    addToScene(*scene, {dot});
    // The layer is copied, changed and handed back through setCutLayer(), so the scene receives
    // the change by its own setter.
    CutLayer layer = *scene->cutLayer(0);
    layer.mode = CutLayerFill;
    scene->setCutLayer(0, layer);
    // The controller still has the scene from init(), which was replaced above, so it needs the
    // new one before the run.
    controller->setScene(scene.get());
    QVERIFY2(connectWithPlan(QStringLiteral("Modern")), qPrintable(rig.errorString()));
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    QSignalSpy dispatched(controller.get(), &RunController::calibrationRunDispatched);
    controller->runJob();
    QVERIFY(succeeded.wait(60000));
    QCOMPARE(dispatched.size(), 1);
    QVERIFY(!rig.sshd().readPiFile(QStringLiteral("/home/pi/Documents/inkvane-camera-calibration.txt")).isEmpty());
    // The calibration name serves this upload alone; the link's job name stays as it was, so the
    // next ordinary run is not pointed at the calibration file.
    QCOMPARE(link->jobFileName(), QStringLiteral("wifiFile.txt"));
}

void TestRunControllerNetwork::uploadStageOnTheBarAndInTheDialog()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Modern")), qPrintable(rig.errorString()));
    QSignalSpy stages(link.get(), &NetworkController::jobStage);
    QSignalSpy succeeded(link.get(), &NetworkController::commandSucceeded);
    // Hidden bar: the network job dialog.
    controller->sendJobToHardware();
    QVERIFY(stages.wait(60000));
    // Sent by hand because the percentages of a real upload depend on timing; a fixed 57 gives
    // exact values to compare.
    emit link->jobStage(QStringLiteral("Uploading the job... 57%"), 57);
    auto *dialog = parentWidget->findChild<QProgressDialog *>(QStringLiteral("networkJobDialog"));
    QVERIFY(dialog);
    // The dialog appends the percent to the stage text, so a text that already holds 57% shows it
    // twice.
    QCOMPARE(dialog->labelText(), QStringLiteral("Uploading the job... 57%  (57%)"));
    QCOMPARE(dialog->value(), 57);
    // wait() needs a new signal, so the steps since the first stage must not run the event loop,
    // or the success could pass before this line.
    QVERIFY(succeeded.wait(60000));
    QVERIFY(dialog->isHidden());

    // Shown bar: the stage on the bar.
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    stages.clear();
    controller->sendJobToHardware();
    QVERIFY(stages.wait(60000));
    emit link->jobStage(QStringLiteral("Uploading the job... 57%"), 57);
    MachineControlBar *bar = page->controlBar();
    QVERIFY(bar->isStatusShowing());
    bool shown = false;
    for (QLabel *label : bar->findChildren<QLabel *>())
        shown = shown || label->text() == QLatin1String("Uploading the job... 57%");
    QVERIFY(shown);
    // The spy still holds the success of the first send, so the second one brings the count to 2.
    // Comparing the total also works if it has already arrived.
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.size(), 2, 60000);
}

void TestRunControllerNetwork::linkLostAtTheFirstUploadStage()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Classic")), qPrintable(rig.errorString()));
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    bool lost = false;
    connect(link.get(), &NetworkController::jobStage, this, [this, &lost] {
        // As the adapter poll does: from the event loop, not inside the stage.
        if (!lost) {
            // Stages can be reported repeatedly; the flag makes the loss happen once.
            lost = true;
            QTimer::singleShot(0, link.get(), [this] { link->markLinkLost(QString()); });
        }
    });
    controller->sendJobToHardware();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("The connection to the machine ended before the job was finished."));
    // A failed send has its own title; a failed run gives Network Job Failed, as the next test
    // checks.
    QCOMPARE(boxTitles(), QStringList{"Send Failed"});
    // One box even when the link reports the command as failed later.
    QTest::qWait(0);
    QCOMPARE(boxes.size(), 1);
}

void TestRunControllerNetwork::failedRunGivesNetworkJobFailed()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Classic")), qPrintable(rig.errorString()));
    // Only commands starting with R lose their answer, so connecting works and the failure falls
    // on the run itself.
    rig.dashboard().setAnswer('R', {QByteArray(), DashboardPeer::Mode::CloseUnanswered});
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    controller->runJob();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
    QCOMPARE(boxTitles(), QStringList{"Network Job Failed"});
    QCOMPARE(boxes.first().text, QStringLiteral("The machine closed the connection without answering."));
    QCOMPARE(failed.first().first().toString(), boxes.first().text);
}

// The failure box is shown from inside the link's own report of the loss.
// A box with its own event loop would keep that report from every part of
// the program connected after the run controller for as long as it waits.
void TestRunControllerNetwork::failureIsAskedAfterTheLinkHasToldEveryone()
{
    QVERIFY2(connectWithPlan(QStringLiteral("Classic")), qPrintable(rig.errorString()));
    rig.dashboard().setAnswer('R', {QByteArray(), DashboardPeer::Mode::CloseUnanswered});
    bool lostSeen = false;
    bool failedSeen = false;
    // Connected after the controller was given the link, these two slots stand for the later
    // listeners: Qt calls directly connected slots in the order of connection.
    connect(link.get(), &NetworkController::linkStateChanged, this,
            [&lostSeen](NetworkController::LinkState state) { lostSeen = lostSeen || state == NetworkController::Lost; });
    connect(link.get(), &NetworkController::commandFailed, this, [&failedSeen] { failedSeen = true; });
    // Without a responder a real QMessageBox opens, which is the case where waiting inside the box
    // could hold back the link's report.
    MessageBoxes::setResponder({});
    QString title;
    bool toldFirst = false;
    QTimer watch;
    watch.setInterval(5);
    // A timer still fires inside a box's own event loop, so it can find the box and press Ok while
    // the code that opened it is waiting.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // A title already taken means that the first box was handled, so later ones leave the
            // result alone.
            if (!box || !box->isVisible() || !title.isEmpty())
                continue;
            title = box->windowTitle();
            // Read before the click, because closing the box would let a held-back report go on
            // and set the flags too late to prove the order.
            toldFirst = lostSeen && failedSeen;
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch.start();
    controller->runJob();
    QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 60000);
    QCOMPARE(title, QStringLiteral("Network Job Failed"));
    QVERIFY(toldFirst);
}

INKVANE_TEST_MAIN(TestRunControllerNetwork)
#include "tst_runcontrollernetwork.moc"
