/*
 * Drives PreviewController from a scene to its two outputs, the job preview window and the
 * firmware simulation. A typical test puts shapes on m_scene, starts generatePreview() or
 * generateNativePreview(), and polls until the background work has ended, since both return before
 * their result is ready. It then checks the window, the timeline and the message boxes.
 * BoxRecorder stands in for the user, so a box is answered at once instead of blocking the run.
 * Local objects are declared in an order that destroys the controller before the recorder and the
 * scenes it refers to.
 */
#include "common/TestMain.h"

#include "app/MessageBoxes.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "job/PreviewController.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineProfileFiles.h"
#include "preview/JobPreviewCanvas.h"
#include "preview/JobPreviewWindow.h"
#include "preview/TrajectorySimCanvas.h"
#include "preview/TrajectorySimWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>

#include <QFile>
#include <QUndoStack>

#include <cmath>
#include <limits>

namespace {

// Copies the layer, changes its mode and hands the copy back, so the layer's other settings
// survive. The result of cutLayer() is dereferenced directly, so paletteIndex must name a layer
// the scene has.
void setLayerMode(HV_QGraphicsScene &scene, int paletteIndex, int mode)
{
    CutLayer layer = *scene.cutLayer(paletteIndex);
    layer.mode = mode;
    scene.setCutLayer(paletteIndex, layer);
}

// Answers every box at once and keeps what it was asked.
struct BoxRecorder
{
    // The responder captures this, so the recorder has to stay alive and in place while boxes can
    // appear. Setting and clearing go through one static hook, so use a single recorder at a time.
    BoxRecorder()
    {
        MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
            asked.append(request);
            // A box with its own buttons is answered by position, from namedAnswer; a plain one
            // gets Ok.
            if (!request.namedButtons.isEmpty())
                return MessageBoxes::Answer::named(namedAnswer);
            return MessageBoxes::Answer(QMessageBox::Ok);
        });
    }
    // Clears the hook so that no later box calls into a destroyed recorder.
    ~BoxRecorder() { MessageBoxes::setResponder({}); }

    QStringList titles() const
    {
        QStringList list;
        for (const MessageBoxes::Request &request : asked)
            list << request.title;
        return list;
    }

    // Kept in the order asked; tests clear it to tell a second run's boxes from the first's.
    QList<MessageBoxes::Request> asked;
    // Position in the request's namedButtons. For the open shapes box, 0 is Continue and 1 is Show
    // Me.
    int namedAnswer = 0;
};

// Made for polling: window() can still be null, so it is tested before anything is read from it.
// Requiring zero running previews means that a drawing on the canvas doesn't count while another
// build is under way.
bool previewShown(const PreviewController &controller)
{
    return controller.window() && controller.window()->isVisible() && controller.window()->canvas()->hasDrawing()
        && controller.runningPreviews() == 0;
}

} // namespace

// Qt Test runs the private slots in declaration order, with init() and cleanup() around each test
// or data row. A slot ending in _data supplies the rows for the slot it is named after.
class TestPreviewController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void editWhileShownMarksThePreviewStale();
    void tabSwitchOrCloseDuringTheBuildDropsTheOutcome_data();
    void tabSwitchOrCloseDuringTheBuildDropsTheOutcome();
    void noteNamesWhereTheLimitsCameFrom();
    void replayNotesAreEscaped();
    void builderRefusalIsAPreviewWarning();
    void openFillBesideARectangleAsksFirst();
    void openFillLeavesThePreviewTime();
    void nothingToPreview();
    void offscreenKeepsOnlyShapesInside();
    void workspaceEdge_data();
    void workspaceEdge();
    void simulateNothing();
    void simulateBuilderRefusal();
    void simulateReplaysAndSwitchesFirmwareOnTheCachedText();
    void simulateTabSwitchCancelsAndHides();

private:
    // Adds a rectangle, in scene millimetres, and switches its layer to outline mode. The mode
    // belongs to the layer, so shapes already on that layer change with it.
    void addRect(const QRectF &rect, int layer = 1)
    {
        addToScene(*m_scene, {makeRectItem(rect, layer)});
        setLayerMode(*m_scene, layer, CutLayerOutline);
    }

    // Owned by the fixture: created in init(), deleted in cleanup(). A test's controller is a
    // local and is gone by the time cleanup() runs.
    HV_QGraphicsScene *m_scene = nullptr;
};

void TestPreviewController::init()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    // Gives these tests a settings store of their own, apart from the one the preferences tests
    // clear.
    QCoreApplication::setApplicationName(QStringLiteral("InkvanePreviewControllerTest"));
    // A config file left by an interrupted run would change the machine limits, so both are
    // removed before a test as well as after it.
    QFile::remove(advanceConfigPath());
    QFile::remove(configPropertiesPath());
    m_scene = new HV_QGraphicsScene;
}

void TestPreviewController::cleanup()
{
    delete m_scene;
    m_scene = nullptr;
    QFile::remove(advanceConfigPath());
    QFile::remove(configPropertiesPath());
}

void TestPreviewController::editWhileShownMarksThePreviewStale()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller), 60000);
    QVERIFY(boxes.asked.isEmpty());
    QVERIFY(!controller.window()->isStale());
    // A drawing alone could come from an empty job; a positive time shows that there is motion in
    // it.
    QVERIFY(controller.window()->canvas()->timeline().totalTime > 0);

    // An edit to the scene while the window is visible must set the stale mark at once, without
    // waiting for a rebuild.
    addRect(QRectF(50, 10, 10, 10));
    QVERIFY(controller.window()->isStale());

    // Hidden, an edit changes nothing.
    controller.generatePreview();
    // The finished rebuild must also clear the stale mark left by the edit above.
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller) && !controller.window()->isStale(), 60000);
    controller.hidePreview();
    // Undoing the last edit changes the scene again, this time with the window hidden.
    m_scene->undoStack()->undo();
    QVERIFY(!controller.window()->isStale());
}

void TestPreviewController::tabSwitchOrCloseDuringTheBuildDropsTheOutcome_data()
{
    QTest::addColumn<bool>("switchTab");
    QTest::newRow("tab switch") << true;
    QTest::newRow("window closed") << false;
}

void TestPreviewController::tabSwitchOrCloseDuringTheBuildDropsTheOutcome()
{
    QFETCH(bool, switchTab);
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    // Declared before the controller so that it outlives it; the controller refers to this scene
    // after the switch.
    HV_QGraphicsScene other;
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    QVERIFY(controller.window()->isVisible());
    if (switchTab)
        controller.setScene(&other);
    else
        controller.window()->close();
    // The window must go at once, while the worker may still be running.
    QVERIFY(!controller.window()->isVisible());
    // Dropping the outcome doesn't mean the worker has stopped, so wait for the count to reach
    // zero. The event pass that follows lets a result still in the queue arrive, and the checks
    // after it would catch one that reopened the window or filled the canvas.
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningPreviews(), 0, 60000);
    QCoreApplication::processEvents();
    QVERIFY(!controller.window()->isVisible());
    QVERIFY(!controller.window()->canvas()->hasDrawing());
    QVERIFY(controller.timeline().entries.isEmpty());
    QVERIFY(boxes.asked.isEmpty());
}

void TestPreviewController::noteNamesWhereTheLimitsCameFrom()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    // Saves plain defaults on purpose: fromConfig depends on the file being there, not on its
    // values differing from the defaults.
    QVERIFY(writeAdvanceConfig(defaultAdvanceConfig(1)));
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller), 60000);
    QVERIFY(controller.machineLimits().fromConfig);
    QVERIFY2(controller.window()->noteText().contains(
                 QStringLiteral("Machine limits from Settings > Advance Configuration. ")),
             qPrintable(controller.window()->noteText()));

    // With the saved limits gone, the model name in the other config file decides which defaults
    // apply; the name written here resolves to model 2.
    QVERIFY(QFile::remove(advanceConfigPath()));
    ConfigProperties tarn;
    tarn.model = QStringLiteral("Inkvane Tarn");
    QVERIFY(writeConfigProperties(tarn));
    QCOMPARE(storedMachineModel(), 2);
    controller.generatePreview();
    // The first preview is still on show, so the wait also asks for limits that no longer come
    // from the file.
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller) && !controller.machineLimits().fromConfig, 60000);
    QVERIFY2(controller.window()->noteText().contains(QStringLiteral(
                 "Machine limits: Tarn defaults (nothing saved in Settings > Advance Configuration). ")),
             qPrintable(controller.window()->noteText()));
    QCOMPARE(PreviewController::workspaceRect(), QRectF(0, 0, 1300.1, 920.1));
    QVERIFY(boxes.asked.isEmpty());
}

void TestPreviewController::replayNotesAreEscaped()
{
    // The note is rich text, so a "<" inside a message must become "&lt;" while the note's own br
    // and b tags stay as markup.
    const QString note = PreviewController::previewNote(true, {QStringLiteral("a < b")});
    QVERIFY(note.endsWith(QStringLiteral("Simulate shows the millisecond-by-millisecond motion."
                                         "<br><b style='color:#C62828'>a &lt; b</b>")));
    QVERIFY(note.startsWith(QStringLiteral("Estimated time: acceleration, the pause at the start, overscan "
                                           "between rows and the return to the start point are included. ")));
}

void TestPreviewController::builderRefusalIsAPreviewWarning()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    CutLayer layer = *m_scene->cutLayer(1);
    // NaN gets through the scene and layer unchanged and is refused by the job builder, which
    // gives a failure that arises in the background build.
    layer.outline.cutSpeed = std::numeric_limits<double>::quiet_NaN();
    m_scene->setCutLayer(1, layer);
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    // Wait for the box, not for previewShown(): a refused job leaves the window hidden, so that
    // condition would time out.
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.asked.isEmpty(), 60000);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Preview")});
    QCOMPARE(boxes.asked.first().icon, QMessageBox::Warning);
    QVERIFY2(boxes.asked.first().text.contains(QStringLiteral("not a valid number")),
             qPrintable(boxes.asked.first().text));
    QVERIFY(!controller.window()->isVisible());
}

void TestPreviewController::openFillBesideARectangleAsksFirst()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    // Three points that don't return to the start. On a fill layer this shape has no interior to
    // engrave, while the rectangle on layer 1 can still be cut.
    HV_PathItem *item = makeOpenPathItem({{60, 10}, {80, 10}, {80, 30}}, 2);
    addToScene(*m_scene, {item});
    setLayerMode(*m_scene, 2, CutLayerFill);

    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    // namedAnswer is still 0, so the box is answered with Continue and the build goes on without
    // the open shape.
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller), 60000);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Open shapes")});
    // Refers into the recorder's list, so it must not be used after the clear() further down.
    const MessageBoxes::Request &asked = boxes.asked.first();
    QCOMPARE(asked.text, QStringLiteral("1 shape(s) can't be engraved because they aren't closed."));
    QCOMPARE(asked.namedButtons.size(), 3);
    QCOMPARE(asked.namedButtons.at(0).text, QStringLiteral("Continue"));
    // The skipped contour is still counted in the timeline, although it isn't engraved.
    QCOMPARE(controller.timeline().openFillContours, 1);

    // Show Me leaves the window hidden and selects the open shape.
    boxes.asked.clear();
    boxes.namedAnswer = 1;
    controller.generatePreview();
    // This answer ends without a visible window, so the wait is for the box and for the running
    // count to return to zero.
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.asked.isEmpty() && controller.runningPreviews() == 0, 60000);
    QVERIFY(!controller.window()->isVisible());
    QVERIFY(item->isSelected());
}

void TestPreviewController::openFillLeavesThePreviewTime()
{
    BoxRecorder boxes;
    addToScene(*m_scene, {makeRectItem(QRectF(100, 100, 30, 30), 2)});
    setLayerMode(*m_scene, 2, CutLayerFill);
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller), 60000);
    // Baseline with the closed square alone; the second run is compared with it.
    const double alone = controller.timeline().totalTime;
    QVERIFY(alone > 0);
    QVERIFY(boxes.asked.isEmpty());

    // Reaches from (10, 10) to (300, 200), far outside the 30 mm square, so filling it or even
    // travelling to it would change the total time.
    addToScene(*m_scene, {makeOpenPathItem({{10, 10}, {300, 10}, {300, 200}}, 2)});
    boxes.namedAnswer = 0; // Continue
    controller.generatePreview();
    // The edit made the visible preview stale, so a cleared mark shows that the new build's result
    // is in place.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.window()->isStale() && previewShown(controller), 60000);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Open shapes")});
    QCOMPARE(controller.timeline().openFillContours, 1);
    QCOMPARE(controller.timeline().totalTime, alone);
}

void TestPreviewController::nothingToPreview()
{
    BoxRecorder boxes;
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    // No waiting here: an empty scene is turned down inside generatePreview() itself, before a
    // window is created or a worker started.
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Nothing to preview")});
    QCOMPARE(boxes.asked.first().text,
             QStringLiteral("There is nothing to preview: no visible shape is on a layer with Output on."));
    QVERIFY(!controller.window());
    QCOMPARE(controller.runningPreviews(), 0);
}

void TestPreviewController::offscreenKeepsOnlyShapesInside()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    // Spans x from -50 to -20, wholly left of the workspace. It is left out without a message box,
    // because another shape remains to be previewed.
    addRect(QRectF(-50, 10, 30, 20));
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller), 60000);
    QVERIFY(boxes.asked.isEmpty());
    QCOMPARE(controller.previewOutlines().size(), 1);
    QCOMPARE(controller.previewOutlines().first().boundingRect(), QRectF(10, 10, 30, 20));
}

void TestPreviewController::workspaceEdge_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<bool>("previewed");
    // The workspace begins at x = 0 and the tolerance includes its limit: a left edge at -0.01 is
    // accepted, one at -0.011 is not.
    QTest::newRow("0.01 mm over the edge is inside") << -0.01 << true;
    QTest::newRow("0.011 mm over the edge is outside") << -0.011 << false;
}

void TestPreviewController::workspaceEdge()
{
    QFETCH(double, left);
    QFETCH(bool, previewed);
    BoxRecorder boxes;
    addRect(QRectF(left, 10, 30, 20));
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generatePreview();
    if (previewed) {
        QTRY_VERIFY_WITH_TIMEOUT(previewShown(controller), 60000);
    } else {
        // With its one shape outside, the run ends before a window or worker exists, so this can
        // be checked without polling.
        QVERIFY(!controller.window());
        QCOMPARE(controller.runningPreviews(), 0);
    }
    // Holds for both rows: a scene whose shapes lie outside gets no box, unlike an empty scene,
    // which gets "Nothing to preview".
    QVERIFY(boxes.asked.isEmpty());
}

void TestPreviewController::simulateNothing()
{
    BoxRecorder boxes;
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generateNativePreview();
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Nothing to preview")});
    // The widget is created on demand, so it is still null after a run that had nothing to
    // simulate.
    QVERIFY(!controller.simulationWidget());
}

void TestPreviewController::simulateBuilderRefusal()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    CutLayer layer = *m_scene->cutLayer(1);
    // The same refusal as in builderRefusalIsAPreviewWarning(), reached through the simulation,
    // which reports it under its own title.
    layer.outline.cutSpeed = std::numeric_limits<double>::quiet_NaN();
    m_scene->setCutLayer(1, layer);
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generateNativePreview();
    // The widget opens before the job is built, so it is visible first and has to be hidden again
    // when the refusal arrives.
    QVERIFY(controller.simulationWidget()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.asked.isEmpty(), 60000);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Simulate")});
    QVERIFY(boxes.asked.first().text.contains(QStringLiteral("not a valid number")));
    QVERIFY(!controller.simulationWidget()->isVisible());
    // A refusal must end the busy state too, or the widget would still look occupied when next
    // shown.
    QVERIFY(!controller.simulationWidget()->isBusy());
}

void TestPreviewController::simulateReplaysAndSwitchesFirmwareOnTheCachedText()
{
    BoxRecorder boxes;
    // Stored before the controller exists, so that the simulation starts with this method; the
    // window title below shows that 2 selects Native.
    QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), 2);
    addRect(QRectF(10, 10, 30, 20));
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generateNativePreview();
    TrajectorySimWidget *widget = controller.simulationWidget();
    // Safe to check straight away: the busy state is set during the call and is cleared by a
    // result that needs the event loop.
    QVERIFY(widget->isBusy());
    QCOMPARE(widget->windowTitle(), QStringLiteral("Firmware Simulation — preparing…"));
    // The worker may be past building the job by the time the window shows
    // its first stage: either of the first two is right.
    QLabel *stage = widget->findChild<QLabel *>(QStringLiteral("simLoadingLabel"));
    const QStringList firstStages{QStringLiteral("Building the job Run sends…"),
                                  QStringLiteral("Running the job through the Native firmware planner…")};
    QVERIFY2(firstStages.contains(stage->text()), qPrintable(stage->text()));
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isBusy() && controller.runningSimulations() == 0, 120000);
    QVERIFY(boxes.asked.isEmpty());
    QCOMPARE(widget->windowTitle(), QStringLiteral("Firmware Simulation — Native"));
    QVERIFY(widget->canvas()->hasData());
    QVERIFY(widget->canvas()->diagnosticsText().startsWith(QStringLiteral("Native firmware (Inkvane_48_v14_combined)")));
    // init() removed both config files, so the replay has to run on the default model's limits and
    // say so.
    QVERIFY(widget->canvas()->diagnosticsText().endsWith(QStringLiteral("Brio defaults (no saved settings)")));
    // Kept for comparison with the second replay.
    const int paths = widget->canvas()->paths().size();
    QVERIFY(paths > 0);

    // A shape added afterwards is not in a replay for another firmware.
    addRect(QRectF(60, 10, 20, 20));
    // Changing the index emits the combo box's signal directly, so the new replay has already
    // begun when setCurrentIndex() returns.
    widget->findChild<QComboBox *>(QStringLiteral("simMethodCombo"))->setCurrentIndex(0);
    QVERIFY(widget->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isBusy() && controller.runningSimulations() == 0, 120000);
    QCOMPARE(widget->windowTitle(), QStringLiteral("Firmware Simulation — Legacy"));
    // The same path count, despite the added rectangle, shows that the replay used the job text
    // from the first run instead of rebuilding it from the scene.
    QCOMPARE(widget->canvas()->paths().size(), paths);
    QVERIFY(widget->canvas()->diagnosticsText().startsWith(QStringLiteral("Legacy firmware (Inkvane_48_v14)")));
}

void TestPreviewController::simulateTabSwitchCancelsAndHides()
{
    BoxRecorder boxes;
    addRect(QRectF(10, 10, 30, 20));
    HV_QGraphicsScene other;
    PreviewController controller;
    controller.setScene(m_scene);
    controller.generateNativePreview();
    QVERIFY(controller.simulationWidget()->isVisible());
    controller.setScene(&other);
    // Switching scenes hides the widget and ends its busy state before setScene() returns, whether
    // or not the worker has finished.
    QVERIFY(!controller.simulationWidget()->isVisible());
    QVERIFY(!controller.simulationWidget()->isBusy());
    // The cancelled worker winds down on its own time. Once the count is zero, one event pass
    // delivers whatever is still queued, and the canvas must remain empty after it.
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningSimulations(), 0, 120000);
    QCoreApplication::processEvents();
    QVERIFY(!controller.simulationWidget()->canvas()->hasData());
    QVERIFY(boxes.asked.isEmpty());
}

INKVANE_TEST_MAIN(TestPreviewController)
#include "tst_previewcontroller.moc"
