// The job preview on a real X display: the workspace questions that only a
// screen shows, then the real program previewing a saved document.

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "app/MessageBoxes.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"
#include "job/PreviewController.h"
#include "machine/MachineProfileFiles.h"
#include "preview/JobPreviewWindow.h"
#include "preview/TrajectorySimWidget.h"
#include "view/HV_QGraphicsView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

// The tests of PreviewController run it in this process, with a responder answering its questions.
// The last test starts the program itself and works it from outside by the names of its buttons,
// then judges the result from pictures of the screen.
class TestJobPreviewXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void shapesOutsideAreAskedAbout_data();
    void shapesOutsideAreAskedAbout();
    void everythingOutsideIsNothingToPreview();
    void boundsAnswerAfterTheDrawingWentStartsNothing_data();
    void boundsAnswerAfterTheDrawingWentStartsNothing();
    void programPreviewsAndPlaysASavedDocument();
};

void TestJobPreviewXvfb::initTestCase()
{
    // An empty text means that the display can be used; otherwise the text says why not.
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // On another platform plugin the windows would never reach the X display and the tests would
    // prove nothing about it.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The stored model is the first one, whose bed is 610.1 x 458.1 mm.
    QFile::remove(configPropertiesPath());
    // Removing a file that does not exist only returns false, so a first run needs no special
    // case.
    QFile::remove(advanceConfigPath());
}

void TestJobPreviewXvfb::cleanup()
{
    // The responders set by the tests refer to local variables, so none may stay behind once its
    // test has returned.
    MessageBoxes::setResponder({});
}

void TestJobPreviewXvfb::shapesOutsideAreAskedAbout_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("previewed");
    QTest::newRow("Yes previews the shape inside") << int(QMessageBox::Yes) << true;
    QTest::newRow("No previews nothing") << int(QMessageBox::No) << false;
}

// One shape lies inside the bed and one crosses its edge, so the user has a real choice: Yes goes
// on with what is inside, No stops before a window is made.
void TestJobPreviewXvfb::shapesOutsideAreAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(bool, previewed);
    QList<MessageBoxes::Request> asked;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        asked.append(request);
        return MessageBoxes::Answer(QMessageBox::StandardButton(answer));
    });
    HV_QGraphicsScene scene;
    // The second rectangle starts at x = -0.011, just over the left edge, and that is enough to
    // count as crossing. The first spans 10 to 40 by 10 to 30 and is inside, so the message speaks
    // of 1 shape.
    addToScene(scene, {makeRectItem(QRectF(10, 10, 30, 20), 1), makeRectItem(QRectF(-0.011, 50, 30, 20), 1)});
    PreviewController controller;
    controller.setScene(&scene);
    controller.generatePreview();

    // Counted right after the call, since the question is asked before generatePreview() returns.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("Shapes crossing machine bounds"));
    QCOMPARE(asked.first().icon, QMessageBox::Warning);
    QCOMPARE(asked.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.first().defaultButton, QMessageBox::Yes);
    QCOMPARE(asked.first().text,
             QStringLiteral("1 shape(s) are outside or crossing the edge of the machine workspace (610.1 x 458.1 mm) "
                            "and will not be shown in the preview.\n\nRun, Send and Frame will not start until the "
                            "design is moved onto the bed. Continue?"));
    if (previewed) {
        // The preview is worked out while the event loop runs. It is complete only when no run is
        // left, the window shows and the timeline has entries; any one of these alone could come
        // too early.
        QTRY_VERIFY_WITH_TIMEOUT(controller.runningPreviews() == 0 && controller.window()->isVisible()
                                     && !controller.timeline().entries.isEmpty(),
                                 60000);
        // Only the shape inside is drawn; the one crossing the edge is left out.
        QCOMPARE(controller.previewOutlines().size(), 1);
        controller.hidePreview();
    } else {
        QVERIFY(!controller.window());
    }
}

// With nothing left to show there is nothing to choose, so the box informs instead of asking, and
// no window is made.
void TestJobPreviewXvfb::everythingOutsideIsNothingToPreview()
{
    QList<MessageBoxes::Request> asked;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        asked.append(request);
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    HV_QGraphicsScene scene;
    // The rectangle runs from x = 600 to 630, across the right edge at 610.1, and it is the only
    // shape.
    addToScene(scene, {makeRectItem(QRectF(600, 10, 30, 20), 1)});
    PreviewController controller;
    controller.setScene(&scene);
    controller.generatePreview();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().icon, QMessageBox::Information);
    QCOMPARE(asked.first().text,
             QStringLiteral("Everything in the design is outside or crossing the edge of the machine workspace "
                            "(610.1 x 458.1 mm), so there is nothing to preview. Move the design onto the bed."));
    QVERIFY(!controller.window());
}

// Both ways into a preview are crossed with both ways of losing the drawing: the controller is
// given another scene, or is itself deleted.
void TestJobPreviewXvfb::boundsAnswerAfterTheDrawingWentStartsNothing_data()
{
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<bool>("controllerEnds");
    QTest::newRow("preview, another drawing") << false << false;
    QTest::newRow("preview, controller ended") << false << true;
    QTest::newRow("simulate, another drawing") << true << false;
    QTest::newRow("simulate, controller ended") << true << true;
}

// The question runs an event loop: what happens meanwhile is delivered first,
// and Yes then answers about a drawing that is no longer the one shown.
void TestJobPreviewXvfb::boundsAnswerAfterTheDrawingWentStartsNothing()
{
    QFETCH(bool, simulate);
    QFETCH(bool, controllerEnds);
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(10, 10, 30, 20), 1), makeRectItem(QRectF(-5, 50, 30, 20), 1)});
    HV_QGraphicsScene other;
    // Lies wholly inside the bed, so a preview that wrongly went on with the new scene would have
    // something to show.
    addToScene(other, {makeRectItem(QRectF(100, 100, 30, 20), 1)});
    // Created with new because the controller may be deleted while its own call is still running.
    // The guarded pointer then turns null, which the checks rely on.
    QPointer<PreviewController> controller = new PreviewController;
    controller->setScene(&scene);
    int asked = 0;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        ++asked;
        // An unexpected box is declined but still counted, so the check for exactly one question
        // fails.
        if (request.title != QLatin1String("Shapes crossing machine bounds"))
            return MessageBoxes::Answer(QMessageBox::No);
        bool happened = false;
        // Fires only once an event loop runs, which is the wait just below. The change thus
        // happens while the question is open and the controller's call is still on the stack.
        QTimer::singleShot(0, [&] {
            if (controllerEnds)
                delete controller.data();
            else
                controller->setScene(&other);
            happened = true;
        });
        // The timer refers to the local flag, so the flag has to live until the change has
        // happened.
        if (!QTest::qWaitFor([&] { return happened; }, 60000))
            return MessageBoxes::Answer(QMessageBox::No);
        return MessageBoxes::Answer(QMessageBox::Yes);
    });
    if (simulate)
        controller->generateNativePreview();
    else
        controller->generatePreview();
    QCOMPARE(asked, 1);
    QCOMPARE(controller.isNull(), controllerEnds);
    // With the controller gone there is nothing more to ask. What this row proves is that the call
    // came back after its object was deleted.
    if (controllerEnds)
        return;
    // Yes must not start anything, neither for the old scene nor for the new one. A window may
    // exist but must not be showing.
    QCOMPARE(controller->runningPreviews(), 0);
    QCOMPARE(controller->runningSimulations(), 0);
    QVERIFY(!controller->window() || !controller->window()->isVisible());
    QVERIFY(!controller->simulationWidget() || !controller->simulationWidget()->isVisible());
    QVERIFY(controller->timeline().entries.isEmpty());
    delete controller.data();
}

// Goes the whole way: writes a document, opens it in the program, presses Preview, then Play, and
// looks at the screen for movement.
void TestJobPreviewXvfb::programPreviewsAndPlaysASavedDocument()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("plate.ivd"));
    {
        // View and controller live only in this block, so they are gone before the program opens
        // the document.
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        QList<QGraphicsItem *> shapes;
        // Five rectangles 60 apart, at x = 20, 80, 140, 200 and 260, with heights from 30 to 110.
        // The last one ends at (310, 150), well inside the bed, so no question about the edge
        // holds up the preview.
        for (int i = 0; i < 5; ++i)
            shapes << makeRectItem(QRectF(20 + 60 * i, 40, 50, 30 + 20 * i), 1);
        addToScene(*sceneOf(&view), shapes);
        QVERIFY(controller.writeDocument(document));
    }

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));
    // The steps run in order, and an empty text means that all of them succeeded. Finding Play is
    // not enough: it must also be enabled before it can be pressed.
    const QString failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::press(QStringLiteral("Preview"), QStringLiteral("push button")),
         A11yStep::wait(QStringLiteral("Play"), QStringLiteral("push button"), 120),
         A11yStep::states(QStringLiteral("Play"), {QStringLiteral("enabled")}, {}, 120)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QStringList preview;
    // The assignment inside the condition looks for the window anew on each try and keeps the last
    // result for the lines below.
    QTRY_VERIFY2_WITH_TIMEOUT(!(preview = visibleWindows(QStringLiteral("Preview"))).isEmpty(),
                              qPrintable(program.output()), 60000);
    QCOMPARE(windowSize(preview.first()), QSize(1100, 800));
    const QRect area = windowGeometry(preview.first());
    // The pictures are cut from the whole screen, so a window lying on top would be photographed
    // instead.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), preview.first()});

    // Play counts as started once a Pause button can be found.
    const QString played = program.driveFailure(
        {A11yStep::press(QStringLiteral("Play"), QStringLiteral("push button")),
         A11yStep::wait(QStringLiteral("Pause"), QStringLiteral("push button"), 60)});
    QVERIFY2(played.isEmpty(), qPrintable(played));
    // The clock and the head move: two shots of the window differ.
    const QImage first = grabScreen().copy(area);
    QImage later;
    // Takes a new picture on each try until one differs from the first, and keeps that one for the
    // checks below.
    QTRY_VERIFY_WITH_TIMEOUT((later = grabScreen().copy(area)) != first, 30000);
    // A window that went blank would differ from the first picture too, so that case is ruled out.
    QVERIFY(!isBlank(later));
    QVERIFY(keepArtefact(later, QStringLiteral("jobpreview.png")));

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestJobPreviewXvfb)
#include "tst_jobpreview_xvfb.moc"
