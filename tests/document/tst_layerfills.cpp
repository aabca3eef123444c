/*
 * Checks how filled shapes are listed when open and how their fills are painted together. Helpers
 * put a path or drawing on a layer and then set that layer's mode; the tests read counts and
 * selection from the scene or sample pixels of a rendered picture. Scene units map one to one to
 * pixels, so a sample at (40, 40) is the scene point (40, 40). Several tests paint between two
 * changes, because the fills are kept from one paint to the next and must be renewed when the
 * scene changes.
 */
#include "common/TestMain.h"

#include "SceneTestItems.h"
#include "document/HV_DrawingItem.h"
#include "document/LayerPalette.h"

#include <QGraphicsView>
#include <QImage>
#include <QPainter>

// Scenes are local to each test, and the slots ending in _data fill the table for the slot of the
// same name without that suffix.
class TestLayerFills : public QObject
{
    Q_OBJECT

private slots:
    void openHalvesReportedClosedCircleNot();
    void openShapeListedOnlyOnFilledOutputLayers_data();
    void openShapeListedOnlyOnFilledOutputLayers();
    void lockedOpenShapeCountedNotSelected();
    void overlapShowsHoleOnlyWithinOneColour_data();
    void overlapShowsHoleOnlyWithinOneColour();
    void fillAlphaFollowsLayerMode_data();
    void fillAlphaFollowsLayerMode();
    void groupMemberLeavesCompositeToItsGroup();
    void compositeRebuiltOnlyOnChange();
    void fillsFollowEachRestack_data();
    void fillsFollowEachRestack();
};

namespace {

// Puts a layer into a mode, output and lock state; the scene restyles its objects.
void setLayer(HV_QGraphicsScene &scene, int paletteIndex, int mode, bool output = true, bool lock = false)
{
    // The layer must exist already, so an item has to be put on it first. Output and lock are
    // written on every call: leaving them out sets the layer to output and unlocked.
    CutLayer layer = *scene.cutLayer(paletteIndex);
    layer.mode = mode;
    layer.output = output;
    layer.lock = lock;
    scene.setCutLayer(paletteIndex, layer);
}

// Adds the item before setting the mode, as setLayer needs the layer to be there. The mode belongs
// to the layer, so it also applies to items put on the same index earlier.
HV_PathItem *addPath(HV_QGraphicsScene &scene, const QPainterPath &path, int paletteIndex, int mode)
{
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->paletteIndex = paletteIndex;
    addToScene(scene, {item});
    setLayer(scene, paletteIndex, mode);
    return item;
}

QGraphicsItem *addFilledRect(HV_QGraphicsScene &scene, const QRectF &rect, int paletteIndex, int mode,
                             bool drawing)
{
    if (!drawing)
        return addPath(scene, rectPath(rect), paletteIndex, mode);
    // Spans the same area as the path variant, from corner to corner, so the same pixels can be
    // tested for both kinds of item.
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, rect.topLeft());
    item->setEndPoint(rect.bottomRight());
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->paletteIndex = paletteIndex;
    addToScene(scene, {item});
    setLayer(scene, paletteIndex, mode);
    return item;
}

// Starts with arcMoveTo, since arcTo alone would first draw a line from the origin to the arc. Qt
// counts angles counter-clockwise from three o'clock, so 0 gives the upper half and 180 the lower.
// The path is left open.
QPainterPath halfCircle(const QRectF &rect, double startAngle)
{
    QPainterPath path;
    path.arcMoveTo(rect, startAngle);
    path.arcTo(rect, startAngle, 180);
    return path;
}

// Two sides of a square: it ends at (40, 40), not back at its start (10, 10), so it counts as
// open.
QPainterPath openPolyline()
{
    QPainterPath path;
    path.moveTo(10, 10);
    path.lineTo(40, 10);
    path.lineTo(40, 40);
    return path;
}

// The scene's 100 mm square at one pixel per millimetre on a transparent picture.
QImage renderTransparent(HV_QGraphicsScene &scene)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Starting from alpha 0 means that any alpha found later
    // was painted by the scene.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100));
    // Painting must end before the image is handed back.
    painter.end();
    return image;
}

} // namespace

void TestLayerFills::openHalvesReportedClosedCircleNot()
{
    HV_QGraphicsScene scene;
    const QRectF circle(10, 10, 30, 30);
    // The two halves meet at (10, 25) and (40, 25) and look like a full circle, yet they are
    // separate paths, so each counts as open.
    HV_PathItem *upper = addPath(scene, halfCircle(circle, 0), 0, CutLayerFill);
    HV_PathItem *lower = addPath(scene, halfCircle(circle, 180), 0, CutLayerFill);
    QPainterPath closed;
    closed.addEllipse(QRectF(50, 10, 30, 30));
    HV_PathItem *whole = addPath(scene, closed, 0, CutLayerFill);

    const QList<QGraphicsItem *> open = scene.openFilledShapes();
    QCOMPARE(open.size(), 2);
    QVERIFY(open.contains(upper));
    QVERIFY(open.contains(lower));
    QVERIFY(!open.contains(whole));
    QCOMPARE(scene.openFilledShapeCount(), 2);
}

void TestLayerFills::openShapeListedOnlyOnFilledOutputLayers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("listed");
    // A shape is listed when its layer both fills and is output; the last two rows drop one of
    // these conditions each.
    QTest::newRow("fill, output") << int(CutLayerFill) << true << 1;
    QTest::newRow("fill and outline, output") << int(CutLayerFillOutline) << true << 1;
    QTest::newRow("fill, not output") << int(CutLayerFill) << false << 0;
    QTest::newRow("outline only") << int(CutLayerOutline) << true << 0;
}

void TestLayerFills::openShapeListedOnlyOnFilledOutputLayers()
{
    QFETCH(int, mode);
    QFETCH(bool, output);
    QFETCH(int, listed);
    HV_QGraphicsScene scene;
    addPath(scene, openPolyline(), 3, mode);
    // addPath has left the layer set to output, so the row's own value is written here.
    setLayer(scene, 3, mode, output);
    QCOMPARE(scene.openFilledShapeCount(), listed);
}

void TestLayerFills::lockedOpenShapeCountedNotSelected()
{
    HV_QGraphicsScene scene;
    HV_PathItem *open = addPath(scene, openPolyline(), 2, CutLayerFill);
    HV_PathItem *other = addPath(scene, rectPath(QRectF(50, 50, 10, 10)), 4, CutLayerFill);
    other->setSelected(true);
    // Brings the selection cache up to date, so that the empty cache checked below shows that the
    // call cleared the earlier selection.
    scene.refreshSelectionNow();
    setLayer(scene, 2, CutLayerFill, true, true);

    // The result counts the open shapes, locked or not: 1 here although nothing gets selected.
    // Once the layer is unlocked the count stays 1 and the shape is selected.
    QCOMPARE(scene.selectOpenFilledShapes(), 1);
    QVERIFY(!open->isSelected());
    QVERIFY(scene.selectedItems().isEmpty());
    QVERIFY(scene.selectionCache().isEmpty());

    setLayer(scene, 2, CutLayerFill, true, false);
    QCOMPARE(scene.selectOpenFilledShapes(), 1);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{open});
}

void TestLayerFills::overlapShowsHoleOnlyWithinOneColour_data()
{
    QTest::addColumn<bool>("drawing");
    QTest::addColumn<bool>("sameLayer");
    QTest::addColumn<bool>("hole");
    QTest::newRow("paths, one layer") << false << true << true;
    QTest::newRow("paths, two layers") << false << false << false;
    QTest::newRow("drawings, one layer") << true << true << true;
    QTest::newRow("drawings, two layers") << true << false << false;
}

void TestLayerFills::overlapShowsHoleOnlyWithinOneColour()
{
    QFETCH(bool, drawing);
    QFETCH(bool, sameLayer);
    QFETCH(bool, hole);
    HV_QGraphicsScene scene;
    addFilledRect(scene, QRectF(10, 10, 40, 40), 0, CutLayerFill, drawing);
    addFilledRect(scene, QRectF(30, 30, 40, 40), sameLayer ? 0 : 1, CutLayerFill, drawing);

    // The squares cover 10 to 50 and 30 to 70, so (20, 20) lies in the first, (60, 60) in the
    // second and (40, 40) in both. On one layer the odd-even rule makes the doubly covered part a
    // hole with alpha 0; on two layers each fill is whole and the overlap stays at 255.
    const QImage image = renderTransparent(scene);
    QCOMPARE(image.pixelColor(20, 20).alpha(), 255);
    QCOMPARE(image.pixelColor(60, 60).alpha(), 255);
    QCOMPARE(image.pixelColor(40, 40).alpha(), hole ? 0 : 255);
}

void TestLayerFills::fillAlphaFollowsLayerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("alpha");
    QTest::newRow("fill") << int(CutLayerFill) << 255;
    QTest::newRow("fill and outline") << int(CutLayerFillOutline) << 90;
}

void TestLayerFills::fillAlphaFollowsLayerMode()
{
    QFETCH(int, mode);
    QFETCH(int, alpha);
    HV_QGraphicsScene scene;
    HV_PathItem *item = addPath(scene, rectPath(QRectF(10, 10, 40, 40)), 0, mode);
    const QImage image = renderTransparent(scene);
    // The flag shows that the item leaves its fill to the scene, so the sampled alpha is that of
    // the shared fill. The point (30, 30) is the centre of the square, clear of any outline.
    QVERIFY(item->fillDrawnElsewhere);
    QCOMPARE(image.pixelColor(30, 30).alpha(), alpha);
}

// A group paints its members' fills: a filled member overlapping a
// top-level shape of its colour is no part of the scene's odd-even region
// until it leaves the group.
void TestLayerFills::groupMemberLeavesCompositeToItsGroup()
{
    HV_QGraphicsScene scene;
    addPath(scene, rectPath(QRectF(10, 10, 40, 40)), 0, CutLayerFill);
    HV_PathItem *member = addPath(scene, rectPath(QRectF(30, 30, 40, 40)), 0, CutLayerFill);
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({member});

    // While grouped, the member is painted apart from the other square, so the overlap is solid.
    // After it leaves, both fall into one odd-even region and the same point turns to alpha 0. The
    // point (60, 60) lies in the member alone and shows that it is painted in both states.
    QCOMPARE(renderTransparent(scene).pixelColor(40, 40).alpha(), 255);
    QCOMPARE(renderTransparent(scene).pixelColor(60, 60).alpha(), 255);

    group->removeMembers({member});
    QCOMPARE(renderTransparent(scene).pixelColor(40, 40).alpha(), 0);
    QCOMPARE(renderTransparent(scene).pixelColor(60, 60).alpha(), 255);
}

void TestLayerFills::compositeRebuiltOnlyOnChange()
{
    HV_QGraphicsScene scene;
    HV_PathItem *item = addPath(scene, rectPath(QRectF(10, 10, 40, 40)), 0, CutLayerFill);
    renderTransparent(scene);
    // Taken as the base for the counts below, so the test does not depend on how many builds the
    // first paint needed.
    const int built = scene.layerFillRebuildCount();
    const quint64 key = scene.layerFillKey();
    QVERIFY(built >= 1);

    renderTransparent(scene);
    QCOMPARE(scene.layerFillRebuildCount(), built);
    QCOMPARE(scene.layerFillKey(), key);

    // Far less than a pixel, but the key must still change: a comparison that rounded positions
    // would keep an outdated fill.
    item->moveBy(0.001, 0);
    renderTransparent(scene);
    QCOMPARE(scene.layerFillRebuildCount(), built + 1);
    QVERIFY(scene.layerFillKey() != key);

    // A second filled object changes the composite too.
    addPath(scene, rectPath(QRectF(60, 60, 10, 10)), 0, CutLayerFill);
    // Adding the item and setting its layer are several changes, yet they cost one rebuild, made
    // at the next paint.
    renderTransparent(scene);
    QCOMPARE(scene.layerFillRebuildCount(), built + 2);
}

void TestLayerFills::fillsFollowEachRestack_data()
{
    // Each name is both the row's label and the value the test branches on. The last branch takes
    // whatever matches no other, which is \"hidden\", so a new row needs a branch of its own.
    QTest::addColumn<QString>("restack");
    for (const char *restack : {"z up", "z down", "stack before", "into a group", "out of a group", "leave and return",
                                "hidden"})
        QTest::newRow(restack) << QString::fromLatin1(restack);
}

// Two fills of two colours overlap: after each change of their stacking, a
// paint between, the next paint shows the colour of the one on top.
void TestLayerFills::fillsFollowEachRestack()
{
    QFETCH(QString, restack);
    HV_QGraphicsScene scene;
    HV_PathItem *below = addPath(scene, rectPath(QRectF(10, 10, 40, 40)), 0, CutLayerFill);
    HV_PathItem *above = addPath(scene, rectPath(QRectF(30, 30, 40, 40)), 1, CutLayerFill);
    // Painted by a view, as the canvas paints a frame: its background,
    // where the fills are, comes before Qt sorts the items for the frame.
    QGraphicsView view(&scene);
    // Without frame and scroll bars the viewport is the full 100 by 100, the size of the scene
    // rectangle, so view pixels equal scene units.
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setSceneRect(0, 0, 100, 100);
    view.resize(100, 100);
    const auto overlapColour = [&view] { return view.viewport()->grab().toImage().pixelColor(40, 40).rgb(); };
    // Grabbed twice, because the first frame draws its background before Qt sorts the items; the
    // second must give the same colour with that sorting done.
    QCOMPARE(overlapColour(), layerColor(1).rgb());
    QCOMPARE(overlapColour(), layerColor(1).rgb());

    // Made for every row, though it stays empty in most. Being added last, it stacks above both
    // squares.
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    if (restack == QLatin1String("z up")) {
        below->setZValue(1);
    } else if (restack == QLatin1String("z down")) {
        above->setZValue(-1);
    } else if (restack == QLatin1String("stack before")) {
        // Both items are top-level with equal z values, as stackBefore orders siblings and z
        // values would override it.
        above->stackBefore(below);
    } else if (restack == QLatin1String("into a group")) {
        // The group joined after both, so it stacks on top; it paints its
        // members' fills itself.
        group->addMembers({below});
    } else if (restack == QLatin1String("out of a group")) {
        // A group paints its members' fills itself.
        group->addMembers({above});
        // Paints the grouped state first, so that leaving the group is a change from something
        // already drawn.
        QCOMPARE(overlapColour(), layerColor(1).rgb());
        group->removeMembers({above});
        // Leaving the group does not by itself bring layer 0 to the top, so the lower square is
        // raised as well.
        below->setZValue(1);
    } else if (restack == QLatin1String("leave and return")) {
        // removeItem does not delete the item. Added again, it is the newest sibling and so stacks
        // on top.
        scene.removeItem(below);
        QCOMPARE(overlapColour(), layerColor(1).rgb());
        scene.addItem(below);
    } else {
        // With the upper square hidden, the colour of layer 0 shows in the overlap.
        above->setVisible(false);
    }
    QCOMPARE(overlapColour(), layerColor(0).rgb());
    QCOMPARE(overlapColour(), layerColor(0).rgb());
}

INKVANE_TEST_MAIN(TestLayerFills)
#include "tst_layerfills.moc"
