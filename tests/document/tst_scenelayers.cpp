/*
 * Checks how HV_QGraphicsScene keeps its cut layers in step with the objects put on them. The
 * cases build a fresh scene, add rectangles or images, change an assignment, a layer's settings or
 * the active layer, and read back the table, the items and the signal counts. Settings are edited
 * on a copy of the CutLayer behind cutLayer(), which takes effect once setCutLayer() gets it back.
 * Objects, table and active choice share one range of indexes.
 */
#include "common/TestMain.h"
#include "document/LayerPalette.h"
#include "SceneTestItems.h"

#include <QSignalSpy>
#include <QUndoStack>

class TestSceneLayers : public QObject
{
    Q_OBJECT

private slots:
    void imageInEmptySceneTurnsLayerToFill();
    void vectorJoiningImageLayer_data();
    void vectorJoiningImageLayer();
    void outOfRangeIndexGoesToLayerZero();
    void emptyLayerAdoptsModeOfOldLayer();
    void layerNameFromPlotProperties_data();
    void layerNameFromPlotProperties();
    void nextUsableLayerIndex();
    void nextUsableWithEveryLayerUsed();
    void vectorLayerForFillLayerPicksNearestFreeColour();
    void pruneKeepsRequestedAndPinnedLayers();
    void setActivePaletteOnEmptySceneKeepsChoice();
    void lastObjectLeavingResetsActiveLayer();
    void lockedLayerDeselects();
    void hiddenLayerLeavesGroupsShown();
    void fullTableFallsBackWithoutNewLayer();
};

// An image joining an empty scene lands on layer 0 and turns it to Fill, with one settings signal.
// Layer 0 was active already, so the other signal stays silent.
void TestSceneLayers::imageInEmptySceneTurnsLayerToFill()
{
    HV_QGraphicsScene scene;
    QSignalSpy settings(&scene, &HV_QGraphicsScene::cutLayerSettingsChanged);
    QSignalSpy active(&scene, &HV_QGraphicsScene::activeCutPaletteChanged);
    auto *image = new RasterTestItem;
    addToScene(scene, {image});
    QCOMPARE(image->paletteIndex, 0);
    QVERIFY(scene.cutLayer(0));
    QCOMPARE(scene.cutLayer(0)->mode, int(CutLayerFill));
    QCOMPARE(settings.count(), 1);
    QCOMPARE(settings.first().first().toInt(), 0);
    QCOMPARE(scene.activePalette(), 0);
    QCOMPARE(active.count(), 0);
    QVERIFY(scene.layerHoldsOnlyImages(0));
    QVERIFY(!scene.isLayerUsable(0));
    QCOMPARE(scene.undoStack()->count(), 1);
}

void TestSceneLayers::vectorJoiningImageLayer_data()
{
    QTest::addColumn<int>("fromMode"); // 0: no layer
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("no layer") << 0 << int(CutLayerOutline);
    QTest::newRow("from Outline") << int(CutLayerOutline) << int(CutLayerOutline);
    QTest::newRow("from Fill") << int(CutLayerFill) << int(CutLayerFill);
    // The image layer gives up Fill when the newcomer had no layer or came from Outline. Coming
    // from Fill+Outline it does not widen the mode, so Fill stays.
    QTest::newRow("from Fill+Outline") << int(CutLayerFillOutline) << int(CutLayerFill);
}

void TestSceneLayers::vectorJoiningImageLayer()
{
    QFETCH(int, fromMode);
    QFETCH(int, expectedMode);
    HV_QGraphicsScene scene;
    addToScene(scene, {new RasterTestItem});
    QCOMPARE(scene.cutLayer(0)->mode, int(CutLayerFill));

    auto *path = makeRectItem(QRectF(0, 0, 10, 10), fromMode ? 4 : -1);
    scene.addItem(path);
    if (fromMode) {
        scene.assignItemToLayer(path, 4);
        CutLayer layer = *scene.cutLayer(4);
        layer.mode = fromMode;
        scene.setCutLayer(4, layer);
    }
    // The spy starts after layer 4 is set up, so it counts just the assignment's signals. Layer 0
    // is already Fill, hence one signal if it must turn to Outline and none otherwise.
    QSignalSpy settings(&scene, &HV_QGraphicsScene::cutLayerSettingsChanged);
    scene.assignItemToLayer(path, 0);
    QCOMPARE(scene.cutLayer(0)->mode, expectedMode);
    QCOMPARE(settings.count(), expectedMode == CutLayerOutline ? 1 : 0);
    // The flags follow the resulting mode: 1 for Fill, 2 for Outline and 3 for both.
    QCOMPARE(path->renderFlags, expectedMode == CutLayerOutline ? 2 : 1);
}

// An object sent to an index past the table falls back to layer 0, while an active choice out of
// range is ignored without a signal.
void TestSceneLayers::outOfRangeIndexGoesToLayerZero()
{
    HV_QGraphicsScene scene;
    auto *path = makeRectItem(QRectF(0, 0, 10, 10));
    scene.addItem(path);
    scene.assignItemToLayer(path, 35);
    QCOMPARE(path->paletteIndex, 0);
    QCOMPARE(scene.itemsOnLayer(0), QList<HV_PlotObject *>({path}));
    QSignalSpy active(&scene, &HV_QGraphicsScene::activeCutPaletteChanged);
    scene.setActivePalette(30);
    scene.setActivePalette(-1);
    QCOMPARE(active.count(), 0);
    QCOMPARE(scene.activePalette(), 0);
}

// A layer without objects takes over the mode of the layer an object comes from; one already in
// use, like 6, keeps its own.
void TestSceneLayers::emptyLayerAdoptsModeOfOldLayer()
{
    HV_QGraphicsScene scene;
    auto *moving = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *staying = makeRectItem(QRectF(20, 0, 10, 10), 6);
    addToScene(scene, {moving, staying});
    CutLayer layer = *scene.cutLayer(1);
    layer.mode = CutLayerFillOutline;
    scene.setCutLayer(1, layer);
    scene.ensureCutLayer(5, nullptr, nullptr);
    QCOMPARE(scene.cutLayer(5)->mode, int(CutLayerOutline));

    scene.assignItemToLayer(moving, 5);
    QCOMPARE(scene.cutLayer(5)->mode, int(CutLayerFillOutline));
    QCOMPARE(moving->renderFlags, 3);

    scene.assignItemToLayer(moving, 6);
    QCOMPARE(scene.cutLayer(6)->mode, int(CutLayerOutline));
}

void TestSceneLayers::layerNameFromPlotProperties_data()
{
    QTest::addColumn<QString>("propertiesName");
    QTest::addColumn<QString>("layerName");
    QTest::newRow("Custom") << "Custom" << "";
    QTest::newRow("Default") << "Default" << "";
    QTest::newRow("named") << "Birch 3 mm" << "Birch 3 mm";
}

void TestSceneLayers::layerNameFromPlotProperties()
{
    QFETCH(QString, propertiesName);
    QFETCH(QString, layerName);
    HV_QGraphicsScene scene;
    auto *path = makeRectItem(QRectF(0, 0, 10, 10), 3);
    PlotProperties properties = *path->plotProperties();
    properties.name = propertiesName;
    // The speed shows that the settings reach the layer even when the name is dropped. They have
    // to be in place before addToScene, where layer 3 takes them over.
    properties.outline.cutSpeed = 42;
    path->setPlotProperties(properties);
    addToScene(scene, {path});
    QCOMPARE(scene.cutLayer(3)->name, layerName);
    QCOMPARE(scene.cutLayer(3)->outline.cutSpeed, 42.0);
    QCOMPARE(path->plotProperties()->name, propertiesName);
}

// The search tries the given index first, so 29 is returned although it is occupied. From the
// hidden 28 it passes over 29, wraps round the end of the table and settles on 0, which is free.
void TestSceneLayers::nextUsableLayerIndex()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 28), makeRectItem(QRectF(20, 0, 10, 10), 29)});
    CutLayer hidden = *scene.cutLayer(28);
    hidden.show = false;
    scene.setCutLayer(28, hidden);
    QVERIFY(!scene.isLayerUsable(28));
    QCOMPARE(scene.nextUsableLayerIndex(28), 0);
    QCOMPARE(scene.nextUsableLayerIndex(29), 29);
}

// With no index free, the search settles for an occupied but usable layer: 0, 1 and 2 hold images
// alone, so from 0 it arrives at 3. New images can share layer 0 without a new one.
void TestSceneLayers::nextUsableWithEveryLayerUsed()
{
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < paletteSize; ++i) {
        if (i == 0 || i == 1 || i == 2)
            items.append(new RasterTestItem);
        else
            items.append(makeRectItem(QRectF(i * 20, 0, 10, 10), i));
        plotObjectOf(items.last())->paletteIndex = i;
    }
    addToScene(scene, items);
    QCOMPARE(scene.cutLayers().size(), paletteSize);
    QCOMPARE(scene.nextUsableLayerIndex(0), 3);
    QCOMPARE(scene.imageLayerForNewImages(), 0);
    QCOMPARE(scene.cutLayers().size(), paletteSize);
}

// Asked about a Fill layer, vectorLayerFor creates an Outline layer on the free index with the
// nearest colour. The loop finds that index independently, by squared distance in red, green and
// blue.
void TestSceneLayers::vectorLayerForFillLayerPicksNearestFreeColour()
{
    HV_QGraphicsScene scene;
    auto *path = makeRectItem(QRectF(0, 0, 10, 10), 1);
    addToScene(scene, {path});
    CutLayer fill = *scene.cutLayer(1);
    fill.mode = CutLayerFill;
    scene.setCutLayer(1, fill);

    const QColor colour = layerColor(1);
    int expected = -1;
    int best = 0;
    for (int i = 0; i < paletteSize; ++i) {
        if (i == 1)
            continue;
        const QColor c = layerColor(i);
        const int d = (c.red() - colour.red()) * (c.red() - colour.red())
            + (c.green() - colour.green()) * (c.green() - colour.green())
            + (c.blue() - colour.blue()) * (c.blue() - colour.blue());
        // The check for a negative index lets the first candidate in, since no squared distance is
        // below the initial 0. The strict comparison gives a tie to the lower index.
        if (expected < 0 || d < best) {
            expected = i;
            best = d;
        }
    }
    const int chosen = scene.vectorLayerFor(1);
    QCOMPARE(chosen, expected);
    QVERIFY(scene.cutLayer(chosen));
    QCOMPARE(scene.cutLayer(chosen)->mode, int(CutLayerOutline));
    QCOMPARE(scene.vectorLayerFor(40), scene.activePalette());
}

void TestSceneLayers::pruneKeepsRequestedAndPinnedLayers()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 1)});
    CutLayer fill = CutLayer::newLayer(4);
    fill.mode = CutLayerFill;
    scene.ensureCutLayer(4, nullptr, &fill);
    scene.ensureCutLayer(9, nullptr, nullptr);
    QCOMPARE(scene.cutLayer(4)->mode, int(CutLayerFill));

    // The first argument names an empty layer to keep. Layer 4 survives while 9 goes, but it loses
    // its Fill and returns to Outline.
    scene.pruneEmptyCutLayers(4, false);
    QCOMPARE(layerOrder(scene), QList<int>({1, 4}));
    QCOMPARE(scene.cutLayer(4)->mode, int(CutLayerOutline));

    scene.setActivePalette(7);
    scene.ensureCutLayer(7, nullptr, nullptr);
    // -1 requests no layer, so 4 goes now. The true flag spares the active layer 7 although it is
    // empty; the call with false removes it.
    scene.pruneEmptyCutLayers(-1, true);
    QCOMPARE(layerOrder(scene), QList<int>({1, 7}));
    scene.pruneEmptyCutLayers(-1, false);
    QCOMPARE(layerOrder(scene), QList<int>({1}));
}

// Choosing a layer in a scene without objects drops the empty layer 2 and pins 6, which has no
// table entry yet. The next object without an index goes to 6, with no second signal.
void TestSceneLayers::setActivePaletteOnEmptySceneKeepsChoice()
{
    HV_QGraphicsScene scene;
    scene.ensureCutLayer(2, nullptr, nullptr);
    QSignalSpy active(&scene, &HV_QGraphicsScene::activeCutPaletteChanged);
    scene.setActivePalette(6);
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.first().first().toInt(), 6);
    QCOMPARE(scene.activePalette(), 6);
    QVERIFY(scene.isActivePinned());
    QVERIFY(scene.cutLayers().isEmpty());

    auto *path = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(scene, {path});
    QCOMPARE(path->paletteIndex, 6);
    QCOMPARE(active.count(), 1);
}

void TestSceneLayers::lastObjectLeavingResetsActiveLayer()
{
    HV_QGraphicsScene scene;
    auto *path = makeRectItem(QRectF(0, 0, 10, 10), 3);
    addToScene(scene, {path});
    scene.setActivePalette(3);
    QSignalSpy active(&scene, &HV_QGraphicsScene::activeCutPaletteChanged);
    // Removal leaves the item to the caller, hence the delete at the end. Pruning then empties the
    // table, and the active layer goes from 3 to 0 with a single signal.
    scene.removePlotItem(path);
    scene.pruneEmptyCutLayers(-1, false);
    QVERIFY(scene.cutLayers().isEmpty());
    QCOMPARE(scene.activePalette(), 0);
    QCOMPARE(active.count(), 1);
    delete path;
}

// Locking a layer deselects its objects and takes away their selectable flag. Unlocking gives the
// flag back to the free-standing rectangle but not to the group member.
void TestSceneLayers::lockedLayerDeselects()
{
    HV_QGraphicsScene scene;
    auto *top = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *member = makeRectItem(QRectF(20, 0, 10, 10), 2);
    auto *group = new HV_GroupItem;
    group->setFlag(QGraphicsItem::ItemIsSelectable);
    scene.addItem(group);
    group->addMembers({member});
    addToScene(scene, {top, group});
    top->setSelected(true);
    CutLayer layer = *scene.cutLayer(2);
    layer.lock = true;
    scene.setCutLayer(2, layer);
    QVERIFY(!top->isSelected());
    QVERIFY(!(top->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(scene.selectItems({member}), 0);

    layer.lock = false;
    scene.setCutLayer(2, layer);
    QVERIFY(top->flags() & QGraphicsItem::ItemIsSelectable);
    QVERIFY(!(member->flags() & QGraphicsItem::ItemIsSelectable));
}

// A group stays visible even when its own index points to the hidden layer. In Qt a hidden parent
// hides its children too, including those on layers that are shown.
void TestSceneLayers::hiddenLayerLeavesGroupsShown()
{
    HV_QGraphicsScene scene;
    auto *plain = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *member = makeRectItem(QRectF(20, 0, 10, 10), 2);
    auto *group = new HV_GroupItem;
    group->paletteIndex = 2;
    scene.addItem(group);
    group->addMembers({member});
    addToScene(scene, {plain, group});
    CutLayer layer = *scene.cutLayer(2);
    layer.show = false;
    scene.setCutLayer(2, layer);
    QVERIFY(!plain->isVisible());
    QVERIFY(group->isVisible());
    QVERIFY(!member->isVisible());

    // setMembersHidden works apart from the layer's show flag: showing layer 2 again brings back
    // the plain rectangle, while the group and its member wait for the second call.
    scene.setMembersHidden({group}, true);
    layer.show = true;
    scene.setCutLayer(2, layer);
    QVERIFY(plain->isVisible());
    QVERIFY(!group->isVisible());
    QVERIFY(!member->isVisible());
    scene.setMembersHidden({group}, false);
    QVERIFY(member->isVisible());
}

// With no index free, vectorLayerFor hands back the Fill layer it was asked about, while
// outlineLayerForNewPaths finds the existing Outline layer 1. Neither adds a layer.
void TestSceneLayers::fullTableFallsBackWithoutNewLayer()
{
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < paletteSize; ++i)
        items.append(makeRectItem(QRectF(i * 20, 0, 10, 10), i));
    addToScene(scene, items);
    CutLayer fill = *scene.cutLayer(0);
    fill.mode = CutLayerFill;
    scene.setCutLayer(0, fill);
    scene.setActivePalette(0);
    QCOMPARE(scene.vectorLayerFor(0), 0);
    QCOMPARE(scene.outlineLayerForNewPaths(), 1);
    QCOMPARE(scene.cutLayers().size(), paletteSize);
}

INKVANE_TEST_MAIN(TestSceneLayers)
#include "tst_scenelayers.moc"
