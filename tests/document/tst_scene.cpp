/*
 * Exercises HV_QGraphicsScene and the free functions around it: output order, hit testing,
 * stacking walks, cut layers, stepping through the selection and copying of plot attributes. The
 * tests build their own scene or items as locals, so no state passes from one to the next. Items
 * usually enter through addToScene, after which their cut layer can be looked up; a plain addItem
 * leaves a new item out of the layer index until rebuildLayerIndex runs. Layer settings are
 * changed by copying the record out of cutLayer(), editing the copy and handing it to
 * setCutLayer(), which then updates the items on that layer.
 */
#include "common/TestMain.h"
#include "document/DrawingTool.h"
#include "document/SceneItems.h"

#include "SceneTestItems.h"

#include <algorithm>
#include <functional>

#include <QGraphicsView>
#include <QSignalSpy>
#include <QUndoStack>

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test of its own: it fills the table for the slot without the suffix, which then runs
// once per row.
class TestScene : public QObject
{
    Q_OBJECT

private slots:
    void newSceneHasNoContent();
    void outputFollowsLayerList();
    void outputLeavesOutHiddenObjects();
    void hitTolerance_data();
    void hitTolerance();
    void outlineOnlyRectangleHitOnlyAtItsEdge();
    void filledRectangleHitInside();
    void smallestItemWins();
    void overlappingGroupMembersCancel_data();
    void overlappingGroupMembersCancel();
    void rotatedCircleBounds();
    void walksKeepStackingOrder();
    void walksKeepEqualZOrderOnceAnItemHasLeft();
    void selectNextItemCycles();
    void addCutLayersSkipsDuplicatesAndSorts();
    void rebuildLayerIndexUsesActiveLayer();
    void setCutLayerShowsItemsAgain();
    void shortGapShowsOnlyTheSquare();
    void canvasMarkersCompareRelatively();
    void copyPlotAttributesCopiesLayerAndRecord();
    void copyPlotAttributesKeepsOwnRecordWithoutSource();
    void eachSceneOwnsOneDrawingTool();
};

void TestScene::newSceneHasNoContent()
{
    // A fresh scene already holds helper items such as the break overlay, so "no content" has to
    // mean no plot objects rather than no graphics items at all.
    HV_QGraphicsScene scene;
    QVERIFY(!scene.hasContent());
    QVERIFY(scene.outputPlotObjects().isEmpty());
    QCOMPARE(scene.undoStack()->undoLimit(), 30);

    auto *a = makeRectItem(QRectF(0, 0, 10, 10));
    auto *b = makeRectItem(QRectF(20, 0, 10, 10));
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({a, b});
    QVERIFY(scene.hasContent());
    // removeItem hands ownership back to the caller, so the scene will not free the group and the
    // test deletes it at the end. The two rectangles leave the scene along with their group, which
    // is why hasContent() turns false.
    scene.removeItem(group);
    QVERIFY(!scene.hasContent());
    delete group;
}

void TestScene::outputFollowsLayerList()
{
    HV_QGraphicsScene scene;
    // The two items sit on layers 2 and 5, so the expected output order can be read straight off
    // the layer list: first {2, 5}, then {5, 2} after the move.
    auto *onTwo = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *onFive = makeRectItem(QRectF(20, 0, 10, 10), 5);
    addToScene(scene, {onTwo, onFive});
    QCOMPARE(layerOrder(scene), QList<int>({2, 5}));
    QCOMPARE(scene.outputPlotObjects(), QList<HV_PlotObject *>({onTwo, onFive}));

    QSignalSpy changed(&scene, &HV_QGraphicsScene::cutLayersChanged);
    // The arguments are positions in the layer list, not layer numbers: the entry at position 1
    // (layer 5) goes to position 0, and the output order follows without any item being touched.
    scene.moveCutLayer(1, 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(scene.outputPlotObjects(), QList<HV_PlotObject *>({onFive, onTwo}));
    // With two layers the valid positions are 0 and 1. The target 2 is out of range, so the call
    // changes nothing and emits no signal; the count stays at 1.
    scene.moveCutLayer(0, 2);
    QCOMPARE(changed.count(), 1);
}

// Goes through three ways an object can be hidden: by itself, through its group, and through its
// layer. The steps build on each other, so the expected list shrinks from two objects to one to
// none.
void TestScene::outputLeavesOutHiddenObjects()
{
    HV_QGraphicsScene scene;
    auto *plain = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *hidden = makeRectItem(QRectF(20, 0, 10, 10), 1);
    auto *member = makeRectItem(QRectF(40, 0, 10, 10), 1);
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({member});
    addToScene(scene, {plain, hidden, group});
    scene.setMembersHidden({hidden}, true);
    // The group is walked but not listed: its member appears in the output in its place.
    QCOMPARE(scene.outputPlotObjects(), QList<HV_PlotObject *>({plain, member}));

    // Hiding a parent item in Qt hides its children too, so the member drops out although nobody
    // hid it directly.
    group->setVisible(false);
    QCOMPARE(scene.outputPlotObjects(), QList<HV_PlotObject *>({plain}));

    CutLayer layer = *scene.cutLayer(1);
    layer.show = false;
    scene.setCutLayer(1, layer);
    QVERIFY(scene.outputPlotObjects().isEmpty());
}

// The tolerance is in scene units, so zooming out makes it larger. It does not grow in step with
// 1/scale without end: from scale 2 to 0.0005 is a factor of 4000, which would turn 3 into 12000,
// yet the last row expects 6000.
void TestScene::hitTolerance_data()
{
    QTest::addColumn<bool>("withView");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("no view") << false << 1.0 << 2.0;
    QTest::newRow("scale 2") << true << 2.0 << 3.0;
    QTest::newRow("scale 0.0005") << true << 0.0005 << 6000.0;
}

void TestScene::hitTolerance()
{
    QFETCH(bool, withView);
    QFETCH(double, scale);
    QFETCH(double, tolerance);
    HV_QGraphicsScene scene;
    // The view is created for every row but attached only when the row asks for it, so the "no
    // view" row tests the scene's fallback value of 2.
    QGraphicsView view;
    if (withView) {
        view.setScene(&scene);
        view.scale(scale, scale);
    }
    QCOMPARE(scene.hitTolerance(), tolerance);
}

void TestScene::outlineOnlyRectangleHitOnlyAtItsEdge()
{
    HV_QGraphicsScene scene;
    auto *rect = makeRectItem(QRectF(0, 0, 100, 100));
    addToScene(scene, {rect});
    // The value 2 goes with an item on an outline layer here; filledRectangleHitInside expects 1
    // once the layer is switched to fill.
    QCOMPARE(rect->renderFlags, 2);
    QCOMPARE(scene.itemAtPoint(QPointF(50, 50), false), nullptr);
    // No view is attached, so the tolerance is 2 scene units. Points 1.5 away from the left edge
    // hit on either side of it, a point 3 away misses, and the middle is 50 away from any edge.
    QCOMPARE(scene.itemAtPoint(QPointF(1.5, 50), false), rect);
    QCOMPARE(scene.itemAtPoint(QPointF(-1.5, 50), false), rect);
    QCOMPARE(scene.itemAtPoint(QPointF(-3, 50), false), nullptr);
}

void TestScene::filledRectangleHitInside()
{
    HV_QGraphicsScene scene;
    auto *rect = makeRectItem(QRectF(0, 0, 100, 100));
    addToScene(scene, {rect});
    // cutLayer() is dereferenced into a copy, and the change takes effect only through
    // setCutLayer(), which also brings renderFlags of the items on the layer up to date.
    CutLayer layer = *scene.cutLayer(0);
    layer.mode = CutLayerFill;
    scene.setCutLayer(0, layer);
    QCOMPARE(rect->renderFlags, 1);
    QCOMPARE(scene.itemAtPoint(QPointF(50, 50), false), rect);
    // The result tells how the probe meets the shape: 1 when it lies wholly in the filled area, 2
    // when it touches the outline. The second probe spans x 98 to 102 and so crosses the right
    // edge at 100.
    QCOMPARE(hitTestItem(rect, QRectF(48, 48, 4, 4), QTransform()), 1);
    QCOMPARE(hitTestItem(rect, QRectF(98, 48, 4, 4), QTransform()), 2);
    QVERIFY(scene.itemIntersectsSceneRect(rect, QRectF(98, 48, 4, 4)));
    QVERIFY(!scene.itemIntersectsSceneRect(rect, QRectF(200, 48, 4, 4)));
}

void TestScene::smallestItemWins()
{
    HV_QGraphicsScene scene;
    auto *small = makeRectItem(QRectF(40, 40, 20, 20));
    auto *large = makeRectItem(QRectF(0, 0, 100, 100));
    small->setZValue(-1); // below the large one: size decides, not stacking
    addToScene(scene, {small, large});
    // Both rectangles have to be filled, since the point (50, 50) is far from their outlines and
    // would hit neither of them otherwise.
    CutLayer layer = *scene.cutLayer(0);
    layer.mode = CutLayerFill;
    scene.setCutLayer(0, layer);

    QCOMPARE(scene.itemAtPoint(QPointF(50, 50), false), small);
    // Selecting the small item makes the second argument matter: with false it is still found,
    // with true the selected item is passed over and the large one behind it is returned.
    small->setSelected(true);
    QCOMPARE(scene.itemAtPoint(QPointF(50, 50), false), small);
    QCOMPARE(scene.itemAtPoint(QPointF(50, 50), true), large);
}

// Members combine by the odd-even rule: a point covered by an odd number of filled members counts
// as inside, one covered by an even number as a hole.
void TestScene::overlappingGroupMembersCancel_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("result");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("two") << 2 << 0;
    QTest::newRow("three") << 3 << 1;
}

void TestScene::overlappingGroupMembersCancel()
{
    QFETCH(int, members);
    QFETCH(int, result);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < members; ++i) {
        // Each square is shifted by 5 from the one before, so even the third covers 10 to 60. The
        // probe from 24 to 26 therefore lies inside every member, whatever their number.
        auto *item = makeRectItem(QRectF(i * 5, i * 5, 50, 50));
        // Set by hand because these items do not go through addToScene and a fill layer.
        item->renderFlags = 1;
        items.append(item);
    }
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers(items);
    QCOMPARE(hitTestItem(group, QRectF(24, 24, 2, 2), QTransform()), result);
}

void TestScene::rotatedCircleBounds()
{
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 10, 10);
    HV_PathItem item(circle);
    item.setRotation(45);
    const QRectF bounds = trueSceneBounds(&item);
    QVERIFY(qAbs(bounds.width() - 20) < 0.05);
    QVERIFY(qAbs(bounds.left() + 10) < 0.05);
    // A hidden item has empty bounds, so it adds nothing where bounds are united.
    item.setVisible(false);
    QVERIFY(trueSceneBounds(&item).isEmpty());
}

void TestScene::walksKeepStackingOrder()
{
    HV_QGraphicsScene scene;
    auto *first = makeRectItem(QRectF(0, 0, 10, 10));
    auto *second = makeRectItem(QRectF(20, 0, 10, 10));
    auto *behind = makeRectItem(QRectF(40, 0, 10, 10));
    auto *front = makeRectItem(QRectF(60, 0, 10, 10));
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({behind, front});
    behind->setZValue(-1);
    group->setZValue(5);
    addToScene(scene, {first, second, group});

    // Topmost comes first: the group has z 5, and second was added after first at the same z
    // value, so it lies above it.
    QCOMPARE(scene.topLevelItems(), QList<QGraphicsItem *>({group, second, first}));
    QList<QGraphicsItem *> walk = scene.plotObjects(Qt::DescendingOrder);
    // plotObjects() also returns the scene's own helper items, so they are filtered out before
    // comparing. The ascending walk below checks that the break overlay is indeed among them.
    walk.erase(std::remove_if(walk.begin(), walk.end(), isSceneFurniture), walk.end());
    // The member with z -1 comes after its group in the descending walk, the other member before
    // it. Members stay next to their group instead of being sorted among the top-level items.
    QCOMPARE(walk, QList<QGraphicsItem *>({front, group, behind, second, first}));
    QList<QGraphicsItem *> ascending = scene.plotObjects(Qt::AscendingOrder);
    QVERIFY(ascending.contains(scene.breakOverlay()));
}

void TestScene::walksKeepEqualZOrderOnceAnItemHasLeft()
{
    // Added from the highest address down, so that an order by address
    // is the reverse of the stacking order.
    QList<QGraphicsItem *> items;
    for (int i = 0; i < 40; ++i)
        items.append(makeRectItem(QRectF(i * 3, 0, 10, 10)));
    // std::greater gives a total order for unrelated pointers, which the built-in comparison does
    // not promise.
    std::sort(items.begin(), items.end(), std::greater<QGraphicsItem *>());
    HV_QGraphicsScene scene;
    addToScene(scene, items);
    // An item that enters and leaves again is the condition under test: the remaining 40 share z
    // value 0, so insertion order alone decides their stacking and must survive the removal.
    auto *passing = makeRectItem(QRectF(0, 50, 10, 10));
    scene.addItem(passing);
    scene.removeItem(passing);
    delete passing;

    QList<QGraphicsItem *> topmostFirst = items;
    std::reverse(topmostFirst.begin(), topmostFirst.end());
    // Qt's own painting order.
    QCOMPARE(scene.items(QRectF(-10, -10, 200, 100), Qt::IntersectsItemBoundingRect, Qt::DescendingOrder),
             topmostFirst);
    QCOMPARE(scene.topLevelItems(), topmostFirst);
    QList<QGraphicsItem *> walk = scene.plotObjects(Qt::DescendingOrder);
    walk.erase(std::remove_if(walk.begin(), walk.end(), isSceneFurniture), walk.end());
    QCOMPARE(walk, topmostFirst);
}

void TestScene::selectNextItemCycles()
{
    HV_QGraphicsScene scene;
    // An empty scene has nothing to step to, which is reported as false.
    QVERIFY(!scene.selectNextItem(true));
    auto *first = makeRectItem(QRectF(0, 0, 10, 10));
    auto *second = makeRectItem(QRectF(20, 0, 10, 10));
    auto *third = makeRectItem(QRectF(40, 0, 10, 10));
    addToScene(scene, {first, second, third});

    // With nothing selected, stepping forward starts at the first item. Stepping back from there
    // wraps round to the third.
    QVERIFY(scene.selectNextItem(true));
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>({first}));
    QVERIFY(scene.selectNextItem(false));
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>({third}));
    scene.selectItems({second});
    scene.selectItem(second, 1);
    // Starts from a selection made by other calls: from second the step goes to third, then past
    // the end to first, and back again to third. The click order is replaced each time, not added
    // to.
    QVERIFY(scene.selectNextItem(true));
    QCOMPARE(scene.clickOrder(), QList<QGraphicsItem *>({third}));
    QVERIFY(scene.selectNextItem(true));
    QCOMPARE(scene.clickOrder(), QList<QGraphicsItem *>({first}));
    QVERIFY(scene.selectNextItem(false));
    QCOMPARE(scene.clickOrder(), QList<QGraphicsItem *>({third}));

    scene.clearSelection();
    QCOMPARE(scene.selectAll(), 3);
    QCOMPARE(scene.selectionCache().size(), 3);
}

void TestScene::addCutLayersSkipsDuplicatesAndSorts()
{
    HV_QGraphicsScene scene;
    // Puts layer 3 into the scene beforehand, so the list passed below holds one layer that
    // already exists and one number that occurs twice.
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 3)});
    CutLayer seven = CutLayer::newLayer(7);
    seven.name = QStringLiteral("first");
    CutLayer sevenAgain = CutLayer::newLayer(7);
    sevenAgain.name = QStringLiteral("second");
    QSignalSpy changed(&scene, &HV_QGraphicsScene::cutLayersChanged);
    // Of the three layers only the first 7 is added. The list ends up sorted by number, and the
    // whole batch emits one signal; an empty batch emits none.
    scene.addCutLayers({seven, CutLayer::newLayer(3), sevenAgain});
    QCOMPARE(layerOrder(scene), QList<int>({3, 7}));
    QCOMPARE(scene.cutLayer(7)->name, QStringLiteral("first"));
    QCOMPARE(changed.count(), 1);
    scene.addCutLayers({});
    QCOMPARE(changed.count(), 1);
}

void TestScene::rebuildLayerIndexUsesActiveLayer()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 1)});
    scene.setActivePalette(5);
    auto *loose = makeRectItem(QRectF(20, 0, 10, 10));
    // Added behind the layer index's back: the item is in the scene but not yet listed on layer 5.
    scene.addItem(loose);
    QVERIFY(!scene.cutLayer(5) || scene.itemsOnLayer(5).isEmpty());
    // Assigns the item to the active layer, creates that layer if needed, lists the item there and
    // sets its restore transform flag.
    scene.rebuildLayerIndex();
    QCOMPARE(loose->paletteIndex, 5);
    QVERIFY(scene.cutLayer(5));
    QCOMPARE(scene.itemsOnLayer(5), QList<HV_PlotObject *>({loose}));
    QVERIFY(loose->restoreTransformSet);
}

void TestScene::setCutLayerShowsItemsAgain()
{
    HV_QGraphicsScene scene;
    auto *shown = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *ownHidden = makeRectItem(QRectF(20, 0, 10, 10), 2);
    addToScene(scene, {shown, ownHidden});
    // Hidden on its own account, separately from the layer. Showing the layer again must not undo
    // this, so the two reasons for hiding have to be kept apart.
    scene.setMembersHidden({ownHidden}, true);
    CutLayer layer = *scene.cutLayer(2);
    layer.show = false;
    scene.setCutLayer(2, layer);
    QVERIFY(!shown->isVisible());
    layer.show = true;
    // Created after the layer was hidden, so it counts only the call that shows it again. The
    // signal carries the layer number, 2.
    QSignalSpy settings(&scene, &HV_QGraphicsScene::cutLayerSettingsChanged);
    scene.setCutLayer(2, layer);
    QVERIFY(shown->isVisible());
    QVERIFY(!ownHidden->isVisible());
    QCOMPARE(settings.count(), 1);
    QCOMPARE(settings.first().first().toInt(), 2);

    scene.setMembersHidden({ownHidden}, false);
    QVERIFY(ownHidden->isVisible());
}

void TestScene::shortGapShowsOnlyTheSquare()
{
    HV_QGraphicsScene scene;
    // A gap of length 4 yields a single subpath, while one of length 40 gets a second subpath as
    // well.
    scene.showBreakMarkers({QLineF(0, 0, 4, 0)});
    QVERIFY(scene.breakOverlay()->isVisible());
    QCOMPARE(scene.breakOverlay()->path().toSubpathPolygons().size(), 1);
    scene.showBreakMarkers({QLineF(0, 0, 40, 0)});
    QCOMPARE(scene.breakOverlay()->path().toSubpathPolygons().size(), 2);
    // An empty list both hides the overlay and clears its path, so no old marker can reappear
    // later.
    scene.showBreakMarkers({});
    QVERIFY(!scene.breakOverlay()->isVisible());
    QVERIFY(scene.breakOverlay()->path().isEmpty());
    QVERIFY(!scene.hasContent());
}

void TestScene::canvasMarkersCompareRelatively()
{
    const QList<CanvasMarker> a{{QPointF(100, 0), QStringLiteral("A")}};
    // Differs from 100 by one part in 10^13, which counts as equal. The next list is off by one
    // part in 10^5 and counts as different.
    const QList<CanvasMarker> b{{QPointF(100 + 1e-11, 0), QStringLiteral("A")}};
    const QList<CanvasMarker> c{{QPointF(100.001, 0), QStringLiteral("A")}};
    QVERIFY(sameCanvasMarkers(a, b));
    QVERIFY(!sameCanvasMarkers(a, c));
    QVERIFY(!sameCanvasMarkers(a, {}));
    HV_QGraphicsScene scene;
    scene.setCanvasMarkers(a);
    scene.setCanvasMarkers(b);
    QCOMPARE(scene.canvasMarkers().first().position, QPointF(100, 0));
}

void TestScene::copyPlotAttributesCopiesLayerAndRecord()
{
    HV_PathItem source(QPainterPath(QPointF(0, 0)));
    HV_PathItem target(QPainterPath(QPointF(0, 0)));
    source.paletteIndex = 4;
    PlotProperties values = *source.plotProperties();
    values.name = QStringLiteral("Birch 3mm");
    source.setPlotProperties(values);
    PlotProperties custom = *target.plotProperties();
    custom.name = QStringLiteral("Custom");
    target.setPlotProperties(custom);

    copyPlotAttributes(&source, &target);
    QCOMPARE(target.paletteIndex, 4);
    // The records must be two objects with equal contents; sharing one would let an edit of the
    // target change the source too.
    QVERIFY(target.plotProperties() != source.plotProperties());
    QCOMPARE(target.plotProperties()->name, QStringLiteral("Birch 3mm"));
    // Copying onto itself keeps the one record it has.
    const PlotProperties *own = target.plotProperties();
    copyPlotAttributes(&target, &target);
    QCOMPARE(target.plotProperties(), own);
    // Non-plot items are left alone.
    QGraphicsRectItem plain;
    // A plain Qt item has no plot attributes, so the call does nothing whether it stands as source
    // or as target.
    copyPlotAttributes(&plain, &target);
    copyPlotAttributes(&source, &plain);
    QCOMPARE(target.paletteIndex, 4);
}

void TestScene::copyPlotAttributesKeepsOwnRecordWithoutSource()
{
    HV_PathItem source(QPainterPath(QPointF(0, 0)));
    HV_PathItem target(QPainterPath(QPointF(0, 0)));
    source.paletteIndex = 2;
    // Leaves the source with a layer but no record. Copying then transfers the layer number alone
    // and must not wipe the record the target already has.
    source.clearPlotProperties();
    PlotProperties values = *target.plotProperties();
    values.name = QStringLiteral("Kept");
    target.setPlotProperties(values);
    copyPlotAttributes(&source, &target);
    QCOMPARE(target.paletteIndex, 2);
    QVERIFY(target.plotProperties());
    QCOMPARE(target.plotProperties()->name, QStringLiteral("Kept"));
}

void TestScene::eachSceneOwnsOneDrawingTool()
{
    HV_QGraphicsScene scene;
    QVERIFY(scene.drawingTool());
    // Being a QObject child of the scene, the tool is deleted together with it.
    QCOMPARE(scene.drawingTool()->parent(), &scene);
    QCOMPARE(scene.drawingTool()->mode(), int(DrawingTool::Select));
}

INKVANE_TEST_MAIN(TestScene)
#include "tst_scene.moc"
