/*
 * Drives a RunController through Run, Frame, Send and storing a named job, and checks what the
 * user is told and which bytes reach the machine. Each test starts with a fresh scene, page and
 * controller from init(); those that need a machine call connectLink(), which puts a SerialLinkRig
 * behind the controller. BoxLog answers the message boxes and keeps them for comparison, while
 * signal spies record how a run starts and ends. Preparation goes on after runJob() returns, so
 * its outcome has to be waited for, whereas the early checks fail before the call returns. To look
 * only at new bytes, tests note the received position before they act.
 */
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "app/MessageBoxes.h"
#include "document/CutLayer.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PlotProperties.h"
#include "document/SceneTestItems.h"
#include "job/Performer.h"
#include "app/AppSettings.h"
#include "job/Preferences.h"
#include "job/PreviewController.h"
#include "job/RunController.h"
#include "machine/MachineController.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QWidget>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Changes a copy of the layer and hands it back through setCutLayer. The pointer from cutLayer()
// is not checked for null; each caller has already put an item on that layer.
void setRunLayer(HV_QGraphicsScene &scene, int paletteIndex, int mode)
{
    CutLayer layer = *scene.cutLayer(paletteIndex);
    layer.mode = mode;
    scene.setCutLayer(paletteIndex, layer);
}

// The returned pointer is for changing the item afterwards; the tests do not delete it themselves.
HV_PathItem *addRunRect(HV_QGraphicsScene &scene, const QRectF &rect, int layer = 0)
{
    auto *item = new HV_PathItem(rectPath(rect));
    item->paletteIndex = layer;
    addToScene(scene, {item});
    return item;
}

// Two sides of a corner, from (10, y) over (40, y) to (40, y + 20), never closed. On a Fill layer
// such a shape cannot be engraved, which is what brings up the open shapes question.
HV_PathItem *addOpenFill(HV_QGraphicsScene &scene, double y)
{
    QPainterPath path;
    path.moveTo(10, y);
    path.lineTo(40, y);
    path.lineTo(40, y + 20);
    auto *item = new HV_PathItem(path);
    // Qt ignores setSelected() on an item without this flag, so the check that Show Me selects the
    // shapes depends on it.
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->paletteIndex = 1;
    addToScene(scene, {item});
    setRunLayer(scene, 1, CutLayerFill);
    return item;
}

// The red marks of the breaks: the scene's one path overlay that is no
// document object.
bool breakMarksShown(const HV_QGraphicsScene &scene)
{
    for (QGraphicsItem *item : scene.items()) {
        // A hidden overlay does not count, so marks may be either removed or just hidden to pass
        // as gone.
        if (item->type() == QGraphicsPathItem::Type && !dynamic_cast<HV_PlotObject *>(item) && item->isVisible())
            return true;
    }
    return false;
}

// A design aligned to the registration marks, with the head not known to be
// on marker A: Frame, Run and Send ask first.
RegistrationAlignment alignedToMarkerA()
{
    RegistrationAlignment alignment;
    alignment.valid = true;
    // Shifts the design by -10 mm on both axes: a rectangle at (10, 10) lands on (0, 0) of the
    // machine.
    alignment.documentToMachine = QTransform::fromTranslate(-10, -10);
    alignment.markerA = QPointF(100, 50);
    return alignment;
}

// Every box the controller asks, answered by the named button the test picks.
struct BoxLog
{
    // Kept in the order the boxes were asked, including boxes that come up while another one is
    // still open.
    QList<MessageBoxes::Request> requests;
    QString answer; // the named button's text; empty takes the escape button
    // Runs while the box is open, before it is answered: what a user's box
    // lets through its own event loop.
    std::function<void(const MessageBoxes::Request &)> whileOpen;
    void install()
    {
        // The responder keeps a pointer to this object, so the log must stay where it is until
        // cleanup() removes the responder. Assigning a new BoxLog to the member keeps its address.
        MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
            // Recorded before whileOpen runs, so a box raised from inside the hook is listed after
            // the one that was open first.
            requests.append(request);
            if (whileOpen)
                whileOpen(request);
            // The text must match exactly. A box without the wanted button falls through to its
            // escape button, so one answer can serve a test in which a second, different box
            // follows.
            for (int i = 0; i < request.namedButtons.size(); ++i) {
                if (!answer.isEmpty() && request.namedButtons.at(i).text == answer)
                    return MessageBoxes::Answer::named(i);
            }
            // A negative index means the box has no named escape button; it is then answered with
            // Ok.
            if (request.escapeNamedButton >= 0)
                return MessageBoxes::Answer::named(request.escapeNamedButton);
            return MessageBoxes::Answer(QMessageBox::Ok);
        });
    }
    QStringList titles() const
    {
        QStringList list;
        for (const MessageBoxes::Request &request : requests)
            list << request.title;
        return list;
    }
};

} // namespace

class TestRunController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bedChecks_data();
    void bedChecks();
    void notConnectedBoxForRunAndFrame();
    void calibrationDocumentGivesANoticeOnly();
    void alignmentErrorAndMarkerACancel();
    void passThroughImageTooWide();
    void storeOverSerialOnlyFails();
    void headReach_data();
    void headReach();
    void serialRunSendsTheBuiltText();
    void serialSendSendsTheBounds();
    void runUpOffTheBedAsksFirst_data();
    void runUpOffTheBedAsksFirst();
    void jobWaitsForTheCommandsQueuedBeforeIt();
    void serialFrameSendsTheOutline();
    void calibrationRunIsDispatched();
    void openShapesContinueAndShowMe();
    void openShapeLeftOutOfTheFillBlock();
    void linkLostDuringPreparation();
    void answerAfterThePreparationEnded_data();
    void answerAfterThePreparationEnded();
    void secondRunWhileMarkerAIsAskedStartsNothing();
    void frameAfterMarkerAWithTheCableOut();
    void thinFillNotice();
    void noticesComeInTheirOrder();
    void builderFailureIsReportedAndSendsNothing();
    void preparationFeedbackAndCancel();

private:
    // Needed only by tests that talk to a machine. Without it the controller has no machine
    // controller, which is the state the Not Connected test relies on.
    bool connectLink();
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<QWidget> parentWidget;
    std::unique_ptr<MachinePage> page;
    std::unique_ptr<RunController> controller;
    // Null until connectLink(). It owns the machine controller that the run controller points to,
    // so it has to outlive the run controller.
    std::unique_ptr<SerialLinkRig> rig;
    // Reached by the installed responder through a pointer, which is why it is a plain member
    // reset in place and not an object made anew for each test.
    BoxLog boxes;
};

// Qt Test calls this before each test function and again for each data row, so no row sees the
// scene or the boxes of the one before.
void TestRunController::init()
{
    // The signal calibrationRunDispatched carries this pointer type, and a signal spy can record
    // an argument only if its type is registered.
    qRegisterMetaType<HV_QGraphicsScene *>();
    // Also drops the whileOpen hook of the previous test. Such hooks capture that test's local
    // variables by reference and must not run after it has returned.
    boxes = BoxLog();
    boxes.install();
    scene = std::make_unique<HV_QGraphicsScene>();
    parentWidget = std::make_unique<QWidget>();
    page = std::make_unique<MachinePage>();
    controller = std::make_unique<RunController>();
    controller->setScene(scene.get());
    controller->setMachinePage(page.get());
    controller->setCentralWidget(parentWidget.get());
}

// The controller goes first because it was given plain pointers to the others, and its destruction
// waits for its threads. Some tests have already reset the scene or the controller; resetting an
// empty pointer again does nothing. The responder is removed last, so a box raised during the
// teardown would still be answered.
void TestRunController::cleanup()
{
    controller.reset();
    page.reset();
    parentWidget.reset();
    scene.reset();
    rig.reset();
    MessageBoxes::setResponder({});
}

// The controller gets the machine only once the link is up; on failure it stays without one. Call
// it once per test: a second call would destroy the rig whose machine controller the run
// controller still holds.
bool TestRunController::connectLink()
{
    rig = std::make_unique<SerialLinkRig>();
    if (!rig->start() || !rig->connectLink())
        return false;
    controller->setMachineController(rig->controller());
    return true;
}

// An empty title marks a design that passes. The size has no tolerance but the position has a
// small one: a width of 610.005 mm is refused on a 610 mm bed, while 1.005 + 609 = 610.005 mm as
// the right edge is accepted. A right edge at 1.02 + 609 = 610.02 mm is refused, and its 0.02 mm
// excess is printed as 0.0 mm.
void TestRunController::bedChecks_data()
{
    QTest::addColumn<QRectF>("design");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("left and above")
        << QRectF(-2, -3, 50, 50) << "Design is off the bed" << "Design Is Off the Bed"
        << "Part of your design is 2.0 mm to the left of and 3.0 mm above the bed's top-left corner, where the "
           "machine cannot go.\n\nMove the whole design onto the bed (Move to Origin, then position it) and try again.";
    QTest::newRow("too big") << QRectF(0, 0, 700, 100) << "Workspace exceeded" << "Workspace Exceeded"
                             << "The design is 700.0 x 100.0 mm, but the bed is only 610 x 458 mm.\n\nMake the "
                                "design smaller to fit the bed.";
    QTest::newRow("no tolerance on size") << QRectF(0, 0, 610.005, 10) << "Workspace exceeded"
                                          << "Workspace Exceeded"
                                          << "The design is 610.0 x 10.0 mm, but the bed is only 610 x 458 mm.\n\n"
                                             "Make the design smaller to fit the bed.";
    QTest::newRow("past the right edge")
        << QRectF(1.02, 0, 609, 10) << "Design is off the bed" << "Design Is Off the Bed"
        << "Part of your design is 0.0 mm past the right edge of the bed (610 x 458 mm), where the machine cannot "
           "go.\n\nMove the design onto the bed and try again.";
    QTest::newRow("within the tolerance") << QRectF(1.005, 0, 609, 10) << "No machine connected" << QString()
                                          << QString();
}

void TestRunController::bedChecks()
{
    QFETCH(QRectF, design);
    QFETCH(QString, reason);
    QFETCH(QString, title);
    QFETCH(QString, text);
    addRunRect(*scene, design);
    // The bounds are those of the bare path, with no pen width added; the exact limits in the data
    // rows depend on that.
    QCOMPARE(controller->visibleDesignBounds(), design);
    // With a machine connected, a failure can only come from the bed checks and not from a missing
    // link.
    QVERIFY(connectLink());
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    // Frame runs through the bed checks without preparing a job, so the result can be read as soon
    // as the call returns.
    controller->frameJob();
    if (title.isEmpty()) {
        QVERIFY(failed.isEmpty());
        QVERIFY(boxes.requests.isEmpty());
        return;
    }
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), reason);
    QCOMPARE(boxes.titles(), QStringList{title});
    QCOMPARE(boxes.requests.first().text, text);
}

// No connectLink() here. Run and Frame give the same reason in the signal, but the box names the
// action that was asked for.
void TestRunController::notConnectedBoxForRunAndFrame()
{
    addRunRect(*scene, QRectF(10, 10, 20, 20));
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    controller->runJob();
    controller->frameJob();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.at(0).first().toString(), QStringLiteral("No machine connected"));
    QCOMPARE(boxes.titles(), QStringList({"Not Connected", "Not Connected"}));
    QCOMPARE(boxes.requests.at(0).text, QStringLiteral("Connect a machine before running."));
    QCOMPARE(boxes.requests.at(1).text, QStringLiteral("Connect a machine before framing."));
}

// Two plain rectangles are not a valid calibration job. No machine is connected either, yet the
// reason given is the calibration one, so this check comes before the one for the link. It is
// reported by signal for Run, Frame and Send alike, without a box.
void TestRunController::calibrationDocumentGivesANoticeOnly()
{
    scene->setCalibration(true);
    addRunRect(*scene, QRectF(10, 10, 5, 5));
    addRunRect(*scene, QRectF(30, 10, 5, 5));
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    QSignalSpy notices(controller.get(), &RunController::jobNotice);
    const QString reason =
        QStringLiteral("The calibration job must contain just the enabled calibration dot on a Fill layer.");
    controller->runJob();
    controller->frameJob();
    controller->sendJobToHardware();
    QCOMPARE(failed.size(), 3);
    QCOMPARE(failed.at(0).first().toString(), reason);
    QCOMPARE(notices.size(), 3);
    QCOMPARE(notices.at(2).at(0).toString(), QStringLiteral("Camera Calibration"));
    QCOMPARE(notices.at(2).at(1).toString(), reason);
    QVERIFY(boxes.requests.isEmpty());
}

void TestRunController::alignmentErrorAndMarkerACancel()
{
    addRunRect(*scene, QRectF(10, 10, 20, 20));
    QVERIFY(connectLink());
    // First case: the provider reports an error, and the box shows its text word for word.
    controller->alignmentProvider = [] {
        RegistrationAlignment alignment;
        alignment.error = QStringLiteral("Capture marker B first.");
        return alignment;
    };
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    controller->runJob();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Registration alignment incomplete"));
    QCOMPARE(boxes.titles(), QStringList{"Registration Alignment"});
    QCOMPARE(boxes.requests.first().text, QStringLiteral("Capture marker B first."));

    // Second case: the alignment is valid, so the controller asks before it starts from marker A.
    // No answer is set, so BoxLog takes the escape button and both calls end as cancelled.
    controller->alignmentProvider = [] {
        RegistrationAlignment alignment;
        alignment.valid = true;
        alignment.documentToMachine = QTransform::fromTranslate(-10, -10);
        alignment.markerA = QPointF(100, 50);
        alignment.fitReport = QStringLiteral("Fit within 0.2 mm.");
        return alignment;
    };
    boxes.requests.clear();
    failed.clear();
    // The position must be the same after both calls: a cancelled Frame or Run may not send a
    // single byte.
    const int before = rig->firmware().receivedUpToNow();
    controller->frameJob();
    controller->runJob();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.at(0).first().toString(), QStringLiteral("Cancelled"));
    QCOMPARE(failed.at(1).first().toString(), QStringLiteral("Cancelled"));
    QCOMPARE(boxes.titles(), QStringList({"Aligned to Registration Marks", "Aligned to Registration Marks"}));
    // Requests are in call order: index 0 is from Frame, index 1 from Run. The reference points
    // into the list, so no further box may be raised while it is in use.
    const MessageBoxes::Request &ask = boxes.requests.at(1);
    QCOMPARE(ask.text, QStringLiteral("This job is aligned to the printed registration marks and starts from marker "
                                      "A, at X 100.00, Y 50.00 mm."));
    QCOMPARE(ask.namedButtons.at(0).text, QStringLiteral("Run"));
    QCOMPARE(boxes.requests.at(0).namedButtons.at(0).text, QStringLiteral("Frame"));
    // Cancel is both the default and the escape button.
    QCOMPARE(ask.defaultNamedButton, 1);
    QCOMPARE(ask.escapeNamedButton, 1);
    QVERIFY(ask.informativeText.endsWith(QLatin1String("\n\nFit within 0.2 mm.")));
    QCOMPARE(rig->firmware().receivedUpToNow(), before);
}

// The limit is on the picture's own pixels, not on its size on the bed. 8001 pixels at 0.01 mm are
// only 80.01 mm wide, so the bed check lets it through. The 800 mm in the message is what 8000
// pixels cover at 254 DPI: 8000 / 254 * 25.4.
void TestRunController::passThroughImageTooWide()
{
    QVERIFY(connectLink());
    QImage picture(8001, 10, QImage::Format_Grayscale8);
    picture.fill(128);
    auto *image = new HV_ImageItem(picture, QStringLiteral("wide"), QTransform::fromScale(0.01, 0.01));
    image->paletteIndex = 2;
    image->engraveSettings.mode = 8;
    addToScene(*scene, {image});
    image->plotProperties()->infill.scanlinesPerInch = 254;
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    // The width is checked before preparation starts, so the failure is there without waiting.
    controller->runJob();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Image too wide"));
    QCOMPARE(boxes.titles(), QStringList{"Image Too Wide"});
    QCOMPARE(boxes.requests.first().text,
             QStringLiteral("This image is too wide to engrave at 254 DPI. At that detail the machine can engrave an "
                            "image up to 800 mm wide.\n\nMake the image narrower than 800 mm, or lower the DPI of its "
                            "layer."));
}

// Storing is refused before a run begins: the reason comes by signal alone, with no box and no
// runStarted.
void TestRunController::storeOverSerialOnlyFails()
{
    addRunRect(*scene, QRectF(10, 10, 20, 20));
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    QSignalSpy started(controller.get(), &RunController::runStarted);
    controller->storeJobAs(QStringLiteral("cut"));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Storing a named job works over Ethernet or Wi-Fi."));
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(started.isEmpty());
}

// The job is laid out from the head's position, so its reach is the head plus the job's right and
// bottom edges. For a job from 10 to 110 mm and a head at X 550 that is 660 mm, and the head may
// be at most at 610 - 110 = 500. A reach of 610.4 mm still passes, so there is some tolerance. A
// job of zero width gives no text, even where its height would go past the bed.
void TestRunController::headReach_data()
{
    QTest::addColumn<QRectF>("job");
    QTest::addColumn<QPointF>("head");
    QTest::addColumn<QString>("text");
    QTest::newRow("fits") << QRectF(0, 0, 100, 100) << QPointF(510.4, 358.4) << QString();
    QTest::newRow("empty job") << QRectF(0, 0, 0, 100) << QPointF(600, 400) << QString();
    QTest::newRow("too far right")
        << QRectF(10, 0, 100, 50) << QPointF(550, 0)
        << "The head was last at X 550.0, Y 0.0 mm. From there the job would reach X 660.0 and Y 50.0 mm, but the bed "
           "is 610 x 458 mm. Move the head left to X 500.0 or less.";
    QTest::newRow("both")
        << QRectF(0, 0, 100, 100) << QPointF(600, 400)
        << "The head was last at X 600.0, Y 400.0 mm. From there the job would reach X 700.0 and Y 500.0 mm, but the "
           "bed is 610 x 458 mm. Move the head left to X 510.0 or less. Move the head up to Y 358.0 or less.";
}

void TestRunController::headReach()
{
    QFETCH(QRectF, job);
    QFETCH(QPointF, head);
    QFETCH(QString, text);
    QCOMPARE(RunController::checkHeadReach(job, head.x(), head.y(), 610, 458), text);
}

void TestRunController::serialRunSendsTheBuiltText()
{
    addRunRect(*scene, QRectF(10, 20, 30, 15));
    QVERIFY(connectLink());
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    QSignalSpy started(controller.get(), &RunController::runStarted);
    // Bytes sent while connecting lie before this position and are left out of the search below.
    const int from = rig->firmware().receivedUpToNow();
    controller->runJob();
    // runStarted comes before runJob() returns; the job text is ready only later, when the
    // preparation has finished.
    QCOMPARE(started.size(), 1);
    QVERIFY(ready.wait(30000));
    // Builds the same job a second time from the same scene and the stored job order. The
    // comparison works only as long as building is repeatable: equal input has to give equal text.
    Performer expected(nullptr, takeJobSnapshot(*scene), Preferences::load().jobOrder());
    const QString text = expected.buildJobText([] { return false; });
    QCOMPARE(ready.first().first().toInt(), text.size());
    // The job goes out as M, its length, e, and then the text. Latin-1 turns each character into
    // one byte, so the length in characters is also the length in bytes.
    const QByteArray header = "M" + QByteArray::number(text.size()) + "e";
    QVERIFY(rig->firmware().waitForText(header + text.toLatin1(), from));
    QVERIFY(boxes.requests.isEmpty());
    // Done within 200 ms: no feedback was shown at all.
    QVERIFY(!parentWidget->findChild<QProgressDialog *>());
    QVERIFY(!page->controlBar()->isStatusShowing());
}

void TestRunController::jobWaitsForTheCommandsQueuedBeforeIt()
{
    addRunRect(*scene, QRectF(10, 20, 30, 15));
    QVERIFY(connectLink());
    // The first speed is answered late, so that the second one still waits
    // to be written when the job is ready.
    QVERIFY(rig->firmware().order(QStringLiteral("delay S 600")));
    const int from = rig->firmware().receivedUpToNow();
    // Only notices after this point count in the last check; those from connecting are skipped.
    const int notices = rig->noticeCount();
    bool confirmed = false;
    // Called from within runJob(), before it returns, so both speeds are queued ahead of the job.
    // Returning true lets the run go on.
    controller->confirmTypedValues = [this, &confirmed] {
        rig->controller()->setSpeed(140);
        rig->controller()->setSpeed(150);
        confirmed = true;
        return true;
    };
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    controller->runJob();
    QVERIFY(confirmed);
    QVERIFY(ready.wait(30000));
    const QByteArray header = "M" + QByteArray::number(ready.first().first().toInt()) + "e";
    QVERIFY(rig->firmware().waitForText(header, from));
    const QByteArray read = rig->firmware().received().mid(from);
    // The bytes must begin with both speeds in order, directly followed by the job header. A job
    // that overtook the second speed would show up here.
    QVERIFY2(read.startsWith("S140eS150e" + header), read.left(40).constData());
    // The job has to wait its turn behind the queued commands; being refused as busy would be a
    // failure.
    QVERIFY(!rig->notice(QStringLiteral("Machine busy"), notices));
}

// The question depends on where the run-up ends. At X 0 it begins at -20 mm, which gives 20.0 mm
// past the left edge; at X 20 it begins exactly at 0 and nothing is asked. Counted 25 mm back from
// the right edge, the picture ends 15 mm before the edge, so 20 mm of run-up goes 5 mm past it.
void TestRunController::runUpOffTheBedAsksFirst_data()
{
    QTest::addColumn<double>("x");         // the picture's left edge
    QTest::addColumn<bool>("fromRight");   // x counts back from the bed's right edge
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("side");     // empty: no question
    QTest::addColumn<bool>("sent");
    // A 10 mm picture; its run-up is 20 mm on either side.
    QTest::newRow("at X 0, cancelled") << 0.0 << false << QString() << QStringLiteral("20.0 mm past the left edge")
                                       << false;
    QTest::newRow("at X 0, run anyway") << 0.0 << false << QStringLiteral("Run Anyway")
                                        << QStringLiteral("20.0 mm past the left edge") << true;
    QTest::newRow("at X 30") << 30.0 << false << QString() << QString() << true;
    QTest::newRow("at X 20, just room") << 20.0 << false << QString() << QString() << true;
    QTest::newRow("near the right edge") << 25.0 << true << QString() << QStringLiteral("mm past the right edge")
                                         << false;
}

void TestRunController::runUpOffTheBedAsksFirst()
{
    QFETCH(double, x);
    QFETCH(bool, fromRight);
    QFETCH(QString, answer);
    QFETCH(QString, side);
    QFETCH(bool, sent);
    // The bed checks and the run-up check on the same machine.
    controller->machineModel = storedMachineModel();
    if (fromRight)
        x = PreviewController::workspaceRect().width() - x;
    QImage picture(100, 20, QImage::Format_Grayscale8);
    // All black, so every row is engraved over the full 10 mm and the run-up is counted from the
    // picture's own edges.
    picture.fill(0);
    auto *image = new HV_ImageItem(picture, QStringLiteral("plate"), QTransform::fromScale(0.1, 0.1));
    image->setPos(x, 20);
    image->paletteIndex = 2;
    addToScene(*scene, {image});
    QVERIFY(connectLink());
    boxes.answer = answer;
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    const int from = rig->firmware().receivedUpToNow();
    controller->runJob();
    // A run ends in either signal, so waiting for both keeps a wrong outcome from using up the
    // whole timeout.
    QVERIFY(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 30000));
    if (side.isEmpty()) {
        QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.titles().join(", ")));
    } else {
        QCOMPARE(boxes.titles(), QStringList{"Run-Up Leaves the Bed"});
        const MessageBoxes::Request &asked = boxes.requests.first();
        QVERIFY2(asked.text.contains(side), qPrintable(asked.text));
        // Pressing Enter without reading must not send the head off the bed, so Cancel has to be
        // the default.
        QCOMPARE(asked.namedButtons.at(asked.defaultNamedButton).text, QStringLiteral("Cancel"));
    }
    if (sent) {
        QCOMPARE(ready.size(), 1);
        QVERIFY(rig->firmware().waitForText("M" + QByteArray::number(ready.first().first().toInt()) + "e", from));
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Run-up leaves the bed"));
        QVERIFY(ready.isEmpty());
        // That nothing arrives cannot be waited for as an event; this pause gives a job sent by
        // mistake time to reach the firmware.
        QTest::qWait(200);
        QVERIFY(!rig->firmware().received().mid(from).contains('M'));
    }
}

// Send uses the letter N where Run uses M, and its header also carries the job's position and size
// in millimetres, to two decimals.
void TestRunController::serialSendSendsTheBounds()
{
    addRunRect(*scene, QRectF(10, 20, 30, 15));
    QVERIFY(connectLink());
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    const int from = rig->firmware().receivedUpToNow();
    controller->sendJobToHardware();
    QVERIFY(ready.wait(30000));
    const QByteArray header = "N" + QByteArray::number(ready.first().first().toInt()) + "x10.00y20.00w30.00h15.00e";
    QVERIFY(rig->firmware().waitForText(header, from));
}

// The outline is sent as B with the design's position and size, followed by the speed and power
// set on the machine page, here 100 and 0. Framing is no run, so runStarted must stay silent.
void TestRunController::serialFrameSendsTheOutline()
{
    addRunRect(*scene, QRectF(10, 20, 30, 15));
    QVERIFY(connectLink());
    page->speedCombo()->setEditText(QStringLiteral("100"));
    page->speedCombo()->setCurrentText(QStringLiteral("100"));
    page->powerSlider()->setValue(0);
    QSignalSpy started(controller.get(), &RunController::runStarted);
    const int from = rig->firmware().receivedUpToNow();
    controller->frameJob();
    QVERIFY(rig->firmware().waitForText("B10.00y20.00w30.00h15.00s100.00l0.00e", from));
    QVERIFY(started.isEmpty());
}

// The counterpart of the refused calibration document: one item only, marked with data key 367, on
// a layer set to Fill.
void TestRunController::calibrationRunIsDispatched()
{
    scene->setCalibration(true);
    HV_PathItem *dot = addRunRect(*scene, QRectF(50, 50, 2, 2), 3);
    dot->setData(367, true);
    setRunLayer(*scene, 3, CutLayerFill);
    QVERIFY(connectLink());
    QSignalSpy dispatched(controller.get(), &RunController::calibrationRunDispatched);
    controller->runJob();
    QVERIFY(dispatched.wait(30000));
    // The signal hands over the scene the run was made from, so a receiver can tell which document
    // it belongs to.
    QCOMPARE(dispatched.first().first().value<HV_QGraphicsScene *>(), scene.get());
    QVERIFY(rig->firmware().waitForText("M"));
}

// Runs the same design twice: Show Me ends the run and points out the two open shapes, Continue
// engraves the rest. The closed rectangle on another layer gives the second run something to send.
void TestRunController::openShapesContinueAndShowMe()
{
    addRunRect(*scene, QRectF(100, 100, 30, 30));
    HV_PathItem *first = addOpenFill(*scene, 10);
    HV_PathItem *second = addOpenFill(*scene, 50);
    QVERIFY(connectLink());
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    QSignalSpy ready(controller.get(), &RunController::runDataReady);

    boxes.answer = QStringLiteral("Show Me");
    controller->runJob();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Open shapes"));
    QCOMPARE(boxes.titles(), QStringList{"Open shapes"});
    QCOMPARE(boxes.requests.first().text, QStringLiteral("2 shape(s) can't be engraved because they aren't closed."));
    // Show Me selects the open shapes and marks their breaks, so that the user finds them in the
    // drawing.
    QVERIFY(first->isSelected() && second->isSelected());
    QVERIFY(breakMarksShown(*scene));
    QVERIFY(ready.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!rig->firmware().received().contains("M"), 1000);

    boxes.answer = QStringLiteral("Continue");
    // The macro evaluates its expression on each try, so runJob() is called again and again until
    // a run gets through. Calls made while a run is busy start nothing.
    QTRY_VERIFY_WITH_TIMEOUT((controller->runJob(), ready.size() == 1 || failed.size() > 1), 30000);
    QVERIFY(ready.wait(30000) || ready.size() == 1);
    QCOMPARE(failed.size(), 1);
    // Starting again must take away the marks left by Show Me.
    QVERIFY(!breakMarksShown(*scene));
    QVERIFY(rig->firmware().waitForText("M"));
}

// Builds the expected text from a scene holding only the rectangle, then runs a scene that has an
// open shape on the same Fill layer. After Continue both must give the same text, to the last
// byte.
void TestRunController::openShapeLeftOutOfTheFillBlock()
{
    const QRectF rect(100, 100, 30, 30);
    HV_QGraphicsScene alone;
    addRunRect(alone, rect, 1);
    setRunLayer(alone, 1, CutLayerFill);
    Performer single(nullptr, takeJobSnapshot(alone), Preferences::load().jobOrder());
    const QString expected = single.buildJobText([] { return false; });

    addRunRect(*scene, rect, 1);
    // Reaches from 60 to 200 mm across and from 60 to 180 mm down, well beyond the rectangle on
    // all sides. Were it still counted in the fill's bounds, the block header and the rows would
    // differ from the expected ones.
    addToScene(*scene, {makeOpenPathItem({{60, 60}, {200, 60}, {200, 180}}, 1)});
    setRunLayer(*scene, 1, CutLayerFill);
    QVERIFY(connectLink());
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    const int from = rig->firmware().receivedUpToNow();
    boxes.answer = QStringLiteral("Continue");
    controller->runJob();
    QVERIFY(ready.wait(30000));
    QCOMPARE(boxes.titles(), QStringList{"Open shapes"});
    // The machine sweeps the rectangle alone: its block, header and rows.
    QCOMPARE(ready.first().first().toInt(), expected.size());
    const QByteArray header = "M" + QByteArray::number(expected.size()) + "e";
    QVERIFY(rig->firmware().waitForText(header + expected.toLatin1(), from));
}

void TestRunController::linkLostDuringPreparation()
{
    addRunRect(*scene, QRectF(10, 20, 30, 15));
    QVERIFY(connectLink());
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    controller->runJob();
    // Called straight after runJob(), before the event loop has run again, so the link goes while
    // the job is still being prepared.
    rig->controller()->serialPortDisconnect();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Machine disconnected"));
    QCOMPARE(boxes.titles(), QStringList{"Not Connected"});
    QCOMPARE(boxes.requests.first().text,
             QStringLiteral("The machine disconnected while the job was being prepared. Nothing was sent."));
}

// A user answers long after the builder's thread has ended and its end has
// been handled; what the flow goes on with must not be the builder's.
void TestRunController::answerAfterThePreparationEnded_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("goOn");  // the button that goes on
    // "go on", "cancel", "unplug, then go on" or "close the document, then go on"
    QTest::addColumn<QString>("answer");
    const QList<QPair<QString, QString>> questions = {{QStringLiteral("Open shapes"), QStringLiteral("Continue")},
                                                     {QStringLiteral("Run-Up Leaves the Bed"),
                                                      QStringLiteral("Run Anyway")}};
    // Two questions with four answers each make eight rows. Both questions come after preparation,
    // so both have to outlast the builder.
    for (const auto &question : questions) {
        for (const char *answer : {"go on", "cancel", "unplug, then go on", "close the document, then go on"})
            QTest::addRow("%s, %s", qPrintable(question.first), answer) << question.first << question.second
                                                                        << QString::fromLatin1(answer);
    }
}

void TestRunController::answerAfterThePreparationEnded()
{
    QFETCH(QString, question);
    QFETCH(QString, goOn);
    QFETCH(QString, answer);
    // The two questions end a cancelled run with different reasons; the setup of the design
    // decides which one applies.
    QString cancelReason;
    if (question == QLatin1String("Open shapes")) {
        addRunRect(*scene, QRectF(100, 100, 30, 30));
        addOpenFill(*scene, 10);
        cancelReason = QStringLiteral("Open shapes");
    } else {
        controller->machineModel = storedMachineModel();
        QImage picture(100, 20, QImage::Format_Grayscale8);
        picture.fill(0);
        auto *image = new HV_ImageItem(picture, QStringLiteral("plate"), QTransform::fromScale(0.1, 0.1));
        // At X 0 the 20 mm run-up goes past the left edge, which is certain to bring up the
        // question.
        image->setPos(0, 20);
        image->paletteIndex = 2;
        addToScene(*scene, {image});
        cancelReason = QStringLiteral("Run-up leaves the bed");
    }
    QVERIFY(connectLink());
    const bool unplug = answer.startsWith(QLatin1String("unplug"));
    const bool close = answer.startsWith(QLatin1String("close"));
    // The unplug and close rows also press the button that goes on, so what stops those runs is
    // the changed state and not the answer.
    boxes.answer = answer == QLatin1String("cancel") ? QString() : goOn;
    QSignalSpy started(controller.get(), &RunController::runStarted);
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    bool builderGone = false;
    // Starts as true for rows that unplug nothing, so that one check after the run covers all
    // rows.
    bool unplugged = !unplug;
    // Stays -1 if the hook never ran, which the comparison with 1 below would show.
    int startedWhileOpen = -1;
    boxes.whileOpen = [&](const MessageBoxes::Request &request) {
        // Other boxes, such as Not Connected after unplugging, must not go through the steps below
        // a second time.
        if (request.title != question)
            return;
        // The builder is a child of the controller, and the guarded pointer turns null when it is
        // deleted. The wait runs the event loop with the box still open, as a slow user's box
        // would. If there is no builder when the question comes up, builderGone stays false and
        // the test fails.
        QPointer<Performer> builder = controller->findChild<Performer *>();
        builderGone = builder && QTest::qWaitFor([&] { return builder.isNull(); }, 60000);
        if (unplug)
            unplugged = rig->firmware().unplug()
                        && QTest::qWaitFor([&] { return !rig->controller()->isConnected(); }, 60000);
        if (close) {
            // The controller has to let go of the scene before it is destroyed, or it would keep a
            // pointer to a deleted object.
            controller->setScene(nullptr);
            scene.reset();
        }
        // A second click while the question is open starts nothing.
        controller->runJob();
        startedWhileOpen = started.size();
    };
    const int from = rig->firmware().receivedUpToNow();
    controller->runJob();
    QVERIFY(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 60000));
    QVERIFY2(builderGone, qPrintable(boxes.titles().join(", ")));
    QVERIFY(unplugged);
    QCOMPARE(startedWhileOpen, 1);
    QCOMPARE(started.size(), 1);
    QCOMPARE(boxes.titles().first(), question);

    // The lost link is noticed only after the answer, so the Not Connected box follows the
    // question and nothing goes out.
    if (unplug) {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Machine disconnected"));
        QCOMPARE(boxes.titles().last(), QStringLiteral("Not Connected"));
        QCOMPARE(boxes.requests.last().text,
                 QStringLiteral("The machine disconnected while the job was being prepared. Nothing was sent."));
        QVERIFY(ready.isEmpty());
        QVERIFY(!rig->firmware().received().mid(from).contains('M'));
        return;
    }
    // A closed document counts as a plain cancel, whichever question was open; a cancelled
    // question gives its own reason. In both cases no further box may follow.
    if (answer == QLatin1String("cancel") || close) {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), close ? QStringLiteral("Cancelled") : cancelReason);
        QCOMPARE(boxes.titles(), QStringList{question});
        QVERIFY(ready.isEmpty());
        // The line keeps its order: a command given now arrives after
        // anything the run could have sent.
        rig->controller()->setSpeed(123);
        QVERIFY(rig->firmware().waitForText("S123e", from, 60000));
        QVERIFY(!rig->firmware().received().mid(from).contains('M'));
        return;
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QCOMPARE(boxes.titles(), QStringList{question});
    // After the run goes on, the machine must get exactly the text a fresh build of the unchanged
    // scene gives, although the first builder is long gone.
    Performer expected(nullptr, takeJobSnapshot(*scene), Preferences::load().jobOrder());
    const QByteArray text = expected.buildJobText([] { return false; }).toLatin1();
    QCOMPARE(ready.first().first().toInt(), text.size());
    const QByteArray job = "M" + QByteArray::number(text.size()) + "e" + text;
    QVERIFY(rig->firmware().waitForText(job, from, 60000));
    // The job text may contain the letter M itself, so the count is compared with that of one
    // whole job. A job sent twice would raise it.
    QCOMPARE(rig->firmware().received().mid(from).count('M'), job.count('M'));
}

// Clicks Run again from inside the marker A question. The guard must already hold at that point,
// before preparation has begun: the second click may neither ask again nor start a run.
void TestRunController::secondRunWhileMarkerAIsAskedStartsNothing()
{
    addRunRect(*scene, QRectF(10, 10, 20, 20));
    QVERIFY(connectLink());
    controller->alignmentProvider = alignedToMarkerA;
    int asked = 0;
    boxes.answer = QStringLiteral("Run");
    boxes.whileOpen = [&](const MessageBoxes::Request &request) {
        // Counts only the marker question and calls Run only on the first one. Without that limit,
        // a failing guard would have the hook call itself without end.
        if (request.title == QLatin1String("Aligned to Registration Marks") && ++asked == 1)
            controller->runJob();
    };
    QSignalSpy started(controller.get(), &RunController::runStarted);
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    const int from = rig->firmware().receivedUpToNow();
    controller->runJob();
    QVERIFY(ready.wait(60000));
    QCOMPARE(asked, 1);
    QCOMPARE(started.size(), 1);
    const QByteArray header = "M" + QByteArray::number(ready.first().first().toInt()) + "e";
    QVERIFY(rig->firmware().waitForText(header, from, 60000));
    // A second job would come in behind the first: a command given now
    // arrives after it. The controller refuses commands while the machine
    // runs the first, so it is given once the machine is free again.
    QTRY_VERIFY_WITH_TIMEOUT(rig->controller()->busyReason().isEmpty(), 60000);
    rig->controller()->setSpeed(123);
    QVERIFY(rig->firmware().waitForText("S123e", from, 60000));
    // The header holds the job's length, so an equal second job would be found as a second match.
    QCOMPARE(rig->firmware().received().mid(from).count(header), 1);
    QCOMPARE(ready.size(), 1);
}

// The cable is pulled while the question is open, and the user still answers Frame. The link must
// be checked again after the answer; having been connected when Frame was clicked is not enough.
void TestRunController::frameAfterMarkerAWithTheCableOut()
{
    addRunRect(*scene, QRectF(10, 10, 20, 20));
    QVERIFY(connectLink());
    controller->alignmentProvider = alignedToMarkerA;
    bool unplugged = false;
    boxes.answer = QStringLiteral("Frame");
    boxes.whileOpen = [&](const MessageBoxes::Request &request) {
        if (request.title == QLatin1String("Aligned to Registration Marks"))
            unplugged = rig->firmware().unplug()
                        && QTest::qWaitFor([&] { return !rig->controller()->isConnected(); }, 60000);
    };
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    const int from = rig->firmware().receivedUpToNow();
    controller->frameJob();
    QVERIFY(unplugged);
    QCOMPARE(boxes.titles(), QStringList({"Aligned to Registration Marks", "Not Connected"}));
    QCOMPARE(boxes.requests.last().text, QStringLiteral("Connect a machine before framing."));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No machine connected"));
    // No B may have been received, since that letter starts the outline command.
    QVERIFY(!rig->firmware().received().mid(from).contains('B'));
}

// A fill 0.02 mm wide lies under the 0.03 mm named in the notice and is left out. The ordinary
// rectangle keeps the job from being empty, and the notice does not stop the run.
void TestRunController::thinFillNotice()
{
    addRunRect(*scene, QRectF(100, 100, 30, 30));
    addRunRect(*scene, QRectF(300, 100, 0.02, 20), 4);
    setRunLayer(*scene, 4, CutLayerFill);
    QVERIFY(connectLink());
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    QSignalSpy notices(controller.get(), &RunController::jobNotice);
    controller->runJob();
    QVERIFY(ready.wait(30000));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Very thin parts left out"));
    QVERIFY(notices.first().at(1).toString().contains(QLatin1String("filled stretch(es) narrower than 0.03 mm")));
    QVERIFY(rig->firmware().waitForText("M"));
}

// The Distance order on a job of more cut outlines than it can sort in time
// falls back to Chain; with a hairline fill the two notices follow the job's
// order of events: the fill's first, then the cut order's.
void TestRunController::noticesComeInTheirOrder()
{
    const bool innerFirst = AppSettings::innerFirst();
    const bool reduceTravel = AppSettings::reduceTravel();
    // The settings belong to the whole application, so they are put back when the function is
    // left, also when a failed comparison returns early.
    const auto restore = qScopeGuard([=] {
        AppSettings::setInnerFirst(innerFirst);
        AppSettings::setReduceTravel(reduceTravel);
    });
    // Inner first off and reduced travel on is the pair that gives the Distance order, as the text
    // of the second notice confirms.
    AppSettings::setInnerFirst(false);
    AppSettings::setReduceTravel(true);
    QList<QGraphicsItem *> lines;
    // Lays 100 short lines to a row at 4 mm steps; the last, i = 4099, starts at (406, 170). Each
    // is 2 mm wide and 1 mm high, so none touches its neighbour and they remain 4100 separate
    // outlines.
    for (int i = 0; i < 4100; ++i) {
        QPainterPath line;
        line.moveTo(10 + (i % 100) * 4, 10 + (i / 100) * 4);
        line.lineTo(12 + (i % 100) * 4, 11 + (i / 100) * 4);
        auto *item = new HV_PathItem(line);
        item->paletteIndex = 0;
        lines << item;
    }
    addToScene(*scene, lines);
    // Placed at X 450, to the right of the grid, which ends at 408 mm, so the hairline does not
    // mix with the lines.
    addRunRect(*scene, QRectF(450, 100, 0.02, 20), 4);
    setRunLayer(*scene, 4, CutLayerFill);
    QVERIFY(connectLink());
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    QSignalSpy notices(controller.get(), &RunController::jobNotice);
    controller->runJob();
    QVERIFY(ready.wait(120000));
    QStringList titles;
    for (const QList<QVariant> &notice : qAsConst(notices))
        titles << notice.at(0).toString();
    // The list is compared as a whole, so a missing, extra or swapped notice fails the test.
    QCOMPARE(titles, QStringList({QStringLiteral("Very thin parts left out"), QStringLiteral("Cut order changed to Chain")}));
    QVERIFY(notices.at(1).at(1).toString().startsWith(QLatin1String("Job order is set to Distance")));
    QVERIFY(rig->firmware().waitForText("M"));
}

void TestRunController::builderFailureIsReportedAndSendsNothing()
{
    HV_PathItem *item = addRunRect(*scene, QRectF(10, 10, 20, 20));
    // The value is found only while the job is being built, so the failure comes later by signal
    // and not before runJob() returns.
    item->plotProperties()->outline.cutSpeed = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(connectLink());
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    QSignalSpy ready(controller.get(), &RunController::runDataReady);
    controller->runJob();
    QVERIFY(failed.wait(30000));
    const QString reason = QStringLiteral("The settings of a layer hold a value that is not a valid number. Check "
                                          "its speeds, powers and offsets, then try again.");
    QCOMPARE(failed.first().first().toString(), reason);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Job Not Prepared")});
    // The box repeats the reason given by the signal after a fixed opening, so both must carry the
    // same words.
    QCOMPARE(boxes.requests.first().text,
             QStringLiteral("The job could not be prepared, so nothing was sent.\n\n") + reason);
    QVERIFY(ready.isEmpty());
    // The failure ends the run before its dispatch: no job text went out.
    QVERIFY(!rig->firmware().received().contains('M'));
}

void TestRunController::preparationFeedbackAndCancel()
{
    // A large fine fill keeps the builder busy for a while.
    QPainterPath star;
    // The points switch between 150 and 200 mm from (300, 220), so the star stays within 100 to
    // 500 mm across and 20 to 420 mm down, on the bed. 4000 steps of 0.0157 rad go round about ten
    // times, which gives the fill many crossing edges.
    for (int i = 0; i < 4000; ++i) {
        const double angle = i * 0.0157;
        const double radius = (i % 2) ? 200 : 150;
        const QPointF p(300 + radius * std::cos(angle), 220 + radius * std::sin(angle));
        i == 0 ? star.moveTo(p) : star.lineTo(p);
    }
    star.closeSubpath();
    auto *item = new HV_PathItem(star);
    item->paletteIndex = 0;
    addToScene(*scene, {item});
    setRunLayer(*scene, 0, CutLayerFill);
    // About 400 mm of height at 1000 lines per inch comes to nearly 16,000 rows.
    item->plotProperties()->infill.scanlinesPerInch = 1000;
    QVERIFY(connectLink());
    QSignalSpy failed(controller.get(), &RunController::runFailed);
    QSignalSpy started(controller.get(), &RunController::runStarted);
    // The seconds shown come from this clock, however late a busy machine
    // runs the ticks.
    qint64 nowMs = 0;
    // Time stands still at 0 until the test moves it. The controller is destroyed at the end of
    // this function, before the variable that the clock reads.
    controller->clockMs = [&nowMs] { return nowMs; };

    // Hidden bar: the stand-alone dialog, whose Cancel cancels.
    controller->runJob();
    QCOMPARE(started.size(), 1);
    // No dialog right at the start: feedback waits a moment, so that short jobs do not flash a
    // window.
    QVERIFY(!parentWidget->findChild<QProgressDialog *>());
    QTRY_VERIFY_WITH_TIMEOUT(parentWidget->findChild<QProgressDialog *>(), 30000);
    auto *dialog = parentWidget->findChild<QProgressDialog *>();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Preparing Job"));
    controller->runJob(); // a second Run meanwhile does nothing
    QCOMPARE(started.size(), 1);
    QVERIFY(failed.isEmpty());
    QPushButton *cancel = nullptr;
    // The dialog's button is looked for by its text, and the click goes through the same path as a
    // user's.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Cancel"))
            cancel = button;
    }
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The run ends within the click itself; it does not wait for the builder's thread to stop.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Cancelled"));

    // A new Run may start at once; on a shown bar the texts tick.
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // The cancelled builder may still be winding down here, so the controller has to cope with two
    // preparations at a time.
    controller->runJob();
    QCOMPARE(started.size(), 2);
    MachineControlBar *bar = page->controlBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isStatusShowing(), 30000);
    // Finds the label by the start of its text, because the seconds after it change. It gives an
    // empty string while there is no such label, so the retrying comparison just goes on.
    auto statusText = [bar] {
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1String("Preparing the job...")))
                return label->text();
        }
        return QString();
    };
    // Whole seconds are shown, rounded down: 1999 ms is still 1 s.
    nowMs = 1999;
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Preparing the job... 1 s"), 30000);
    // Stands for the cancel button on the bar; the run must end and the status disappear before
    // the emit returns.
    emit bar->jobCancelRequested();
    QCOMPARE(failed.size(), 2);
    QVERIFY(!bar->isStatusShowing());
    // Destruction waits for both threads.
    controller.reset();
}

// The .moc file has to be included after this because the class with Q_OBJECT is declared in a
// .cpp file and not in a header.
INKVANE_TEST_MAIN(TestRunController)
#include "tst_runcontroller.moc"
