#include "common/TestMain.h"
#include "document/AssignCutLayerCommand.h"
#include "document/LayerObjectList.h"
#include "document/LayerPalette.h"
#include "document/SceneStacking.h"
#include "document/StackingOrderCache.h"
#include "io/FileController.h"
#include "io/ImportResult.h"
#include "SceneTestItems.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QUndoStack>

#include <functional>
#include <memory>

// Edits of a whole sheet keep, item for item, the orders a user sees: the
// click order, each layer's list of objects (objects join a layer's end each
// time they are put on it) and the stacking order.
class TestWholeSheetEdits : public QObject
{
    Q_OBJECT

private slots:
    void layerListKeepsJoiningOrder();
    void bandSelectionsKeepClickOrder();
    void layerListsFollowAssignUndoAndDelete();
    void importJoinsEachLayerAtItsEnd();
    void stackingOrderCacheFollowsRestacks();
    void longWholeSheetEditsShowTheBusyCursor_data();
    void longWholeSheetEditsShowTheBusyCursor();
};

namespace {

using LayerLists = QHash<int, QList<HV_PlotObject *>>;

LayerLists layerLists(const HV_QGraphicsScene &scene)
{
    LayerLists lists;
    for (int i = 0; i < paletteSize; ++i) {
        const QList<HV_PlotObject *> objects = scene.itemsOnLayer(i);
        if (!objects.isEmpty())
            lists.insert(i, objects);
    }
    return lists;
}

// The lists a fresh index of the scene gives: objects top first.
LayerLists indexedAfresh(const HV_QGraphicsScene &scene)
{
    LayerLists lists;
    for (QGraphicsItem *item : scene.plotObjects(Qt::DescendingOrder)) {
        HV_PlotObject *object = plotObjectOf(item);
        if (object && object->paletteIndex >= 0)
            lists[object->paletteIndex].append(object);
    }
    return lists;
}

void moveToLayerEnd(LayerLists &lists, HV_PlotObject *object, int paletteIndex)
{
    for (auto it = lists.begin(); it != lists.end();) {
        it->removeAll(object);
        it = it->isEmpty() ? lists.erase(it) : std::next(it);
    }
    lists[paletteIndex].append(object);
}

// Each object, then each of its members, depth first, to the layer's end.
LayerLists assignedInOrder(LayerLists lists, const QList<HV_PlotObject *> &objects, int paletteIndex)
{
    const std::function<void(QGraphicsItem *)> moveTree = [&](QGraphicsItem *item) {
        for (QGraphicsItem *child : item->childItems()) {
            if (HV_PlotObject *member = plotObjectOf(child)) {
                moveToLayerEnd(lists, member, paletteIndex);
                moveTree(child);
            }
        }
    };
    for (HV_PlotObject *object : objects) {
        moveToLayerEnd(lists, object, paletteIndex);
        moveTree(graphicsItemOf(object));
    }
    return lists;
}

// The scene's top-level items sorted afresh, apart from any kept order.
QList<QGraphicsItem *> stackedAfresh(const HV_QGraphicsScene &scene)
{
    QList<QGraphicsItem *> topLevel;
    for (QGraphicsItem *item : scene.items()) {
        if (!item->parentItem())
            topLevel.append(item);
    }
    sortInStackingOrder(topLevel);
    return topLevel;
}

// Four hundred rectangles on five layers; every tenth run of five is a group.
struct Sheet
{
    Sheet()
    {
        QList<QGraphicsItem *> added;
        for (int i = 0; i < 400; ++i) {
            auto *item = makeRectItem(QRectF((i % 20) * 12, (i / 20) * 12, 10, 10), i % 5);
            items.append(item);
            added.append(item);
        }
        addToScene(scene, added);
        for (int first = 0; first + 5 <= items.size(); first += 50) {
            scene.selectItems(items.mid(first, 5));
            scene.groupSelection();
        }
        scene.clearSelection();
        scene.refreshSelection();
    }

    QList<QGraphicsItem *> selectable() const
    {
        QList<QGraphicsItem *> found;
        for (QGraphicsItem *item : scene.topLevelItems()) {
            if (item->flags() & QGraphicsItem::ItemIsSelectable)
                found.append(item);
        }
        return found;
    }

    void checkStacking() const
    {
        QCOMPARE(topLevelItemsInStackingOrder(scene), stackedAfresh(scene));
    }

    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
};

} // namespace

// Random joins and departures against a plain list that is searched.
void TestWholeSheetEdits::layerListKeepsJoiningOrder()
{
    std::vector<std::unique_ptr<QGraphicsItem>> owned;
    QList<HV_PlotObject *> objects;
    for (int i = 0; i < 60; ++i) {
        if (i % 4 == 0) {
            auto *item = new RasterTestItem;
            owned.emplace_back(item);
            objects.append(item);
        } else {
            auto *item = new HV_PathItem(rectPath(QRectF(0, 0, 1, 1)));
            owned.emplace_back(item);
            objects.append(item);
        }
    }
    QRandomGenerator random(121);
    LayerObjectList list;
    QList<HV_PlotObject *> expected;
    for (int step = 0; step < 4000; ++step) {
        HV_PlotObject *object = objects.at(int(random.bounded(objects.size())));
        if (random.bounded(3) == 0) {
            QCOMPARE(list.remove(object), expected.removeAll(object) > 0);
        } else {
            expected.removeAll(object);
            expected.append(object);
            list.append(object);
        }
        QCOMPARE(list.size(), expected.size());
        QCOMPARE(list.contains(object), expected.contains(object));
        if (step % 7 == 0) {
            QCOMPARE(list.objects(), expected);
            const auto rasters = std::count_if(expected.cbegin(), expected.cend(),
                                               [](const HV_PlotObject *o) { return o->isRaster(); });
            QCOMPARE(list.rasterCount(), int(rasters));
        }
    }
    for (HV_PlotObject *object : qAsConst(expected))
        QVERIFY(list.remove(object));
    QVERIFY(list.isEmpty());
    QVERIFY(list.objects().isEmpty());
}

// Each band takes its items out of the click order and, unless it removes
// them, puts them at its end in band order.
void TestWholeSheetEdits::bandSelectionsKeepClickOrder()
{
    Sheet sheet;
    const QList<QGraphicsItem *> all = sheet.selectable();
    QVERIFY(all.size() > 300);
    using Effect = HV_QGraphicsScene::BandEffect;
    struct Band
    {
        Effect effect;
        int first;
        int count;
    };
    const QList<Band> bands = {{Effect::Replace, 0, 200},  {Effect::Add, 150, 120},   {Effect::Remove, 100, 40},
                               {Effect::Add, 0, 30},       {Effect::Replace, 300, 50}, {Effect::Add, 0, 400},
                               {Effect::Remove, 0, 10},    {Effect::Add, 5, 3}};
    QList<QGraphicsItem *> expected;
    for (const Band &band : bands) {
        QList<QGraphicsItem *> banded = all.mid(band.first, band.count);
        // A band lists an item once; the model takes its last place either way.
        if (band.effect == Effect::Add && band.count == 3)
            banded.append(banded.first());
        if (band.effect == Effect::Replace)
            expected.clear();
        for (QGraphicsItem *item : qAsConst(banded)) {
            expected.removeAll(item);
            if (band.effect != Effect::Remove)
                expected.append(item);
        }
        sheet.scene.applyBandSelection(banded, band.effect);
        QCOMPARE(sheet.scene.clickOrder(), expected);
        QCOMPARE(sheet.scene.selectionCache().size(), expected.size());
        sheet.checkStacking();
    }
}

void TestWholeSheetEdits::layerListsFollowAssignUndoAndDelete()
{
    Sheet sheet;
    HV_QGraphicsScene &scene = sheet.scene;
    sheet.checkStacking();

    // Half the sheet, groups among it, to layer 2, which some already hold.
    const QList<QGraphicsItem *> chosen = sheet.selectable().mid(40, 180);
    QList<HV_PlotObject *> objects;
    for (QGraphicsItem *item : chosen)
        objects.append(plotObjectOf(item));
    LayerLists expected = assignedInOrder(layerLists(scene), objects, 2);
    scene.undoStack()->push(new AssignCutLayerCommand(&scene, objects, 2, QStringLiteral("Assign")));
    QCOMPARE(layerLists(scene), expected);
    sheet.checkStacking();

    scene.undoStack()->undo();
    QCOMPARE(layerLists(scene), indexedAfresh(scene));
    for (int i = 0; i < sheet.items.size(); ++i)
        QCOMPARE(plotObjectOf(sheet.items.at(i))->paletteIndex, i % 5);
    sheet.checkStacking();
    expected = assignedInOrder(layerLists(scene), objects, 2);
    scene.undoStack()->redo();
    QCOMPARE(layerLists(scene), expected);

    // Deleting leaves the others where they were on their layers.
    const LayerLists beforeDelete = layerLists(scene);
    scene.selectItems(sheet.selectable().mid(0, 250));
    QSet<HV_PlotObject *> doomed;
    for (QGraphicsItem *item : scene.selectionCache()) {
        doomed.insert(plotObjectOf(item));
        for (QGraphicsItem *child : item->childItems())
            doomed.insert(plotObjectOf(child));
    }
    QCOMPARE(scene.deleteSelection(), 250);
    LayerLists remaining;
    for (auto it = beforeDelete.cbegin(); it != beforeDelete.cend(); ++it) {
        for (HV_PlotObject *object : it.value()) {
            if (!doomed.contains(object))
                remaining[it.key()].append(object);
        }
    }
    QCOMPARE(layerLists(scene), remaining);
    sheet.checkStacking();

    scene.undoStack()->undo();
    QCOMPARE(layerLists(scene), indexedAfresh(scene));
    QCOMPARE(scene.selectionCache().size(), 250);
    sheet.checkStacking();

    // The undo of an add takes its items off every layer at once.
    scene.selectItems(sheet.selectable().mid(100, 60));
    const LayerLists beforeDuplicate = layerLists(scene);
    QVERIFY(scene.duplicateSelection() > 0);
    sheet.checkStacking();
    scene.undoStack()->undo();
    QCOMPARE(layerLists(scene), beforeDuplicate);
    sheet.checkStacking();
}

// An import's members are put on their layers as they are made and again,
// in the group's order, as the import is added.
void TestWholeSheetEdits::importJoinsEachLayerAtItsEnd()
{
    Sheet sheet;
    HV_QGraphicsScene &scene = sheet.scene;
    ImportResult result;
    result.source = QStringLiteral("/tests/stars.svg");
    result.format = ImportFormat::Svg;
    for (int b = 0; b < 3; ++b) {
        ImportBlock block;
        block.groupPath = QStringList{QStringLiteral("drawing"), QStringLiteral("part %1").arg(b)};
        for (int i = 0; i < 100; ++i) {
            block.paths.append(rectPath(QRectF(i * 3, b * 30, 2, 2)));
            block.layers.append((i * 7 + b) % 6);
        }
        result.blocks.append(block);
    }
    result.planLayers();
    LayerLists expected = layerLists(scene);

    FileController controller(nullptr, nullptr);
    QVERIFY(!controller.commitImportResult(&scene, result, QPointF(5, 300), {}).isEmpty());
    QCOMPARE(scene.selectionCache().size(), 1);
    QGraphicsItem *root = scene.selectionCache().first();
    QCOMPARE(root->type(), int(HV_GroupItem::Type));

    // The group takes the layer the import gave it.
    moveToLayerEnd(expected, plotObjectOf(root), plotObjectOf(root)->paletteIndex);
    const std::function<void(QGraphicsItem *)> join = [&](QGraphicsItem *item) {
        for (QGraphicsItem *child : item->childItems()) {
            HV_PlotObject *member = plotObjectOf(child);
            moveToLayerEnd(expected, member, member->paletteIndex);
            join(child);
        }
    };
    join(root);
    QCOMPARE(layerLists(scene), expected);
    sheet.checkStacking();

    scene.undoStack()->undo();
    LayerLists withoutImport = expected;
    for (auto it = withoutImport.begin(); it != withoutImport.end();) {
        it->erase(std::remove_if(it->begin(), it->end(),
                                 [&scene](HV_PlotObject *o) { return graphicsItemOf(o)->scene() != &scene; }),
                  it->end());
        it = it->isEmpty() ? withoutImport.erase(it) : std::next(it);
    }
    QCOMPARE(layerLists(scene), withoutImport);
    sheet.checkStacking();
}

// The paint's kept order against a fresh sort after each kind of change.
void TestWholeSheetEdits::stackingOrderCacheFollowsRestacks()
{
    Sheet sheet;
    HV_QGraphicsScene &scene = sheet.scene;
    StackingOrderCache cache;
    // A paint of the scene's own puts its list of items in order.
    const auto check = [&] {
        QCOMPARE(cache.topLevelItems(scene), stackedAfresh(scene));
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        scene.render(&painter);
        painter.end();
        QCOMPARE(cache.topLevelItems(scene), stackedAfresh(scene));
    };
    check();
    check();
    QList<QGraphicsItem *> topLevel = stackedAfresh(scene);

    topLevel.at(3)->setZValue(5);
    check();
    topLevel.at(10)->stackBefore(topLevel.at(2));
    check();
    topLevel.at(20)->setZValue(-1);
    topLevel.at(21)->setFlag(QGraphicsItem::ItemStacksBehindParent);
    check();

    auto *late = makeRectItem(QRectF(0, 0, 4, 4), 1);
    scene.addItem(late);
    check();
    scene.removeItem(topLevel.at(30));
    delete topLevel.at(30);
    delete topLevel.at(31);
    check();
    scene.removeItem(late);
    check();
    delete late;
}

void TestWholeSheetEdits::longWholeSheetEditsShowTheBusyCursor_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("busy");
    const int busy = HV_QGraphicsScene::busyGroupEditMembers;
    QTest::newRow("band just below") << busy - 1 << "band" << false;
    for (const char *edit : {"band", "select all", "assign", "undo of assign", "delete", "undo of delete",
                             "duplicate", "paste", "import"})
        QTest::newRow(edit) << busy << edit << true;
}

// Every cursor shape seen while the edit tells of what it changed.
void TestWholeSheetEdits::longWholeSheetEditsShowTheBusyCursor()
{
    QFETCH(int, count);
    QFETCH(QString, edit);
    QFETCH(bool, busy);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> paths;
    QList<HV_PlotObject *> objects;
    ImportResult imported;
    ImportBlock block;
    for (int i = 0; i < count; ++i) {
        const QRectF rect((i % 200) * 3, (i / 200) * 3, 2, 2);
        if (edit == QLatin1String("import")) {
            block.paths.append(rectPath(rect));
            continue;
        }
        auto *item = makeRectItem(rect, i % 3);
        paths.append(item);
        objects.append(item);
    }
    imported.blocks.append(block);
    imported.planLayers();
    addToScene(scene, paths);
    if (edit != QLatin1String("band") && edit != QLatin1String("select all"))
        scene.selectAll();
    if (edit == QLatin1String("paste"))
        scene.copySelection();
    if (edit == QLatin1String("undo of assign"))
        scene.undoStack()->push(new AssignCutLayerCommand(&scene, objects, 4, QStringLiteral("Assign")));
    if (edit == QLatin1String("undo of delete"))
        scene.deleteSelection();

    QVector<int> shapes;
    const auto record = [&shapes] {
        const QCursor *cursor = QApplication::overrideCursor();
        shapes.append(cursor ? int(cursor->shape()) : -1);
    };
    connect(&scene, &HV_QGraphicsScene::selectionSummaryChanged, this, record);
    connect(&scene, &HV_QGraphicsScene::cutLayersChanged, this, record);
    FileController controller(nullptr, nullptr);
    if (edit == QLatin1String("band"))
        scene.applyBandSelection(paths, HV_QGraphicsScene::BandEffect::Replace);
    else if (edit == QLatin1String("select all"))
        QCOMPARE(scene.selectAll(), count);
    else if (edit == QLatin1String("assign"))
        scene.undoStack()->push(new AssignCutLayerCommand(&scene, objects, 4, QStringLiteral("Assign")));
    else if (edit == QLatin1String("delete"))
        QCOMPARE(scene.deleteSelection(), count);
    else if (edit == QLatin1String("duplicate"))
        QCOMPARE(scene.duplicateSelection(), count);
    else if (edit == QLatin1String("paste"))
        QCOMPARE(scene.pasteFromClipboard(true), count);
    else if (edit == QLatin1String("import"))
        QVERIFY(!controller.commitImportResult(&scene, imported, QPointF(), {}).isEmpty());
    else
        scene.undoStack()->undo();
    QVERIFY(!shapes.isEmpty());
    QCOMPARE(shapes, QVector<int>(shapes.size(), busy ? int(Qt::BusyCursor) : -1));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

INKVANE_TEST_MAIN(TestWholeSheetEdits)
#include "tst_wholesheetedits.moc"
