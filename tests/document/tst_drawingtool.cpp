/*
 * Drives the drawing tool with press, move and release events and checks what reaches the scene.
 * In the shape modes a press creates a live item, moves reshape it, and the release commits it,
 * selected and with one undo step, or discards it if too short. Until then the live item sits in
 * the scene without counting as content. The result of the event helpers tells whether the tool
 * kept the event or let it pass on. Eraser and text modes answer with signals, and the pen mode
 * hands its work to the scene's pen.
 */
#include "DrawingToolTestSupport.h"
#include "SceneTestItems.h"
#include "common/TestMain.h"

#include "document/CropBoxItem.h"
#include "document/CropHandleItem.h"
#include "document/DrawingTool.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "tools/PenTool.h"

#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

#include <cmath>

namespace {

// The tolerance is a distance, loose enough for expected values written to four decimals, such as
// 10.0499 for the square root of 101.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-4)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= tolerance;
}

QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6);
}

// The one item the last draw committed: the only selected item.
QGraphicsItem *committedItem(HV_QGraphicsScene &scene)
{
    // Relies on a commit selecting the new item and nothing else. Several selected items give null
    // just as none do, so callers check the result before they use it.
    const QList<QGraphicsItem *> selected = scene.selectedItems();
    return selected.size() == 1 ? selected.first() : nullptr;
}

} // namespace

class TestDrawingTool : public QObject
{
    Q_OBJECT

private slots:
    void shiftSnapsLineDirection_data();
    void shiftSnapsLineDirection();
    void shiftMakesRectangleSquare();
    void shiftLeavesEllipseACircle();
    void clickAddsNothing_data();
    void clickAddsNothing();
    void shortShapesAreDiscarded_data();
    void shortShapesAreDiscarded();
    void freehandBecomesPathItem();
    void liveShapeIsNoContentUntilCommitted();
    void shapeInProgressIsDropped_data();
    void shapeInProgressIsDropped();
    void rightPressWhileIdlePasses();
    void settingsChangeLiveShape();
    void settingsAreClamped();
    void commitSelectsOnlyNewItemOnChosenLayer_data();
    void commitSelectsOnlyNewItemOnChosenLayer();
    void cropModePassesOnlyFocusItem();
    void eraserAndTextSignals();
    void selectModePassesEverything();
    void penModeDrawsWithThePen();
};

void TestDrawingTool::shiftSnapsLineDirection_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QPointF>("expected");
    // The snapped line keeps its length and is turned to the nearest direction, here 45 degrees:
    // (10, 9) is 13.4536 long, which gives 9.5131 along each axis.
    const double d = std::hypot(10.0, 9.0) / std::sqrt(2.0);
    QTest::newRow("nearly flat") << QPointF(0, 0) << QPointF(10, 1) << QPointF(10.0499, 0);
    QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(10, 9) << QPointF(d, d);
    // Snapping is measured from the press point: the offset (10, 1) becomes (10.0499, 0) and is
    // then added to (5, 5).
    QTest::newRow("away from origin") << QPointF(5, 5) << QPointF(15, 6) << QPointF(15.0499, 5);
    QTest::newRow("up and left") << QPointF(0, 0) << QPointF(-1, -10) << QPointF(0, -10.0499);
}

void TestDrawingTool::shiftSnapsLineDirection()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QPointF, expected);
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Line);

    QVERIFY(pressTool(tool, start, Qt::LeftButton, Qt::ShiftModifier));
    QVERIFY(moveTool(tool, end, Qt::LeftButton, Qt::ShiftModifier));
    HV_DrawingItem *live = tool->drawnItem();
    QVERIFY(live);
    // The end point is in item coordinates, so it is mapped before it is compared with a scene
    // position.
    QVERIFY2(near(live->mapToScene(live->endPoint()), expected), qPrintable(pointText(live->mapToScene(live->endPoint()))));
    QVERIFY(releaseTool(tool, end, Qt::LeftButton, Qt::ShiftModifier));

    auto *line = qgraphicsitem_cast<HV_DrawingItem *>(committedItem(scene));
    QVERIFY(line);
    QCOMPARE(line->shapeKind(), int(HV_DrawingItem::Line));
    QVERIFY(near(line->mapToScene(line->startPoint()), start));
    QVERIFY2(near(line->mapToScene(line->endPoint()), expected), qPrintable(pointText(line->mapToScene(line->endPoint()))));
}

void TestDrawingTool::shiftMakesRectangleSquare()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Rectangle);
    // The longer side of the drag, 8, is used for both sides and each keeps its own sign, so the
    // corner goes from (-3, 8) to (-8, 8).
    dragTool(tool, QPointF(0, 0), QPointF(-3, 8), Qt::ShiftModifier);

    auto *rect = qgraphicsitem_cast<HV_DrawingItem *>(committedItem(scene));
    QVERIFY(rect);
    QCOMPARE(rect->shapeKind(), int(HV_DrawingItem::Rectangle));
    QVERIFY(near(rect->mapToScene(rect->endPoint()), QPointF(-8, 8)));
    QCOMPARE(rect->mapToScene(rect->path()).boundingRect(), QRectF(-8, 0, 8, 8));

    // Without Shift the drag is taken as it is.
    dragTool(tool, QPointF(20, 0), QPointF(17, 8));
    auto *plain = qgraphicsitem_cast<HV_DrawingItem *>(committedItem(scene));
    QVERIFY(plain && plain != rect);
    QCOMPARE(plain->mapToScene(plain->path()).boundingRect(), QRectF(17, 0, 3, 8));
}

void TestDrawingTool::shiftLeavesEllipseACircle()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Ellipse);
    dragTool(tool, QPointF(10, 10), QPointF(13, 14), Qt::ShiftModifier);

    auto *circle = qgraphicsitem_cast<HV_DrawingItem *>(committedItem(scene));
    QVERIFY(circle);
    QCOMPARE(circle->shapeKind(), int(HV_DrawingItem::Ellipse));
    const QRectF bounds = circle->mapToScene(circle->path()).boundingRect();
    QVERIFY(near(bounds.center(), QPointF(10, 10)));
    QVERIFY(qAbs(bounds.width() - 10) < 1e-6 && qAbs(bounds.height() - 10) < 1e-6);
}

void TestDrawingTool::clickAddsNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("line") << int(DrawingTool::Line);
    QTest::newRow("rectangle") << int(DrawingTool::Rectangle);
    QTest::newRow("ellipse") << int(DrawingTool::Ellipse);
    QTest::newRow("polygon") << int(DrawingTool::Polygon);
    QTest::newRow("freehand") << int(DrawingTool::Freehand);
}

void TestDrawingTool::clickAddsNothing()
{
    QFETCH(int, mode);
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(mode);
    // Whatever the scene holds already is counted first, so the later comparison shows only what
    // the click added or took away.
    const int itemsBefore = scene.items().size();
    QSignalSpy committed(tool, &DrawingTool::shapeCommitted);

    QVERIFY(pressTool(tool, QPointF(5, 5)));
    // The press alone has already made a live item, so the release at the same point has to remove
    // it again.
    QVERIFY(tool->drawnItem());
    QVERIFY(releaseTool(tool, QPointF(5, 5)));

    QVERIFY(!tool->drawnItem());
    QCOMPARE(scene.items().size(), itemsBefore);
    QCOMPARE(scene.undoStack()->count(), 0);
    QVERIFY(!scene.hasContent());
    QVERIFY(scene.cutLayers().isEmpty());
    QCOMPARE(committed.count(), 0);
}

void TestDrawingTool::shortShapesAreDiscarded_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("kept");
    // The rows close in on the limit from both sides: 0.49 is dropped and 0.51 is kept. A freehand
    // stroke of 0.45 is dropped as well.
    QTest::newRow("line 0.4") << int(DrawingTool::Line) << 0.4 << false;
    QTest::newRow("line 0.6") << int(DrawingTool::Line) << 0.6 << true;
    QTest::newRow("rectangle 0.49") << int(DrawingTool::Rectangle) << 0.49 << false;
    QTest::newRow("polygon 0.51") << int(DrawingTool::Polygon) << 0.51 << true;
    QTest::newRow("freehand 0.45") << int(DrawingTool::Freehand) << 0.45 << false;
}

void TestDrawingTool::shortShapesAreDiscarded()
{
    QFETCH(int, mode);
    QFETCH(double, length);
    QFETCH(bool, kept);
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(mode);
    pressTool(tool, QPointF(1, 1));
    // No move comes before the release, so its own position has to set the end point; otherwise
    // the shapes expected to be kept would have no length.
    QVERIFY(releaseTool(tool, QPointF(1 + length, 1)));
    QVERIFY(!tool->drawnItem());
    QCOMPARE(scene.hasContent(), kept);
    QCOMPARE(scene.undoStack()->count(), kept ? 1 : 0);
}

void TestDrawingTool::freehandBecomesPathItem()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Freehand);
    QSignalSpy committed(tool, &DrawingTool::shapeCommitted);

    QVERIFY(pressTool(tool, QPointF(10, 10)));
    // Shift changes nothing on a stroke.
    QVERIFY(moveTool(tool, QPointF(12, 11), Qt::LeftButton, Qt::ShiftModifier));
    QVERIFY(moveTool(tool, QPointF(14, 14)));
    QVERIFY(moveTool(tool, QPointF(15, 18)));
    // The last point comes with the release and not from a move, and the stroke still has to end
    // at (20, 19).
    QVERIFY(releaseTool(tool, QPointF(20, 19)));

    auto *stroke = qgraphicsitem_cast<HV_PathItem *>(committedItem(scene));
    QVERIFY(stroke);
    QVERIFY(stroke->isSelected());
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>({stroke}));
    // While it is being drawn a stroke is an HV_DrawingItem, so the commit has to put the path
    // item in its place and take the live one out of the scene.
    QVERIFY(itemsOfType(scene, HV_DrawingItem::Type).isEmpty());
    QVERIFY(!isOverlayItem(stroke));
    const QPainterPath scenePath = stroke->mapToScene(stroke->path());
    QVERIFY(near(scenePath.pointAtPercent(0), QPointF(10, 10)));
    QVERIFY(near(scenePath.currentPosition(), QPointF(20, 19)));
    // Half the length of the curve need not fall on the middle sample, hence the wide tolerance.
    QVERIFY(near(scenePath.pointAtPercent(0.5), QPointF(14, 14), 2.0));
    QCOMPARE(scene.undoStack()->count(), 1);
    QCOMPARE(scene.undoStack()->undoText(), QStringLiteral("Draw Pen"));
    QCOMPARE(committed.count(), 1);
    QVERIFY(plotObjectOf(stroke)->paletteIndex >= 0);

    scene.undoStack()->undo();
    // Undo takes the item out of the scene but must not delete it: the same pointer is read here
    // and is expected back in the scene after redo.
    QVERIFY(stroke->scene() != &scene);
    QVERIFY(!scene.hasContent());
    QVERIFY(scene.selectedItems().isEmpty());
    scene.undoStack()->redo();
    QCOMPARE(stroke->scene(), &scene);
}

void TestDrawingTool::liveShapeIsNoContentUntilCommitted()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Rectangle);
    pressTool(tool, QPointF(0, 0));
    moveTool(tool, QPointF(10, 10));
    HV_DrawingItem *live = tool->drawnItem();
    QVERIFY(live);
    QCOMPARE(live->scene(), &scene);
    QCOMPARE(live->pos(), QPointF(0, 0));
    QCOMPARE(plotObjectOf(live)->paletteIndex, -1);
    QCOMPARE(live->effectiveColor(), QColor(215, 75, 65));
    QVERIFY(!scene.hasContent());
    // The live item is in the scene and yet missing from this list. Were it listed, clearing the
    // content below would delete an item the tool still points to.
    QVERIFY(scene.topLevelItems().isEmpty());

    // Clearing the document's content while the pointer is down leaves the
    // live shape to the tool, which still commits it.
    deleteItemTrees(scene.topLevelItems());
    releaseTool(tool, QPointF(10, 10));
    // For a rectangle the live item itself is committed, in contrast to a stroke, which is
    // replaced by a new item.
    QCOMPARE(committedItem(scene), live);
    QVERIFY(!isOverlayItem(live));
    QVERIFY(scene.hasContent());
    QCOMPARE(scene.topLevelItems(), QList<QGraphicsItem *>({live}));
    QCOMPARE(scene.undoStack()->undoText(), QStringLiteral("Draw Rectangle"));
}

void TestDrawingTool::shapeInProgressIsDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right press") << QStringLiteral("right");
    QTest::newRow("cancel") << QStringLiteral("cancel");
    QTest::newRow("other mode") << QStringLiteral("mode");
    QTest::newRow("removed from scene") << QStringLiteral("removed");
}

void TestDrawingTool::shapeInProgressIsDropped()
{
    QFETCH(QString, how);
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Line);
    const int itemsBefore = scene.items().size();
    pressTool(tool, QPointF(0, 0));
    moveTool(tool, QPointF(30, 5));
    QVERIFY(tool->drawnItem());

    // A right press during a drag drops the shape and is kept by the tool; with nothing in
    // progress the same press passes.
    if (how == QLatin1String("right")) {
        QVERIFY(pressTool(tool, QPointF(30, 5), Qt::RightButton));
    } else if (how == QLatin1String("cancel")) {
        tool->cancelDrawing();
    } else if (how == QLatin1String("mode")) {
        tool->setMode(DrawingTool::Ellipse);
    } else {
        HV_DrawingItem *live = tool->drawnItem();
        // Once removed, the item is the caller's to delete. The tool has to let go of its pointer
        // at the removal, before the delete takes place.
        scene.removePlotItem(live);
        QVERIFY(!tool->drawnItem());
        delete live;
    }
    QVERIFY(!tool->drawnItem());
    QCOMPARE(scene.items().size(), itemsBefore);
    // The shape is gone, so the rest of the drag no longer belongs to the tool and both events
    // pass.
    QVERIFY(!releaseTool(tool, QPointF(30, 5)));
    QVERIFY(!moveTool(tool, QPointF(31, 5)));
    QCOMPARE(scene.undoStack()->count(), 0);
    QVERIFY(!scene.hasContent());

    // A second press starts afresh; a press during a drag replaces the shape.
    pressTool(tool, QPointF(0, 0));
    pressTool(tool, QPointF(2, 2));
    // The first of the two shapes must be gone, not left behind in the scene. The test ends with
    // the second one still live, so the scene is also torn down in the middle of a drawing.
    QCOMPARE(itemsOfType(scene, HV_DrawingItem::Type).size(), 1);
    QCOMPARE(tool->startPoint(), QPointF(2, 2));
}

void TestDrawingTool::rightPressWhileIdlePasses()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Rectangle);
    QVERIFY(!pressTool(tool, QPointF(3, 3), Qt::RightButton));
    QVERIFY(!releaseTool(tool, QPointF(3, 3), Qt::RightButton));
    QVERIFY(!pressTool(tool, QPointF(3, 3), Qt::MiddleButton));
    QVERIFY(!moveTool(tool, QPointF(4, 4), Qt::NoButton));
    QVERIFY(!tool->drawnItem());
}

void TestDrawingTool::settingsChangeLiveShape()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();

    tool->setMode(DrawingTool::Rectangle);
    pressTool(tool, QPointF(0, 0));
    moveTool(tool, QPointF(40, 20));
    const QPainterPath sharp = tool->drawnItem()->path();
    // The setting changes the shape under the pointer at once. With radius 4 the corner arc has
    // its centre at (4, 4), and (0.3, 0.3) lies about 5.2 from it, so that point falls outside the
    // path.
    tool->setRectangleCornerRadius(4);
    QCOMPARE(tool->drawnItem()->cornerRadius(), 4.0);
    QVERIFY(tool->drawnItem()->path() != sharp);
    // A rounded corner cuts the sharp corner point off the shape.
    QVERIFY(!tool->drawnItem()->path().contains(QPointF(0.3, 0.3)));
    releaseTool(tool, QPointF(40, 20));
    auto *rect = qgraphicsitem_cast<HV_DrawingItem *>(committedItem(scene));
    QVERIFY(rect);
    QCOMPARE(rect->shapeKind(), int(HV_DrawingItem::Rectangle));
    QCOMPARE(rect->cornerRadius(), 4.0);

    // The next rectangle starts with the radius.
    pressTool(tool, QPointF(100, 0));
    QCOMPARE(tool->drawnItem()->cornerRadius(), 4.0);
    tool->cancelDrawing();

    tool->setMode(DrawingTool::Polygon);
    pressTool(tool, QPointF(0, 50));
    QCOMPARE(tool->drawnItem()->polygonSides(), 6);
    moveTool(tool, QPointF(10, 50));
    tool->setPolygonSides(5);
    QCOMPARE(tool->drawnItem()->polygonSides(), 5);
    // Five corners and the closing point.
    QCOMPARE(tool->drawnItem()->path().elementCount(), 6);
    // A radius meant for rectangles leaves the polygon alone.
    tool->setRectangleCornerRadius(2);
    QCOMPARE(tool->drawnItem()->cornerRadius(), 0.0);
    releaseTool(tool, QPointF(10, 50));
    auto *polygon = qgraphicsitem_cast<HV_DrawingItem *>(committedItem(scene));
    QVERIFY(polygon);
    QCOMPARE(polygon->polygonSides(), 5);
    QCOMPARE(scene.undoStack()->undoText(), QStringLiteral("Draw Polygon"));
}

void TestDrawingTool::settingsAreClamped()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    QCOMPARE(tool->mode(), int(DrawingTool::Select));
    QCOMPARE(tool->polygonSides(), 6);
    QCOMPARE(tool->rectangleCornerRadius(), 0.0);
    QCOMPARE(tool->cornerToolRadius(), 10.0);

    // Two sides make no polygon, so the request changes nothing and the count is still 6.
    tool->setPolygonSides(2);
    QCOMPARE(tool->polygonSides(), 6);
    tool->setPolygonSides(3);
    QCOMPARE(tool->polygonSides(), 3);
    tool->setRectangleCornerRadius(3);
    // The radius is 3 before this call, so the result shows that a negative value becomes 0 and is
    // not merely ignored.
    tool->setRectangleCornerRadius(-1);
    QCOMPARE(tool->rectangleCornerRadius(), 0.0);
    // This radius keeps its sign, unlike the one for rectangles, so the two must not share a
    // clamp.
    tool->setCornerToolRadius(-4);
    QCOMPARE(tool->cornerToolRadius(), -4.0);
}

void TestDrawingTool::commitSelectsOnlyNewItemOnChosenLayer_data()
{
    QTest::addColumn<bool>("activeHidden");
    QTest::addColumn<int>("expectedLayer");
    QTest::newRow("active layer") << false << 4;
    // With layer 4 hidden the line goes to layer 5, where it can be seen, and that layer becomes
    // the active one.
    QTest::newRow("active layer hidden") << true << 5;
}

void TestDrawingTool::commitSelectsOnlyNewItemOnChosenLayer()
{
    QFETCH(bool, activeHidden);
    QFETCH(int, expectedLayer);
    HV_QGraphicsScene scene;
    auto *existing = makeRectItem(QRectF(50, 50, 10, 10), 2);
    addToScene(scene, {existing});
    scene.setActivePalette(4);
    if (activeHidden) {
        CutLayer *layer = scene.ensureCutLayer(4, nullptr, nullptr);
        // A changed copy goes through setCutLayer, so the scene is told of the change instead of
        // having its layer altered through the pointer.
        CutLayer hidden = *layer;
        hidden.show = false;
        scene.setCutLayer(4, hidden);
    }
    scene.selectItem(existing, 1);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>({existing}));

    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Line);
    // Created after the selection above, so it records only what the draw emits.
    QSignalSpy summary(&scene, &HV_QGraphicsScene::selectionSummaryChanged);
    dragTool(tool, QPointF(0, 0), QPointF(10, 0));

    QGraphicsItem *line = committedItem(scene);
    QVERIFY(line && line != existing);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>({line}));
    QVERIFY(!existing->isSelected());
    QVERIFY(!summary.isEmpty());
    // The draw may report the selection more than once; what counts is that the last report says
    // one item.
    QCOMPARE(summary.last().at(0).toInt(), 1);
    QCOMPARE(plotObjectOf(line)->paletteIndex, expectedLayer);
    QCOMPARE(scene.activePalette(), expectedLayer);
    QVERIFY(line->isVisible());
    QVERIFY(scene.itemsOnLayer(expectedLayer).contains(plotObjectOf(line)));
    // Both rows expect the same count, so hiding the layer adds no undo step of its own.
    QCOMPARE(scene.undoStack()->count(), 2);
    QCOMPARE(scene.undoStack()->undoText(), QStringLiteral("Draw Line"));

    scene.undoStack()->undo();
    QVERIFY(line->scene() != &scene);
    QCOMPARE(scene.topLevelItems(), QList<QGraphicsItem *>({existing}));
}

void TestDrawingTool::cropModePassesOnlyFocusItem()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    auto *other = makeRectItem(QRectF(100, 0, 20, 20));
    addToScene(scene, {other});
    auto *box = new CropBoxItem(QRectF(0, 0, 40, 30));
    scene.addItem(box);
    // Something lying over the box does not hide it from the press.
    auto *cover = makeRectItem(QRectF(10, 10, 5, 5));
    cover->setZValue(2000);
    addToScene(scene, {cover});

    tool->setMode(DrawingTool::Crop);
    // As long as no focus item is set, the tool keeps the press even though it lands on the box.
    QVERIFY(pressTool(tool, QPointF(20, 15)));

    tool->setFocusItem(box);
    QVERIFY(!pressTool(tool, QPointF(20, 15)));
    // This point lies under the cover, which reaches from (10, 10) to (15, 15), and the press must
    // still pass.
    QVERIFY(!pressTool(tool, QPointF(12, 12)));
    const QPointF handleCentre = box->handle(2)->sceneBoundingRect().center();
    QVERIFY(!pressTool(tool, handleCentre));
    QVERIFY(pressTool(tool, QPointF(110, 10)));
    QVERIFY(pressTool(tool, QPointF(-50, -50)));
    // The press just before was kept, and yet the move and the release pass.
    QVERIFY(!moveTool(tool, QPointF(20, 15)));
    QVERIFY(!releaseTool(tool, QPointF(20, 15)));
    QVERIFY(!tool->drawnItem());

    // The box leaving the scene is forgotten.
    scene.removePlotItem(box);
    // The tool has to clear its pointer at the removal, since the box is deleted on the next line.
    // With no focus item left, a press at the old place is kept again.
    QVERIFY(!tool->focusItem());
    delete box;
    QVERIFY(pressTool(tool, QPointF(20, 15)));
}

void TestDrawingTool::eraserAndTextSignals()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    QSignalSpy stroked(tool, &DrawingTool::eraseStroked);
    QSignalSpy ended(tool, &DrawingTool::eraseStrokeEnded);
    QSignalSpy text(tool, &DrawingTool::textRequested);

    tool->setMode(DrawingTool::Eraser);
    // The flag sent with the position is true for the point that starts a stroke and false for the
    // points that follow.
    QVERIFY(pressTool(tool, QPointF(1, 2)));
    QVERIFY(moveTool(tool, QPointF(3, 4)));
    // Kept, but without a signal, as no button is down. The right button is likewise kept without
    // effect and does not end the stroke begun with the left one.
    QVERIFY(moveTool(tool, QPointF(5, 6), Qt::NoButton));
    QVERIFY(pressTool(tool, QPointF(5, 6), Qt::RightButton));
    QVERIFY(releaseTool(tool, QPointF(7, 8), Qt::RightButton));
    QCOMPARE(ended.count(), 0);
    QVERIFY(releaseTool(tool, QPointF(7, 8)));
    QCOMPARE(stroked.count(), 2);
    QCOMPARE(stroked.at(0), QVariantList({QPointF(1, 2), true}));
    QCOMPARE(stroked.at(1), QVariantList({QPointF(3, 4), false}));
    QCOMPARE(ended.count(), 1);

    tool->setMode(DrawingTool::Text);
    QVERIFY(pressTool(tool, QPointF(9, 9)));
    QCOMPARE(text.count(), 1);
    QCOMPARE(text.at(0).at(0).toPointF(), QPointF(9, 9));
    // In text mode the left press is kept and sends the request, while a right press and the
    // release pass.
    QVERIFY(!pressTool(tool, QPointF(9, 9), Qt::RightButton));
    QVERIFY(!releaseTool(tool, QPointF(9, 9)));
    QVERIFY(!scene.hasContent());
}

void TestDrawingTool::selectModePassesEverything()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::Select);
    QVERIFY(!pressTool(tool, QPointF(1, 1)));
    QVERIFY(!moveTool(tool, QPointF(8, 8)));
    QVERIFY(!releaseTool(tool, QPointF(8, 8)));
    QVERIFY(!tool->drawnItem());
    QVERIFY(!scene.hasContent());
}

// The pen mode draws with the scene's pen: entering it starts a new vector,
// leaving it ends the editing, and a press the idle pen did not take starts
// a new vector and goes to the pen again.
void TestDrawingTool::penModeDrawsWithThePen()
{
    HV_QGraphicsScene scene;
    DrawingTool *tool = scene.drawingTool();
    PenTool *pen = scene.penTool();
    tool->setMode(DrawingTool::Pen);
    QVERIFY(pen->isEditing());
    // Leaves the pen idle while the mode is still Pen, which is the state in which a press has to
    // start a new vector.
    pen->endEditing(false);
    QVERIFY(pressTool(tool, QPointF(1, 1)));
    QVERIFY(pen->isEditing());
    // Exactly one node shows that the press reached the new vector, and that it did so only once.
    QCOMPARE(pen->network().nodes.size(), 1);
    QVERIFY(!tool->drawnItem());
    tool->setMode(DrawingTool::Select);
    QVERIFY(!pen->isEditing());
    // A vector of a single node leaves no content behind when the mode is left.
    QVERIFY(!scene.hasContent());
}

INKVANE_TEST_MAIN(TestDrawingTool)
#include "tst_drawingtool.moc"
