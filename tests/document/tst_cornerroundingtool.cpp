/*
 * Drives the corner radius mode of DrawingTool on a real scene and checks what a click changes,
 * what hovering shows and what undo restores. A test puts shapes on the canvas through addToScene,
 * which takes one undo step, switches the tool to CornerRadius and then sends mouse events or
 * calls roundCornerAt directly. Results are read from the item's path, the undo stack, the cursors
 * and the preview outline. That outline lives in the scene next to the shapes, so several tests
 * check that it never counts as content and that the tool survives the deletion of shapes or of
 * the outline itself.
 */
#include "DrawingToolTestSupport.h"
#include "SceneTestItems.h"
#include "common/TestMain.h"

#include "document/CornerRounding.h"
#include "document/DrawingTool.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"

#include <QGraphicsView>
#include <QPen>
#include <QUndoStack>
#include <QtTest>

#include <cmath>

namespace {

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= tolerance;
}

QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6);
}

// Maps the path to scene coordinates, where radius and click are measured. Scaled and rotated
// items can then be compared with the same expected points.
QPainterPath scenePathOf(const QGraphicsPathItem *item)
{
    return item->sceneTransform().map(item->path());
}

// The cubics of a one-subpath path, each as the points where it leaves and
// meets the straight edges.
QList<QLineF> arcsOf(const QPainterPath &path)
{
    QList<QLineF> arcs;
    QVector<PathStep> steps;
    if (!decomposePath(path, steps))
        return arcs;
    for (int i = 1; i < steps.size(); ++i) {
        if (steps.at(i).kind == 2)
            arcs.append(QLineF(steps.at(i - 1).endPoint(), steps.at(i).p3));
    }
    return arcs;
}

// True when the arc runs between the two points, in either direction.
bool arcJoins(const QLineF &arc, const QPointF &a, const QPointF &b)
{
    return (near(arc.p1(), a) && near(arc.p2(), b)) || (near(arc.p1(), b) && near(arc.p2(), a));
}

// Reads the viewport's cursor, which is kept apart from the cursor of the view widget itself. Some
// tests check both.
Qt::CursorShape viewCursor(const QGraphicsView &view)
{
    return view.viewport()->cursor().shape();
}

} // namespace

class TestCornerRoundingTool : public QObject
{
    Q_OBJECT

private slots:
    void roundsRectangleCorner_data();
    void roundsRectangleCorner();
    void roundedCornerCanBeMadeSharpAgain();
    void farClickDoesNothing();
    void hoverPreviewsAndSetsCursors();
    void previewIsNoContent();
    void clearedContentIsNotTouched_data();
    void clearedContentIsNotTouched();
    void deletedOutlineIsRecreated();
    void selectedShapesComeFirst();
    void groupMembersTakePart();
};

void TestCornerRoundingTool::roundsRectangleCorner_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("inverted");

    QTest::newRow("radius 10") << QStringLiteral("drawing") << 10.0 << false;
    // The edges hold the arc to half their length: 10 mm on the short one.
    QTest::newRow("radius 30") << QStringLiteral("drawing") << 30.0 << false;
    QTest::newRow("inverted") << QStringLiteral("drawing") << -10.0 << true;
    // Radius and catch distance are scene millimetres at any item scale.
    QTest::newRow("scaled drawing") << QStringLiteral("scaled") << 10.0 << false;
    QTest::newRow("rotated path item") << QStringLiteral("rotated path") << 10.0 << false;
}

void TestCornerRoundingTool::roundsRectangleCorner()
{
    QFETCH(QString, kind);
    QFETCH(double, radius);
    QFETCH(bool, inverted);

    // Every row puts a 40 x 20 rectangle at (100, 50) on the canvas.
    HV_QGraphicsScene scene;
    QGraphicsPathItem *item = nullptr;
    if (kind == QLatin1String("rotated path")) {
        auto *path = new HV_PathItem(rectPath(QRectF(0, 0, 20, 40)));
        // Turning by 90 degrees sends (x, y) to (-y, x), so the 20 x 40 rectangle covers x from
        // -40 to 0 and y from 0 to 20. Moving it by (140, 50) gives the expected place. The click
        // then falls on the local corner (0, 40), not on the path's first point.
        path->setRotation(90);
        path->setPos(140, 50);
        item = path;
    } else {
        const double scale = kind == QLatin1String("scaled") ? 2.0 : 1.0;
        // Dividing by the scale keeps the size on the canvas: at scale 2 the drawing is 20 x 10 in
        // its own units. A radius of 10 in the scene is then 5 in the item's path.
        auto *drawing = makeRectangleDrawing(QPointF(40 / scale, 20 / scale));
        drawing->setTransform(QTransform::fromScale(scale, scale));
        drawing->setPos(100, 50);
        item = drawing;
    }
    addToScene(scene, {item});
    QVERIFY(scenePathOf(item).boundingRect() == QRectF(100, 50, 40, 20));
    const QPainterPath original = item->path();

    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);
    tool->setCornerToolRadius(radius);
    // The click is 2.83 from the corner at (100, 50), well within the catch distance.
    QVERIFY(pressTool(tool, QPointF(102, 52)));
    QVERIFY(releaseTool(tool, QPointF(102, 52)));

    // Adding the shape was the first step. Press and release together add exactly one more.
    QCOMPARE(scene.undoStack()->count(), 2);
    QCOMPARE(scene.undoStack()->undoText(), QStringLiteral("Corner Radius"));
    const QPainterPath rounded = scenePathOf(item);
    const QList<QLineF> arcs = arcsOf(rounded);
    QCOMPARE(arcs.size(), 1);
    // Rounded and inverted arcs join the same two points, so the ends cannot tell them apart. The
    // probe at (103, 53) does: a round arc of radius 10 passes the diagonal at (102.93, 52.93) and
    // leaves the probe inside, while the inverted one passes at (107.07, 57.07) and cuts it off.
    QVERIFY2(arcJoins(arcs.first(), QPointF(110, 50), QPointF(100, 60)),
             qPrintable(pointText(arcs.first().p1()) + pointText(arcs.first().p2())));
    QVERIFY(!rounded.contains(QPointF(100.2, 50.2)));
    QCOMPARE(rounded.contains(QPointF(103, 53)), !inverted);
    QVERIFY(rounded.contains(QPointF(139.8, 69.8)));
    // A rectangle with a rounded corner is no longer a plain rectangle, so the drawing's kind
    // changes along with its path. Undo has to bring back both.
    if (item->type() == HV_DrawingItem::Type)
        QCOMPARE(static_cast<HV_DrawingItem *>(item)->shapeKind(), int(HV_DrawingItem::Pen));
    // The click leaves the preview of the next click under the pointer.
    QCOMPARE(tool->hoveredItem(), item);
    QVERIFY(tool->cornerOutline() && tool->cornerOutline()->isVisible());

    scene.undoStack()->undo();
    QCOMPARE(item->path(), original);
    if (item->type() == HV_DrawingItem::Type)
        QCOMPARE(static_cast<HV_DrawingItem *>(item)->shapeKind(), int(HV_DrawingItem::Rectangle));
    scene.undoStack()->redo();
    QCOMPARE(scenePathOf(item), rounded);
}

void TestCornerRoundingTool::roundedCornerCanBeMadeSharpAgain()
{
    HV_QGraphicsScene scene;
    auto *rect = makeRectangleDrawing(QPointF(40, 20));
    addToScene(scene, {rect});
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);
    // No radius has been set, so this click uses the tool's initial one.
    QVERIFY(tool->roundCornerAt(QPointF(1, 1)));
    QCOMPARE(arcsOf(rect->path()).size(), 1);

    // A click on the arc, with radius 5, re-rounds the same corner.
    tool->setCornerToolRadius(5);
    // The point is 3.25 from where the sharp corner was. The expected ends at 5 show that the new
    // radius replaces the old one and is measured from that corner.
    QVERIFY(tool->roundCornerAt(QPointF(2.3, 2.3)));
    QList<QLineF> arcs = arcsOf(rect->path());
    QCOMPARE(arcs.size(), 1);
    QVERIFY(arcJoins(arcs.first(), QPointF(5, 0), QPointF(0, 5)));

    tool->setCornerToolRadius(0);
    // An arc of radius 5 passes the diagonal at about (1.46, 1.46), so this click lands close
    // beside it.
    QVERIFY(tool->roundCornerAt(QPointF(1.2, 1.2)));
    QVERIFY(arcsOf(rect->path()).isEmpty());
    // The point lies outside a rounded corner of radius 5 and comes back inside once the corner is
    // sharp.
    QVERIFY(rect->path().contains(QPointF(0.1, 0.1)));
    const QRectF bounds = rect->path().boundingRect();
    QVERIFY(near(bounds.topLeft(), QPointF(0, 0), 1e-9) && near(bounds.bottomRight(), QPointF(40, 20), 1e-9));
    // One step for adding the shape and one for each of the three clicks. Making a corner sharp
    // can be undone like any other edit.
    QCOMPARE(scene.undoStack()->count(), 4);
}

void TestCornerRoundingTool::farClickDoesNothing()
{
    HV_QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *rect = makeRectangleDrawing(QPointF(40, 20));
    addToScene(scene, {rect});
    const QPainterPath original = rect->path();
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);

    // 8.49 mm from the nearest corner, then the middle of an edge.
    for (const QPointF &click : {QPointF(6, 6), QPointF(20, 0.5)}) {
        // The tool reports the events as handled even when no corner is in reach.
        QVERIFY(pressTool(tool, click));
        QVERIFY(releaseTool(tool, click));
        QVERIFY(moveTool(tool, click, Qt::NoButton));
    }
    // Other buttons are taken too, and change nothing.
    QVERIFY(pressTool(tool, QPointF(1, 1), Qt::RightButton));
    QCOMPARE(rect->path(), original);
    QCOMPARE(rect->shapeKind(), int(HV_DrawingItem::Rectangle));
    QCOMPARE(scene.undoStack()->count(), 1);
    // The outline is made when there is first something to preview. Here that never happened, so
    // there is none, not even a hidden one.
    QVERIFY(!tool->cornerOutline());
    QVERIFY(!tool->hoveredItem());
    QCOMPARE(viewCursor(view), Qt::CrossCursor);
    QCOMPARE(view.cursor().shape(), Qt::CrossCursor);
}

void TestCornerRoundingTool::hoverPreviewsAndSetsCursors()
{
    HV_QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *rect = makeRectangleDrawing(QPointF(40, 20));
    rect->setPos(10, 10);
    addToScene(scene, {rect});
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);

    // The shape covers (10, 10) to (50, 30), which puts this point 2.83 from its top-right corner.
    QVERIFY(moveTool(tool, QPointF(48, 12), Qt::NoButton));
    QGraphicsPathItem *outline = tool->cornerOutline();
    QVERIFY(outline);
    QCOMPARE(outline->scene(), &scene);
    QVERIFY(outline->isVisible());
    QVERIFY(isOverlayItem(outline));
    QCOMPARE(outline->pen().color(), QColor(QStringLiteral("#FF7A1A")));
    QCOMPARE(outline->pen().widthF(), 1.5);
    // A cosmetic pen keeps its width in pixels at any zoom, so the preview does not grow thick
    // when the view is enlarged.
    QVERIFY(outline->pen().isCosmetic());
    QCOMPARE(outline->zValue(), 1000.0);
    QVERIFY(!(outline->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(outline->brush().style(), Qt::NoBrush);
    // The outline's own path is compared with scene points without any mapping: it already holds
    // scene coordinates, with the shape's position of (10, 10) included.
    const QList<QLineF> arcs = arcsOf(outline->path());
    QCOMPARE(arcs.size(), 1);
    QVERIFY(arcJoins(arcs.first(), QPointF(40, 10), QPointF(50, 20)));
    // Only a preview: the shape itself is untouched.
    QCOMPARE(rect->shapeKind(), int(HV_DrawingItem::Rectangle));
    QCOMPARE(scene.undoStack()->count(), 1);

    QCOMPARE(tool->hoveredItem(), rect);
    QVERIFY(rect->acceptHoverEvents());
    QCOMPARE(rect->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(viewCursor(view), Qt::PointingHandCursor);
    QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);

    // Away from every corner the preview goes and the cross comes back.
    QVERIFY(moveTool(tool, QPointF(30, 20), Qt::NoButton));
    QVERIFY(!tool->hoveredItem());
    // The cursor is removed from the shape, not replaced by another, so the shape shows whatever
    // cursor the view has.
    QVERIFY(!rect->hasCursor());
    QVERIFY(!outline->isVisible());
    QCOMPARE(viewCursor(view), Qt::CrossCursor);

    // Leaving the mode removes the hover but leaves the view cursor alone.
    moveTool(tool, QPointF(11, 11), Qt::NoButton);
    QCOMPARE(tool->hoveredItem(), rect);
    tool->setMode(DrawingTool::Select);
    QVERIFY(!tool->hoveredItem());
    QVERIFY(!rect->hasCursor());
    QVERIFY(!outline->isVisible());
    QCOMPARE(viewCursor(view), Qt::PointingHandCursor);
    // Leaving the mode hides the outline but keeps it, and the tool still returns the same item.
    QCOMPARE(tool->cornerOutline(), outline);
}

void TestCornerRoundingTool::previewIsNoContent()
{
    HV_QGraphicsScene scene;
    auto *rect = makeRectangleDrawing(QPointF(40, 20));
    addToScene(scene, {rect});
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);
    moveTool(tool, QPointF(1, 1), Qt::NoButton);
    QVERIFY(tool->cornerOutline() && tool->cornerOutline()->isVisible());
    // The preview is a top-level item of the scene, yet the scene's own list leaves it out.
    QCOMPARE(scene.topLevelItems(), QList<QGraphicsItem *>({rect}));

    // Undoing the shape's addition takes it out of the scene: the tool lets
    // go of it, and the preview that stays behind is no content.
    scene.undoStack()->undo();
    QVERIFY(rect->scene() != &scene);
    // No mouse event was sent after the undo, so the tool must have dropped the shape when it left
    // the scene. The shape itself still exists, since redo brings it back below.
    QVERIFY(!tool->hoveredItem());
    QVERIFY(!rect->hasCursor());
    QVERIFY(!tool->cornerOutline()->isVisible());
    QCOMPARE(tool->cornerOutline()->scene(), &scene);
    QVERIFY(!scene.hasContent());
    QVERIFY(scene.topLevelItems().isEmpty());
    QVERIFY(scene.outputPlotObjects().isEmpty());

    // The same holds while the preview is shown.
    scene.undoStack()->redo();
    moveTool(tool, QPointF(1, 1), Qt::NoButton);
    QVERIFY(tool->cornerOutline()->isVisible());
    scene.undoStack()->undo();
    // The pointer is where the corner used to be, but a shape taken out by undo must not bring the
    // preview back.
    moveTool(tool, QPointF(1, 1), Qt::NoButton);
    QVERIFY(!scene.hasContent());
}

void TestCornerRoundingTool::clearedContentIsNotTouched_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("hover again") << QStringLiteral("hover");
    QTest::newRow("leave mode") << QStringLiteral("mode");
    QTest::newRow("hover a new shape") << QStringLiteral("new");
    QTest::newRow("click") << QStringLiteral("click");
}

// The content is deleted while the tool is hovering over one shape and another is selected. Each
// row then takes a different path through the tool, and none of them may reach a deleted item.
void TestCornerRoundingTool::clearedContentIsNotTouched()
{
    QFETCH(QString, then);
    HV_QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *rect = makeRectangleDrawing(QPointF(40, 20));
    auto *path = makeRectItem(QRectF(60, 0, 20, 20));
    addToScene(scene, {rect, path});
    // Selected shapes are looked at first, so a deleted shape in the selection is a second pointer
    // that could be left behind.
    scene.selectItem(path, 1);
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);
    moveTool(tool, QPointF(1, 1), Qt::NoButton);
    QCOMPARE(tool->hoveredItem(), rect);
    QGraphicsPathItem *outline = tool->cornerOutline();
    QVERIFY(outline);

    // A document being cleared deletes its content and nothing else.
    scene.undoStack()->clear();
    // The list does not contain the preview, which is why the outline survives and can still be
    // used below. From here on rect and path point to deleted items and must not be read.
    deleteItemTrees(scene.topLevelItems());
    scene.rebuildLayerIndex();
    QVERIFY(!scene.hasContent());
    QCOMPARE(tool->cornerOutline(), outline);
    QCOMPARE(outline->scene(), &scene);

    if (then == QLatin1String("hover")) {
        QVERIFY(moveTool(tool, QPointF(1, 1), Qt::NoButton));
        QVERIFY(!tool->hoveredItem());
        QVERIFY(!outline->isVisible());
        QCOMPARE(viewCursor(view), Qt::CrossCursor);
    } else if (then == QLatin1String("mode")) {
        tool->setMode(DrawingTool::Line);
        QVERIFY(!tool->hoveredItem());
        QVERIFY(!outline->isVisible());
    } else if (then == QLatin1String("click")) {
        QVERIFY(pressTool(tool, QPointF(1, 1)));
        // The stack was cleared, so a count of 0 means that the click found nothing to edit.
        QCOMPARE(scene.undoStack()->count(), 0);
        tool->cancelDrawing();
        QVERIFY(!tool->hoveredItem());
    } else {
        auto *fresh = makeRectangleDrawing(QPointF(30, 30));
        fresh->setPos(200, 0);
        addToScene(scene, {fresh});
        // The new shape reaches from (200, 0) to (230, 30), so the pointer is 1.41 from its
        // top-right corner. The tool shows the old outline again instead of making a second one.
        QVERIFY(moveTool(tool, QPointF(229, 1), Qt::NoButton));
        QCOMPARE(tool->hoveredItem(), fresh);
        QCOMPARE(tool->cornerOutline(), outline);
        QVERIFY(outline->isVisible());
        QCOMPARE(fresh->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(scene.hasContent());
        QCOMPARE(scene.topLevelItems(), QList<QGraphicsItem *>({fresh}));
    }
}

void TestCornerRoundingTool::deletedOutlineIsRecreated()
{
    HV_QGraphicsScene scene;
    auto *rect = makeRectangleDrawing(QPointF(40, 20));
    addToScene(scene, {rect});
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);
    moveTool(tool, QPointF(1, 1), Qt::NoButton);
    QVERIFY(tool->cornerOutline());

    // Whoever deletes the preview, the tool learns of it.
    delete tool->cornerOutline();
    QVERIFY(!tool->cornerOutline());
    moveTool(tool, QPointF(39, 1), Qt::NoButton);
    QVERIFY(tool->cornerOutline());
    QVERIFY(tool->cornerOutline()->isVisible());
    QCOMPARE(tool->hoveredItem(), rect);
}

void TestCornerRoundingTool::selectedShapesComeFirst()
{
    HV_QGraphicsScene scene;
    auto *top = makeRectItem(QRectF(0, 0, 40, 20));
    // Both shapes have a corner at (0, 0), so the distance to the click cannot decide between
    // them. Without a selection the higher z value wins; with one, the selected shape does.
    auto *below = makeRectItem(QRectF(0, 0, 30, 30));
    top->setZValue(1);
    addToScene(scene, {top, below});
    const QPainterPath topOriginal = top->path();
    const QPainterPath belowOriginal = below->path();
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);

    scene.selectItem(below, 1);
    QVERIFY(tool->roundCornerAt(QPointF(1, 1)));
    QCOMPARE(top->path(), topOriginal);
    QVERIFY(below->path() != belowOriginal);

    scene.clearSelection();
    scene.refreshSelection();
    QVERIFY(tool->roundCornerAt(QPointF(1, 1)));
    QVERIFY(top->path() != topOriginal);
}

void TestCornerRoundingTool::groupMembersTakePart()
{
    HV_QGraphicsScene scene;
    auto *member = makeRectItem(QRectF(0, 0, 40, 20));
    auto *other = makeRectItem(QRectF(100, 0, 10, 10));
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({member, other});
    addToScene(scene, {group});
    const QPainterPath original = member->path();
    DrawingTool *tool = scene.drawingTool();
    tool->setMode(DrawingTool::CornerRadius);

    // Hiding the group hides its members too, and a hidden shape offers no corners.
    group->setVisible(false);
    QVERIFY(!tool->roundCornerAt(QPointF(1, 1)));
    QCOMPARE(member->path(), original);

    group->setVisible(true);
    QVERIFY(!member->isSelected() && !group->isSelected());
    // The path of the member changes although neither it nor its group is selected. The group does
    // not have to be opened or dissolved first.
    QVERIFY(tool->roundCornerAt(QPointF(1, 1)));
    QCOMPARE(arcsOf(member->path()).size(), 1);
    scene.undoStack()->undo();
    QCOMPARE(member->path(), original);

    // A selected group offers its members first, even far below others.
    auto *cover = makeRectItem(QRectF(98, -2, 10, 10));
    cover->setZValue(5);
    addToScene(scene, {cover});
    scene.selectItem(group, 1);
    // Both corners are within reach: the one of other at (100, 0) is 1 away, the one of cover at
    // (98, -2) about 2.24. The untouched path of cover shows that its z value of 5 did not put it
    // first.
    QVERIFY(tool->roundCornerAt(QPointF(99, 0)));
    QCOMPARE(arcsOf(other->path()).size(), 1);
    QVERIFY(arcsOf(cover->path()).isEmpty());
}

INKVANE_TEST_MAIN(TestCornerRoundingTool)
#include "tst_cornerroundingtool.moc"
