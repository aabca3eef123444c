/*
 * Runs the vector tools' Boolean, Boundary and Simplify operations on shapes whose results can be
 * worked out by hand. A test puts shapes into a fixture's scene, selects them, drives the
 * controller directly or through the panel, and then looks at the scene, the undo stack, the
 * notices and the recorded message boxes. Cases that must change nothing compare documentState()
 * from before and after the call. Long computations are watched by a timer, which fires while the
 * controller's call is still waiting.
 */
#include "tools/VectorToolController.h"

#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "document/SceneItems.h"

#include "common/TestMain.h"
#include "VectorToolTestSupport.h"

#include <QGraphicsPathItem>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Maps the path to scene coordinates, so an item's position counts in the comparisons. Null or an
// item of another kind gives an empty path.
QPainterPath pathOf(QGraphicsItem *item)
{
    auto *shape = dynamic_cast<QGraphicsPathItem *>(item);
    return shape ? shape->sceneTransform().map(shape->path()) : QPainterPath();
}

// Null for an empty selection as well as for several items, so one check of the result covers
// both.
QGraphicsItem *onlySelected(const HV_QGraphicsScene &scene)
{
    return scene.selectionCache().size() == 1 ? scene.selectionCache().first() : nullptr;
}

// A tall strip of 200,000 corners whose long sides are combs of 0.5 mm
// teeth: every corner stays through flattening. Strips 9.75 mm apart in
// alternate phase cross each other's teeth, which keeps Clipper busy for
// a good fraction of a second.
HV_PathItem *combItem(double left, int phase)
{
    // With left 0 and phase 0, x goes 0, 0.5, 0, 0.5 while y grows by 0.02 up to 1999.98. The
    // neighbour at 9.75 with phase 1 has its left side at 10.25, 9.75 and so on, against 10, 10.5
    // on this comb's right side. The two swap sides at each step, which makes 99,999 crossings for
    // one pair.
    constexpr int teeth = 100000;
    QPolygonF comb;
    // Two sides of 100,000 corners and the closing point.
    comb.reserve(2 * teeth + 1);
    for (int i = 0; i < teeth; ++i)
        comb << QPointF(left + ((i + phase) % 2 ? 0.5 : 0.0), i * 0.02);
    // Runs back up the other side, so the outline goes round the strip instead of jumping across
    // it.
    for (int i = teeth - 1; i >= 0; --i)
        comb << QPointF(left + 10 + ((i + phase) % 2 ? 0.5 : 0.0), i * 0.02);
    comb << comb.first();
    return polygonItem(comb);
}

// Five combs whose union keeps the busy dialog up for a while.
QList<QGraphicsItem *> crossingCombs()
{
    QList<QGraphicsItem *> combs;
    // Passing i as the phase too gives neighbours opposite phases, which the crossings depend on.
    for (int i = 0; i < 5; ++i)
        combs << combItem(9.75 * i, i);
    return combs;
}

// Boolean previews in the scene: overlays drawn above the design.
int previewsIn(const HV_QGraphicsScene &scene)
{
    // Both marks have to match: an overlay at another height, or a design item that happens to lie
    // at 1000, is not counted.
    int previews = 0;
    for (QGraphicsItem *item : scene.items())
        previews += item->data(overlayItemDataKey).toBool() && item->zValue() == 1000.0 ? 1 : 0;
    return previews;
}

QProgressDialog *visibleBusyDialog()
{
    // The controller creates the dialog inside its own call, so the test can find it only among
    // the application's windows. A dialog that exists but is not on screen yet is passed over.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QProgressDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The document as its items' kinds and outlines, and the undo position.
QStringList documentState(HV_QGraphicsScene &scene)
{
    // One string per item, with type and bounding box in scene coordinates, then one for the undo
    // stack, such as "undo 2/2". Index and count both matter: an undone step moves the index and
    // leaves the count alone.
    QStringList state;
    for (QGraphicsItem *item : documentItems(scene)) {
        const QRectF box = pathOf(item).boundingRect();
        state << QStringLiteral("%1 %2,%3 %4x%5").arg(item->type()).arg(box.x()).arg(box.y()).arg(box.width()).arg(
                     box.height());
    }
    state << QStringLiteral("undo %1/%2").arg(scene.undoStack()->index()).arg(scene.undoStack()->count());
    return state;
}

} // namespace

// A slot ending in _data supplies rows for the slot of the same name, which runs once per row,
// with init() and cleanup() around each run.
class TestVectorBooleans : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void subtractTakesOperandsInSelectionOrder_data();
    void subtractTakesOperandsInSelectionOrder();
    void operationsCombineAsTheyShould_data();
    void operationsCombineAsTheyShould();
    void disjointIntersectionMakesNothingSilently();
    void oneClosedShapeAndAnOpenLineMakeNothing();
    void openLineBesideTwoShapesIsLeftOut();
    void previewLooksAndStaysOutOfTheDocument();
    void okAppliesThePreviewWithoutComputingAgain();
    void selectionChangeDropsThePreview();
    void cancelInTheAssistantDropsThePreview();
    void destroyedToolsTakeTheirPreview();
    void longUniteShowsTheBusyDialogAndCancelKeepsTheDocument();
    void controllerEndedWhileTheUniteWaitsChangesNothing_data();
    void controllerEndedWhileTheUniteWaitsChangesNothing();
    void failedComputationIsReported();
    void boundaryAddsOuterContours();
    void boundaryOfOpenShapesOnlyMakesNothing();
    void simplifySplitsAFigureEight();
    void outOfRangeCoordinatesAreReported_data();
    void outOfRangeCoordinatesAreReported();

private:
    // Emptied in init(), so a check of its size counts the boxes of the current run alone.
    QList<MessageBoxes::Request> m_boxes;
};

void TestVectorBooleans::init()
{
    m_boxes.clear();
    // Replies Ok without opening a box, which would otherwise wait for a click, and records what
    // was asked.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
}

void TestVectorBooleans::cleanup()
{
    // The responder holds a pointer to this object, so it is not left installed between runs.
    MessageBoxes::setResponder({});
}

void TestVectorBooleans::subtractTakesOperandsInSelectionOrder_data()
{
    QTest::addColumn<bool>("secondFirst");
    // The operation travels as an int and is cast back to the enum in the test.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QRectF>("left");
    // A covers x 0 to 10 and B covers 5 to 15. A - B leaves 0 to 5, and B - A leaves 10 to 15. In
    // the last row the square at 5 is selected first and becomes A, so A - B gives 10 to 15.
    QTest::newRow("A - B") << false << int(BooleanPopup::SubtractAMinusB) << QRectF(0, 0, 5, 10);
    QTest::newRow("B - A") << false << int(BooleanPopup::SubtractBMinusA) << QRectF(10, 0, 5, 10);
    QTest::newRow("A - B, selected the other way") << true << int(BooleanPopup::SubtractAMinusB)
                                                   << QRectF(10, 0, 5, 10);
}

void TestVectorBooleans::subtractTakesOperandsInSelectionOrder()
{
    QFETCH(bool, secondFirst);
    QFETCH(int, operation);
    QFETCH(QRectF, left);
    VectorToolFixture f;
    HV_PathItem *r1 = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *r2 = makeRectItem(QRectF(5, 0, 10, 10));
    addToScene(f.scene, {r1, r2});
    f.selectInOrder(secondFirst ? QList<QGraphicsItem *>{r2, r1} : QList<QGraphicsItem *>{r1, r2});
    const int steps = f.stack()->count();
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);

    f.tools->applyOperation(BooleanPopup::Operation(operation));
    QGraphicsItem *result = onlySelected(f.scene);
    QVERIFY(result);
    // The result is the only item left: both operands were taken out of the document.
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{result});
    QCOMPARE(pathOf(result).boundingRect(), left);
    QCOMPARE(f.stack()->count(), steps + 1);
    // Steps was the count before the operation, so it is the index of the one command added. Both
    // directions of subtraction carry the same title.
    QCOMPARE(f.stack()->text(steps), QStringLiteral("Subtract"));
    QCOMPARE(notices.count(), 0);

    f.stack()->undo();
    QCOMPARE(documentItems(f.scene).size(), 2);
    // The comparison is by pointer: undo must bring back the very same items, not copies of them.
    QVERIFY(documentItems(f.scene).contains(r1));
    QVERIFY(documentItems(f.scene).contains(r2));
}

void TestVectorBooleans::operationsCombineAsTheyShould_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("title");
    // Bounds alone would not tell the operations apart: unite and exclude both span x 0 to 18, but
    // cover 180 and 100.
    QTest::addColumn<double>("area");
    QTest::addColumn<QRectF>("bounds");
    // Three squares of 10 mm at x = 0, 5 and 8.
    QTest::newRow("unite") << int(BooleanPopup::Unite) << QStringLiteral("Unite") << 180.0 << QRectF(0, 0, 18, 10);
    // Only x 8 to 10 lies in all three squares: 2 x 10 = 20.
    QTest::newRow("intersect") << int(BooleanPopup::Intersect) << QStringLiteral("Intersect") << 20.0
                               << QRectF(8, 0, 2, 10);
    // B's two squares overlap each other: under the subject's even-odd rule
    // their shared part is no part of B.
    QTest::newRow("B - A") << int(BooleanPopup::SubtractBMinusA) << QStringLiteral("Subtract") << 30.0
                           << QRectF(15, 0, 3, 10);
    // Covered an odd number of times: x 0-5, 8-10 and 15-18.
    QTest::newRow("exclude") << int(BooleanPopup::Exclude) << QStringLiteral("Exclude") << 100.0
                             << QRectF(0, 0, 18, 10);
}

void TestVectorBooleans::operationsCombineAsTheyShould()
{
    QFETCH(int, operation);
    QFETCH(QString, title);
    QFETCH(double, area);
    QFETCH(QRectF, bounds);
    VectorToolFixture f;
    const QList<QGraphicsItem *> squares{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(5, 0, 10, 10)),
                                         makeRectItem(QRectF(8, 0, 10, 10))};
    // The order of the list matters for B - A: the square at x = 0 comes first and is A, the other
    // two form B.
    f.addAndSelect(squares);
    f.tools->applyOperation(BooleanPopup::Operation(operation));
    QGraphicsItem *result = onlySelected(f.scene);
    QVERIFY(result);
    QCOMPARE(result->type(), int(HV_PathItem::Type));
    QCOMPARE(pathOf(result).boundingRect(), bounds);
    // The area is compared with some slack, and a failure prints the area that was measured.
    QVERIFY2(std::abs(coveredArea(pathOf(result)) - area) < 0.5,
             qPrintable(QString::number(coveredArea(pathOf(result)))));
    QCOMPARE(f.stack()->text(f.stack()->count() - 1), title);
}

void TestVectorBooleans::disjointIntersectionMakesNothingSilently()
{
    VectorToolFixture f;
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(20, 0, 10, 10))});
    // Taken after the setup, so whatever adding and selecting left behind is part of the baseline.
    const QStringList before = documentState(f.scene);
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    f.tools->applyOperation(BooleanPopup::Intersect);
    QCOMPARE(documentState(f.scene), before);
    // An empty result is a valid answer here, so neither a notice nor a box appears and the
    // operands stay.
    QCOMPARE(notices.count(), 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestVectorBooleans::oneClosedShapeAndAnOpenLineMakeNothing()
{
    VectorToolFixture f;
    HV_PathItem *circle = polygonItem(circlePolygon(QPointF(0, 0), 10));
    auto *line = new HV_PathItem(zigZagPath(2, 30, 0));
    // Leaving out the line leaves one closed shape, and one alone gives nothing to combine.
    f.addAndSelect({circle, line});
    const QStringList before = documentState(f.scene);
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    f.tools->applyOperation(BooleanPopup::Unite);
    QCOMPARE(documentState(f.scene), before);
    QCOMPARE(notices.count(), 1);
    // With nothing made, the notice has the general title. When a result exists, as in the next
    // test, it has the operation's own.
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Boolean Operations"));
    QCOMPARE(notices.at(0).at(1).toString(),
             QStringLiteral("Nothing was made: 1 open shape(s) were left out, and only closed shapes can be "
                            "combined. Close them with Close Paths first."));
}

void TestVectorBooleans::openLineBesideTwoShapesIsLeftOut()
{
    VectorToolFixture f;
    HV_PathItem *line = new HV_PathItem(zigZagPath(2, 30, 0).translated(0, 40));
    // The line stands between the squares in the list, so it has to be skipped without losing the
    // operand after it.
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), line, makeRectItem(QRectF(5, 0, 10, 10))});
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    f.tools->applyOperation(BooleanPopup::Unite);
    QGraphicsItem *result = onlySelected(f.scene);
    QVERIFY(result);
    QCOMPARE(pathOf(result).boundingRect(), QRectF(0, 0, 15, 10));
    // The united shape and the untouched line; the two squares are gone.
    QCOMPARE(documentItems(f.scene).size(), 2);
    QVERIFY(documentItems(f.scene).contains(line));
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Unite"));
    QCOMPARE(notices.at(0).at(1).toString(),
             QStringLiteral("1 open shape(s) were left out: only closed shapes can be combined. Close them with "
                            "Close Paths first."));
}

void TestVectorBooleans::previewLooksAndStaysOutOfTheDocument()
{
    VectorToolFixture f;
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(5, 0, 10, 10))});
    const QStringList before = documentState(f.scene);
    f.tools->previewOperation(BooleanPopup::Unite);
    QGraphicsPathItem *preview = f.tools->previewItem();
    QVERIFY(preview);
    QCOMPARE(preview->scene(), &f.scene);
    QCOMPARE(preview->pen().color(), QColor(0xD7, 0x4B, 0x41));
    QCOMPARE(preview->pen().widthF(), 2.0);
    // A cosmetic pen keeps its width of 2 on screen at any zoom.
    QVERIFY(preview->pen().isCosmetic());
    QCOMPARE(preview->pen().style(), Qt::SolidLine);
    QCOMPARE(preview->brush().style(), Qt::NoBrush);
    QCOMPARE(preview->zValue(), 1000.0);
    // Neither selectable nor movable, so the preview cannot be picked as an operand or dragged
    // away from the shapes it describes.
    QVERIFY(!(preview->flags() & QGraphicsItem::ItemIsSelectable));
    QVERIFY(!(preview->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(preview->data(overlayItemDataKey).toBool());
    QCOMPARE(preview->path().boundingRect(), QRectF(0, 0, 15, 10));
    // The operands stay as they were under it.
    QCOMPARE(documentState(f.scene), before);
    QVERIFY(!documentItems(f.scene).contains(preview));

    // Another operation replaces it.
    f.tools->previewOperation(BooleanPopup::Intersect);
    QCOMPARE(previewsIn(f.scene), 1);
    // The squares share x 5 to 10, so the outline now belongs to the second operation.
    QCOMPARE(f.tools->previewItem()->path().boundingRect(), QRectF(5, 0, 5, 10));
}

void TestVectorBooleans::okAppliesThePreviewWithoutComputingAgain()
{
    VectorToolFixture f;
    HV_PathItem *first = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *second = makeRectItem(QRectF(5, 0, 10, 10));
    f.addAndSelect({first, second});
    BooleanPopup *popup = f.panel.booleanPopup();
    popup->show();
    // The clicks below go to real widgets, so the popup has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    const QList<ToolButton *> buttons = popup->findChildren<ToolButton *>(QStringLiteral("booleanOpBtn"));
    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    // The second click replaces the first preview. The title checked at the end shows that this
    // button stands for Intersect.
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    QVERIFY(f.tools->previewItem());

    // Moved after the preview, the selection unchanged: OK keeps what was shown.
    second->setPos(100, 0);
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    QTest::mouseClick(popup->findChild<QPushButton *>(QStringLiteral("popupOkBtn")), Qt::LeftButton);
    QVERIFY(!popup->isVisible());
    QCOMPARE(f.tools->previewItem(), nullptr);
    QGraphicsItem *result = onlySelected(f.scene);
    QVERIFY(result);
    // Computed afresh, the squares would lie at 0 to 10 and 105 to 115 and share nothing. The
    // strip from 5 to 10 can only come from the preview made before the move.
    QCOMPARE(pathOf(result).boundingRect(), QRectF(5, 0, 5, 10));
    // Both operands are replaced, including the one that was moved after the preview.
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{result});
    QCOMPARE(f.stack()->text(f.stack()->count() - 1), QStringLiteral("Intersect"));
    QCOMPARE(notices.count(), 0);
    QCOMPARE(previewsIn(f.scene), 0);
}

void TestVectorBooleans::selectionChangeDropsThePreview()
{
    VectorToolFixture f;
    HV_PathItem *first = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *second = makeRectItem(QRectF(5, 0, 10, 10));
    f.addAndSelect({first, second});
    f.tools->previewOperation(BooleanPopup::Unite);
    QVERIFY(f.tools->previewItem());

    // The preview was made for the old selection, so a change of that selection has to remove it
    // at once.
    f.scene.selectItem(second, 2);
    QCOMPARE(f.tools->previewItem(), nullptr);
    f.scene.selectItem(second, 1);
    const QStringList before = documentState(f.scene);
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    // With the preview gone, committing must do nothing: it does not compute a new result and does
    // not complain.
    f.tools->commitPreview();
    QCOMPARE(documentState(f.scene), before);
    QCOMPARE(notices.count(), 0);
}

void TestVectorBooleans::cancelInTheAssistantDropsThePreview()
{
    VectorToolFixture f;
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(5, 0, 10, 10))});
    const QStringList before = documentState(f.scene);
    BooleanPopup *popup = f.panel.booleanPopup();
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The popup's signal is sent directly, which checks that the controller listens to it without
    // relying on the order of the buttons.
    emit popup->operationPreviewed(BooleanPopup::Exclude);
    QVERIFY(f.tools->previewItem());
    QTest::mouseClick(popup->findChild<QPushButton *>(QStringLiteral("popupCancelBtn")), Qt::LeftButton);
    QCOMPARE(f.tools->previewItem(), nullptr);
    QCOMPARE(documentState(f.scene), before);
    QCOMPARE(previewsIn(f.scene), 0);
}

void TestVectorBooleans::destroyedToolsTakeTheirPreview()
{
    VectorToolFixture f;
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(5, 0, 10, 10))});
    f.tools->previewOperation(BooleanPopup::Unite);
    QGraphicsPathItem *preview = f.tools->previewItem();
    QVERIFY(preview);
    QCOMPARE(previewsIn(f.scene), 1);
    // The scene outlives its tools here, so the controller itself has to take the preview out.
    f.tools.reset();
    QCOMPARE(previewsIn(f.scene), 0);

    // Gone with its scene first, the preview is not touched again.
    auto scene = std::make_unique<HV_QGraphicsScene>();
    addToScene(*scene, {makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(5, 0, 10, 10))});
    scene->selectItems(documentItems(*scene));
    VectorToolController tools(&f.panel, scene.get());
    tools.previewOperation(BooleanPopup::Unite);
    QVERIFY(tools.previewItem());
    // Destroying the scene deletes the preview with its other items while the controller is still
    // alive. The controller is destroyed at the end of the function and must not delete or reach
    // for the preview then.
    scene.reset();
}

void TestVectorBooleans::longUniteShowsTheBusyDialogAndCancelKeepsTheDocument()
{
    VectorToolFixture f;
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    f.addAndSelect(crossingCombs());
    const QStringList before = documentState(f.scene);

    QString title;
    QString label;
    QWidget *parent = nullptr;
    QTimer probe;
    probe.setInterval(20);
    // applyOperation() returns only when the work is done or cancelled, so the dialog has to be
    // reached from a timer that fires while that call waits.
    connect(&probe, &QTimer::timeout, this, [&] {
        QProgressDialog *dialog = visibleBusyDialog();
        // A title already stored means the dialog was dealt with, so a later tick does not click
        // again.
        if (!dialog || !title.isEmpty())
            return;
        title = dialog->windowTitle();
        label = dialog->labelText();
        parent = dialog->parentWidget();
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        // The single button is the cancel button. With any other number nothing is clicked, the
        // union runs to its end, and the document check fails.
        if (buttons.size() == 1)
            buttons.first()->click();
    });
    probe.start();
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    f.tools->applyOperation(BooleanPopup::Unite);
    probe.stop();

    // Still empty if the dialog never appeared, so this also proves that the computation was long
    // enough to show it.
    QCOMPARE(title, QStringLiteral("Working"));
    QCOMPARE(label, QStringLiteral("Uniting 5 shape(s)..."));
    QCOMPARE(parent, &f.panel);
    QCOMPARE(documentState(f.scene), before);
    // The operands stay selected after a cancel, so the user can go straight on to another
    // operation.
    QCOMPARE(f.scene.selectionCache().size(), 5);
    QCOMPARE(notices.count(), 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestVectorBooleans::controllerEndedWhileTheUniteWaitsChangesNothing_data()
{
    // Previewing and applying both wait for the result, and each has to cope with losing its
    // controller meanwhile.
    QTest::addColumn<bool>("preview");
    QTest::newRow("apply") << false;
    QTest::newRow("preview") << true;
}

// A tab change ends the document's tools while their busy dialog waits; the
// result then goes nowhere.
void TestVectorBooleans::controllerEndedWhileTheUniteWaitsChangesNothing()
{
    QFETCH(bool, preview);
    VectorToolFixture f;
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    f.addAndSelect(crossingCombs());
    const QStringList before = documentState(f.scene);
    const int steps = f.stack()->count();
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
        // Destroys the controller while its own method is still waiting further up the call stack.
        // That method may not touch its members once the wait is over. Later ticks reset a pointer
        // that is already empty, which does nothing.
        if (visibleBusyDialog())
            f.tools.reset();
    });
    probe.start();
    // f.tools becomes empty during the call, so the call goes through a plain pointer, which
    // dangles afterwards and is not used again.
    VectorToolController *tools = f.tools.get();
    if (preview)
        tools->previewOperation(BooleanPopup::Unite);
    else
        tools->applyOperation(BooleanPopup::Unite);
    probe.stop();
    // Also shows that the dialog did appear: without it the timer would have left the controller
    // alone.
    QVERIFY(!f.tools);
    QCOMPARE(documentState(f.scene), before);
    QCOMPARE(f.stack()->count(), steps);
    QCOMPARE(previewsIn(f.scene), 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestVectorBooleans::failedComputationIsReported()
{
    // Beyond what Clipper's integers hold: the pool task's failure comes
    // back as a warning under the operation's title.
    VectorToolFixture f;
    // One shape out of range is enough to fail the whole operation, even though the other lies at
    // the origin.
    f.addAndSelect({makeRectItem(QRectF(1e16, 0, 10, 10)), makeRectItem(QRectF(0, 0, 10, 10))});
    const QStringList before = documentState(f.scene);
    f.tools->previewOperation(BooleanPopup::Unite);
    // A failed computation leaves no half-made overlay in the scene.
    QCOMPARE(f.tools->previewItem(), nullptr);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(m_boxes.first().title, QStringLiteral("Unite"));
    QCOMPARE(m_boxes.first().text, QStringLiteral("Coordinate outside allowed range"));
    QCOMPARE(m_boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(documentState(f.scene), before);
}

void TestVectorBooleans::boundaryAddsOuterContours()
{
    VectorToolFixture f;
    // A ring whose hole runs the other way round, so it stays a hole under
    // the non-zero rule; an island in the hole; a square beside.
    QPainterPath ringPath;
    ringPath.addPolygon(circlePolygon(QPointF(0, 0), 20));
    ringPath.closeSubpath();
    // On the ring's band the winding number is 1. Inside the hole the reversed circle brings it
    // back to 0, so that area counts as empty.
    ringPath.addPolygon(circlePolygon(QPointF(0, 0), 10, 96, true));
    ringPath.closeSubpath();
    auto *ring = new HV_PathItem(ringPath);
    // The island's corners are about 4.2 from the centre, well inside the hole's radius of 10, so
    // it does not touch the ring.
    HV_PathItem *island = makeRectItem(QRectF(-3, -3, 6, 6));
    HV_PathItem *square = makeRectItem(QRectF(40, -5, 10, 10));
    f.addAndSelect({ring, island, square});
    const int steps = f.stack()->count();
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);

    // Clicks the panel's button, so the connection to the controller is tested as well.
    f.panel.boundaryButton()->click();
    QGraphicsItem *result = onlySelected(f.scene);
    QVERIFY(result);
    // Three sources and the new outline: unlike the Boolean operations, Boundary adds to the
    // document and removes nothing.
    QCOMPARE(documentItems(f.scene).size(), 4);
    for (QGraphicsItem *source : {static_cast<QGraphicsItem *>(ring), static_cast<QGraphicsItem *>(island),
                                  static_cast<QGraphicsItem *>(square)})
        QVERIFY(documentItems(f.scene).contains(source));
    QList<QRectF> contours;
    for (const QPolygonF &polygon : pathOf(result).toSubpathPolygons())
        contours << polygon.boundingRect();
    // The ring's outer edge, the island and the square. The hole's edge would be a fourth contour,
    // 20 wide, and must not appear.
    QCOMPARE(contours.size(), 3);
    // Sorted by width to 40, 10 and 6, so the checks do not depend on the order in which contours
    // come out.
    std::sort(contours.begin(), contours.end(), [](const QRectF &a, const QRectF &b) { return a.width() > b.width(); });
    QVERIFY(std::abs(contours.at(0).width() - 40) < 0.01);
    QCOMPARE(contours.at(1), QRectF(40, -5, 10, 10));
    // The island lies within the ring's outer edge, yet it keeps a contour of its own because the
    // hole separates the two.
    QCOMPARE(contours.at(2), QRectF(-3, -3, 6, 6));
    QCOMPARE(f.stack()->count(), steps + 1);
    QCOMPARE(f.stack()->text(steps), QStringLiteral("Boundary"));
    QCOMPARE(notices.count(), 0);
}

void TestVectorBooleans::boundaryOfOpenShapesOnlyMakesNothing()
{
    VectorToolFixture f;
    f.addAndSelect({new HV_PathItem(zigZagPath(4, 5, 5)), new HV_PathItem(zigZagPath(4, 5, 5).translated(0, 20))});
    const QStringList before = documentState(f.scene);
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    f.tools->performBoundary();
    QCOMPARE(documentState(f.scene), before);
    QCOMPARE(notices.count(), 1);
    // The notice is titled "Create Boundary", while the undo step of a successful run is called
    // "Boundary".
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Create Boundary"));
    QVERIFY(notices.at(0).at(1).toString().startsWith(QStringLiteral("Nothing was made: 2 open shape(s)")));
}

void TestVectorBooleans::simplifySplitsAFigureEight()
{
    VectorToolFixture f;
    // The two diagonals cross at (5, 5). The left triangle has a base of 10 on x = 0, the right
    // one on x = 10, each with a height of 5, so each covers 25 and both together 50.
    auto *eight = polygonItem(QPolygonF({QPointF(0, 0), QPointF(10, 10), QPointF(10, 0), QPointF(0, 10)}));
    f.addAndSelect({eight});
    const int steps = f.stack()->count();

    f.tools->performSimplify();
    QGraphicsItem *result = onlySelected(f.scene);
    QVERIFY(result);
    QVERIFY(result != eight);
    // Simplify replaces its source, and the undo below brings that same item back.
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{result});
    const QList<QPolygonF> parts = pathOf(result).toSubpathPolygons();
    QCOMPARE(parts.size(), 2);
    for (const QPolygonF &part : parts) {
        // A triangle with a corner at the crossing, closed by its first
        // point again.
        QVERIFY(part.contains(QPointF(5, 5)));
        QCOMPARE(part.size(), 4);
        QCOMPARE(part.first(), part.last());
    }
    // The area shows that both triangles are filled, although the figure eight runs round them in
    // opposite directions.
    QVERIFY(std::abs(coveredArea(pathOf(result)) - 50.0) < 0.5);
    QCOMPARE(f.stack()->count(), steps + 1);
    QCOMPARE(f.stack()->text(steps), QStringLiteral("Simplify"));

    f.stack()->undo();
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{eight});
}

void TestVectorBooleans::outOfRangeCoordinatesAreReported_data()
{
    QTest::addColumn<bool>("boundary");
    // The row names are also the expected box titles, which the test reads back through
    // currentDataTag(). Renaming a row changes what is checked.
    QTest::newRow("Create Boundary") << true;
    QTest::newRow("Simplify") << false;
}

void TestVectorBooleans::outOfRangeCoordinatesAreReported()
{
    QFETCH(bool, boundary);
    VectorToolFixture f;
    // The far square cannot be represented, so the operation has to give up as a whole and leave
    // the near one unchanged too.
    f.addAndSelect({makeRectItem(QRectF(1e16, 0, 10, 10)), makeRectItem(QRectF(0, 0, 10, 10))});
    const QStringList before = documentState(f.scene);
    if (boundary)
        f.tools->performBoundary();
    else
        f.tools->performSimplify();
    // One warning for the whole operation, not one for each shape.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(m_boxes.first().title, QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(m_boxes.first().text, QStringLiteral("Coordinate outside allowed range"));
    QCOMPARE(documentState(f.scene), before);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
INKVANE_TEST_MAIN(TestVectorBooleans)
#include "tst_vectorbooleans.moc"
