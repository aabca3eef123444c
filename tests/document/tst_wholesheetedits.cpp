#include "common/TestMain.h"
#include "document/AssignCutLayerCommand.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/LayerObjectList.h"
#include "document/LayerPalette.h"
#include "document/SceneStacking.h"
#include "document/StackingOrderCache.h"
#include "io/FileController.h"
#include "io/ImportResult.h"
#include "SceneTestItems.h"

#include <QGraphicsPathItem>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QUndoStack>

#include <functional>
#include <random>
#include <memory>

// Edits of a whole sheet keep, item for item, the orders a user sees: the
// click order, each layer's list of objects (objects join a layer's end each
// time they are put on it) and the stacking order.
class TestWholeSheetEdits : public QObject
{
    Q_OBJECT

private slots:
    void layerListKeepsJoiningOrder();
    void layerListTakesReturnersBackToTheirPlaces();
    void objectsMoveBetweenLayerLists();
    void bandSelectionsKeepClickOrder();
    void layerListsFollowAssignUndoAndDelete();
    void importJoinsEachLayerAtItsEnd();
    void stackingOrderCacheFollowsRestacks();
    void undoOfUngroupListsTheGroupAgain();
    void undoGivesBackJobAndJoiningOrders_data();
    void undoGivesBackJobAndJoiningOrders();
    void randomEditsKeepLayerListsAndStacking_data();
    void randomEditsKeepLayerListsAndStacking();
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

// Four hundred rectangles (or `count`) on five layers; every tenth run of
// five is a group.
struct Sheet
{
    explicit Sheet(int count = 400)
    {
        QList<QGraphicsItem *> added;
        for (int i = 0; i < count; ++i) {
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

// The document's items as Qt's sorted query finds them, top first, without
// the selection frame that comes with a selection.
QList<QGraphicsItem *> sortedContent(const HV_QGraphicsScene &scene)
{
    QList<QGraphicsItem *> found =
        scene.items(scene.sceneRect(), Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    found.erase(std::remove_if(found.begin(), found.end(), [](QGraphicsItem *item) { return !plotObjectOf(item); }),
                found.end());
    return found;
}

// Names for a sheet's items that a sheet built the same way shares: an
// item's place in the sheet's list, a group's first member's, or, for the
// selection frame and overlays, its type.
QString nameIn(const Sheet &sheet, const QGraphicsItem *item)
{
    const auto named = [&sheet](const QGraphicsItem *of) {
        const int place = sheet.items.indexOf(const_cast<QGraphicsItem *>(of));
        return place >= 0 ? QString::number(place) : QString();
    };
    if (const QString name = named(item); !name.isEmpty())
        return name;
    for (const QGraphicsItem *child : item->childItems()) {
        if (const QString name = named(child); !name.isEmpty())
            return QStringLiteral("g") + name;
    }
    return QStringLiteral("t%1").arg(item->type());
}

QStringList namesIn(const Sheet &sheet, const QList<QGraphicsItem *> &items)
{
    QStringList names;
    for (const QGraphicsItem *item : items)
        names.append(nameIn(sheet, item));
    return names;
}

// The order in which the scene's top-level items, and each group's
// members, joined their parent, as Qt's public stacking shows it once every
// item stands at one z value and shows: Qt takes the last of its items away
// without a search, so this order tells what a whole-sheet removal costs.
// Each group's members follow it in brackets. The scene's items are
// changed for it; it is taken last.
QStringList joiningOrder(Sheet &sheet)
{
    HV_QGraphicsScene &scene = sheet.scene;
    const auto nameOf = [&sheet](const QGraphicsItem *item) { return nameIn(sheet, item); };
    scene.selectAll();
    int topLevelCount = 0;
    for (QGraphicsItem *item : scene.items()) {
        item->setZValue(0);
        item->setVisible(true);
        if (auto *path = qgraphicsitem_cast<QGraphicsPathItem *>(item); path && path->path().isEmpty())
            path->setPath(rectPath(QRectF(0, 0, 1, 1)));
        topLevelCount += item->parentItem() ? 0 : 1;
    }
    QStringList order;
    for (QGraphicsItem *item :
         scene.items(scene.sceneRect(), Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
        if (item->parentItem())
            continue;
        QString entry = nameOf(item);
        if (item->type() == HV_GroupItem::Type) {
            QStringList members;
            for (const QGraphicsItem *member : item->childItems())
                members.append(nameOf(member));
            entry += QStringLiteral("[%1]").arg(members.join(QLatin1Char(' ')));
        }
        order.append(entry);
    }
    // Every top-level item was seen, the selection frame and overlays too.
    if (order.size() != topLevelCount)
        order.append(QStringLiteral("%1 of %2 seen").arg(order.size()).arg(topLevelCount));
    return order;
}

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

// Objects that join get later places than any before; those that left
// come back with the places they had, as an undo brings them: the list
// stands in order of the places, whatever the order of the returns.
void TestWholeSheetEdits::layerListTakesReturnersBackToTheirPlaces()
{
    std::vector<std::unique_ptr<QGraphicsItem>> owned;
    QList<HV_PlotObject *> objects;
    for (int i = 0; i < 80; ++i) {
        QGraphicsItem *item = i % 3 == 0 ? static_cast<QGraphicsItem *>(new RasterTestItem)
                                         : new HV_PathItem(rectPath(QRectF(0, 0, 1, 1)));
        owned.emplace_back(item);
        objects.append(plotObjectOf(item));
    }
    QRandomGenerator random(138);
    quint64 joins = 0;
    LayerObjectList list;
    QSet<HV_PlotObject *> listed;
    for (int step = 0; step < 5000; ++step) {
        HV_PlotObject *object = objects.at(int(random.bounded(objects.size())));
        const int what = int(random.bounded(4));
        if (what == 0) {
            QCOMPARE(list.remove(object), listed.remove(object));
        } else {
            // A join anew, or a return with the place kept.
            if (what == 1 || object->layerPlace == 0)
                object->layerPlace = ++joins;
            list.append(object);
            listed.insert(object);
        }
        QCOMPARE(list.size(), listed.size());
        if (step % 5 == 0) {
            QList<HV_PlotObject *> expected(listed.cbegin(), listed.cend());
            std::sort(expected.begin(), expected.end(),
                      [](const HV_PlotObject *a, const HV_PlotObject *b) { return a->layerPlace < b->layerPlace; });
            QCOMPARE(list.objects(), expected);
            const auto rasters = std::count_if(expected.cbegin(), expected.cend(),
                                               [](const HV_PlotObject *o) { return o->isRaster(); });
            QCOMPARE(list.rasterCount(), int(rasters));
        }
    }
}

// Objects moving between the lists of several layers, and lists dropped
// whole and made again, as an index rebuilt drops them: an object keeps the
// slot of the one list it is on, and no list takes a slot an object had on
// another, or on one that was dropped, for its own.
void TestWholeSheetEdits::objectsMoveBetweenLayerLists()
{
    std::vector<std::unique_ptr<QGraphicsItem>> owned;
    QList<HV_PlotObject *> objects;
    for (int i = 0; i < 50; ++i) {
        auto *item = new HV_PathItem(rectPath(QRectF(0, 0, 1, 1)));
        owned.emplace_back(item);
        objects.append(item);
    }
    QRandomGenerator random(144);
    quint64 joins = 0;
    std::vector<std::unique_ptr<LayerObjectList>> lists;
    std::vector<QList<HV_PlotObject *>> expected(3);
    for (int i = 0; i < 3; ++i)
        lists.push_back(std::make_unique<LayerObjectList>());
    for (int step = 0; step < 6000; ++step) {
        HV_PlotObject *object = objects.at(int(random.bounded(objects.size())));
        const int to = int(random.bounded(3));
        const int what = int(random.bounded(10));
        if (what == 0) {
            // Dropped whole; its objects stay listed nowhere until they join again.
            lists[size_t(to)] = std::make_unique<LayerObjectList>();
            expected[size_t(to)].clear();
        } else if (what <= 3) {
            for (size_t i = 0; i < lists.size(); ++i)
                QCOMPARE(lists[i]->remove(object), expected[i].removeAll(object) > 0);
        } else {
            for (size_t i = 0; i < lists.size(); ++i) {
                if (lists[i]->remove(object))
                    expected[i].removeAll(object);
            }
            object->layerPlace = ++joins;
            lists[size_t(to)]->append(object);
            expected[size_t(to)].append(object);
        }
        for (size_t i = 0; i < lists.size(); ++i) {
            QCOMPARE(lists[i]->size(), expected[i].size());
            QCOMPARE(lists[i]->contains(object), expected[i].contains(object));
            if (step % 9 == 0)
                QCOMPARE(lists[i]->objects(), expected[i]);
        }
    }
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
    const LayerLists beforeAssign = layerLists(scene);
    LayerLists expected = assignedInOrder(beforeAssign, objects, 2);
    scene.undoStack()->push(new AssignCutLayerCommand(&scene, objects, 2, QStringLiteral("Assign")));
    QCOMPARE(layerLists(scene), expected);
    sheet.checkStacking();

    // The undo gives each object its old place on its old layer.
    scene.undoStack()->undo();
    QCOMPARE(layerLists(scene), beforeAssign);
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
    QCOMPARE(layerLists(scene), beforeDelete);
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

// A group that was on a layer leaves its list with Ungroup and comes back
// to it with the Undo, as it does to the scene.
void TestWholeSheetEdits::undoOfUngroupListsTheGroupAgain()
{
    Sheet sheet;
    HV_QGraphicsScene &scene = sheet.scene;
    QGraphicsItem *group = sheet.items.first()->parentItem();
    QVERIFY(group);
    scene.undoStack()->push(new AssignCutLayerCommand(&scene, {plotObjectOf(group)}, 3, QStringLiteral("Assign")));
    QVERIFY(scene.itemsOnLayer(3).contains(plotObjectOf(group)));
    scene.selectItems({group});
    QCOMPARE(scene.ungroupSelection(), 5);
    QVERIFY(!scene.itemsOnLayer(3).contains(plotObjectOf(group)));
    for (int round = 0; round < 2; ++round) {
        scene.undoStack()->undo();
        QCOMPARE(group->scene(), &scene);
        QCOMPARE(scene.itemsOnLayer(3).count(plotObjectOf(group)), 1);
        QCOMPARE(layerLists(scene).value(3).size(), indexedAfresh(scene).value(3).size());
        scene.undoStack()->redo();
        QVERIFY(!scene.itemsOnLayer(3).contains(plotObjectOf(group)));
    }
}

void TestWholeSheetEdits::undoGivesBackJobAndJoiningOrders_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    for (const QString &edit : {QStringLiteral("delete"), QStringLiteral("cut"), QStringLiteral("delete layer"),
                                QStringLiteral("assign"), QStringLiteral("ungroup")}) {
        for (const quint32 seed : {5u, 138u, 2026u})
            QTest::newRow(qPrintable(QStringLiteral("%1, seed %2").arg(edit).arg(seed))) << edit << seed << 400;
    }
    // Hundreds of top-level items leaving from all over the sheet at once,
    // as a fifth of a large sheet does: the scene first moves them to the
    // end of Qt's list, so that each leaves as its last item.
    for (const QString &edit : {QStringLiteral("delete"), QStringLiteral("cut"), QStringLiteral("delete layer")})
        QTest::newRow(qPrintable(QStringLiteral("%1 of 3000").arg(edit))) << edit << 31u << 3000;
}

// An edit of part of the sheet and its undo leave each layer's list of
// objects (the job's order), the paint order, Qt's sorted queries and the
// order in which the items joined as they were: the last as on a sheet
// built afresh, so that removing the whole sheet then costs what it costs
// there. The part is a seeded fifth of the sheet, groups among it, or a
// seeded layer, which takes one member of every group.
void TestWholeSheetEdits::undoGivesBackJobAndJoiningOrders()
{
    QFETCH(QString, edit);
    QFETCH(quint32, seed);
    QFETCH(int, count);
    Sheet sheet(count);
    HV_QGraphicsScene &scene = sheet.scene;
    // A few items above and below the rest, and one stacked out of turn.
    sheet.items.at(7)->setZValue(2);
    sheet.items.at(120)->setZValue(-1);
    sheet.items.at(311)->stackBefore(sheet.items.at(309));
    QRandomGenerator random(seed);
    QList<QGraphicsItem *> part;
    for (QGraphicsItem *item : sheet.selectable()) {
        if (random.bounded(5) == 0)
            part.append(item);
    }
    QVERIFY(!part.isEmpty());
    const int layer = int(random.bounded(5));
    const LayerLists listsBefore = layerLists(scene);
    const QList<HV_PlotObject *> jobBefore = scene.outputPlotObjects();
    const QList<QGraphicsItem *> paintBefore = scene.plotObjects(Qt::AscendingOrder);
    const QList<QGraphicsItem *> sortedBefore = sortedContent(scene);
    // A large sheet's groups filled the stack to its limit.
    scene.undoStack()->clear();
    const int stepsBefore = scene.undoStack()->index();

    if (edit == QLatin1String("delete layer")) {
        scene.undoStack()->push(new DeleteCutLayerCommand(&scene, layer, QStringLiteral("Delete Layer")));
    } else if (edit == QLatin1String("assign")) {
        QList<HV_PlotObject *> objects;
        for (QGraphicsItem *item : qAsConst(part))
            objects.append(plotObjectOf(item));
        scene.undoStack()->push(new AssignCutLayerCommand(&scene, objects, layer, QStringLiteral("Assign")));
    } else {
        QCOMPARE(scene.selectItems(part), part.size());
        if (edit == QLatin1String("delete"))
            QCOMPARE(scene.deleteSelection(), part.size());
        else if (edit == QLatin1String("cut"))
            QCOMPARE(scene.cutSelection(), part.size());
        else
            QVERIFY(scene.ungroupSelection() > 0);
    }
    QCOMPARE(scene.undoStack()->index(), stepsBefore + 1);
    QVERIFY(layerLists(scene) != listsBefore || edit == QLatin1String("ungroup"));
    if (edit != QLatin1String("ungroup")) {
        // What stays stacks as it did, and Qt holds each of those items
        // and no other.
        QList<QGraphicsItem *> stayed = paintBefore;
        stayed.erase(std::remove_if(stayed.begin(), stayed.end(),
                                    [&scene](const QGraphicsItem *item) { return item->scene() != &scene; }),
                     stayed.end());
        QCOMPARE(scene.plotObjects(Qt::AscendingOrder), stayed);
        sheet.checkStacking();
    }
    scene.undoStack()->undo();

    QCOMPARE(layerLists(scene), listsBefore);
    QCOMPARE(scene.outputPlotObjects(), jobBefore);
    QCOMPARE(scene.plotObjects(Qt::AscendingOrder), paintBefore);
    QCOMPARE(sortedContent(scene), sortedBefore);
    sheet.checkStacking();

    // The same sheet built afresh, out of turn where this one is.
    Sheet fresh(count);
    fresh.items.at(7)->setZValue(2);
    fresh.items.at(120)->setZValue(-1);
    fresh.items.at(311)->stackBefore(fresh.items.at(309));
    QCOMPARE(namesIn(sheet, scene.plotObjects(Qt::AscendingOrder)),
             namesIn(fresh, fresh.scene.plotObjects(Qt::AscendingOrder)));
    QCOMPARE(namesIn(sheet, sortedContent(scene)), namesIn(fresh, sortedContent(fresh.scene)));
    QCOMPARE(joiningOrder(sheet), joiningOrder(fresh));
}

void TestWholeSheetEdits::randomEditsKeepLayerListsAndStacking_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {121u, 7u, 2026u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Seeded runs of mixed edits, undo and redo. After each: every layer lists
// exactly the scene's objects of that layer, each once, in the order it had
// (newcomers at its end, an assigned selection in assignment order), an
// undo or redo giving back the lists the step found or left; the pictures count agrees; the click order
// is the selection, each item once; the order a paint keeps is a fresh sort.
void TestWholeSheetEdits::randomEditsKeepLayerListsAndStacking()
{
    QFETCH(quint32, seed);
    Sheet sheet;
    HV_QGraphicsScene &scene = sheet.scene;
    {
        QList<QGraphicsItem *> pictures;
        for (int i = 0; i < 30; ++i) {
            auto *picture = new RasterTestItem(QRectF(250 + (i % 6) * 12, (i / 6) * 12, 10, 10));
            picture->paletteIndex = i % 3 == 0 ? 1 : 6;
            pictures.append(picture);
        }
        addToScene(scene, pictures);
    }
    QUndoStack &undo = *scene.undoStack();
    QRandomGenerator random(seed);
    StackingOrderCache paintOrder;
    QImage canvas(48, 48, QImage::Format_ARGB32_Premultiplied);
    // The objects each assignment put on its layer, by the undo index
    // its command sits at.
    struct Assignment
    {
        const QUndoCommand *command;
        QList<HV_PlotObject *> objects;
        int layer;
    };
    QHash<int, Assignment> assignments;

    const auto randomSubset = [&random](const QList<QGraphicsItem *> &from) {
        QList<QGraphicsItem *> picked;
        if (from.isEmpty())
            return picked;
        const int first = int(random.bounded(from.size()));
        const int count = 1 + int(random.bounded(from.size() - first));
        picked = from.mid(first, count);
        if (random.bounded(3) == 0)
            std::shuffle(picked.begin(), picked.end(), std::mt19937(random.generate()));
        if (random.bounded(4) == 0)
            picked.append(picked.at(int(random.bounded(picked.size()))));
        return picked;
    };
    const auto randomTopLevel = [&]() -> QGraphicsItem * {
        const QList<QGraphicsItem *> topLevel = scene.topLevelItems();
        return topLevel.isEmpty() ? nullptr : topLevel.at(int(random.bounded(topLevel.size())));
    };

    // Each layer's lists before and after each step on the stack: its undo
    // and redo give them back.
    QHash<const QUndoCommand *, LayerLists> listsBeforeStep;
    QHash<const QUndoCommand *, LayerLists> listsAfterStep;

    for (int step = 0; step < 120; ++step) {
        const LayerLists before = layerLists(scene);
        const int indexBefore = undo.index();
        const QUndoCommand *topBefore = indexBefore > 0 ? undo.command(indexBefore - 1) : nullptr;
        QList<QGraphicsItem *> expectedClicks = scene.clickOrder();
        bool clicksModelled = false;
        LayerLists modelled;
        bool layersModelled = false;
        int op = int(random.bounded(17));
        // The sheet stays near its first size: past it, edits that add
        // give way to a Delete.
        if ((op == 7 || op == 8 || op == 13) && scene.plotObjects(Qt::AscendingOrder).size() > 900)
            op = 6;
        QString what;
        using Effect = HV_QGraphicsScene::BandEffect;
        if (op <= 2) {
            const Effect effect = op == 0 ? Effect::Replace : op == 1 ? Effect::Add : Effect::Remove;
            const QList<QGraphicsItem *> banded = randomSubset(sheet.selectable());
            what = QStringLiteral("band %1 of %2").arg(op).arg(banded.size());
            if (effect == Effect::Replace)
                expectedClicks.clear();
            for (QGraphicsItem *item : banded) {
                expectedClicks.removeAll(item);
                if (effect != Effect::Remove)
                    expectedClicks.append(item);
            }
            scene.applyBandSelection(banded, effect);
            clicksModelled = true;
        } else if (op == 3) {
            what = QStringLiteral("select all");
            scene.selectAll();
        } else if (op == 4 || op == 5) {
            QList<HV_PlotObject *> objects;
            for (QGraphicsItem *item : scene.selectionCache())
                objects.append(plotObjectOf(item));
            if (objects.isEmpty())
                continue;
            const int layer = int(random.bounded(8));
            what = QStringLiteral("assign %1 to %2").arg(objects.size()).arg(layer);
            modelled = assignedInOrder(before, objects, layer);
            layersModelled = true;
            undo.push(new AssignCutLayerCommand(&scene, objects, layer, QStringLiteral("Assign")));
            assignments.insert(undo.index() - 1, {undo.command(undo.index() - 1), objects, layer});
        } else if (op == 6) {
            what = QStringLiteral("delete");
            scene.deleteSelection();
        } else if (op == 7) {
            what = QStringLiteral("duplicate");
            scene.duplicateSelection();
        } else if (op == 8) {
            what = QStringLiteral("copy and paste");
            if (scene.copySelection() > 0)
                scene.pasteFromClipboard(random.bounded(2) == 0);
        } else if (op == 9) {
            what = QStringLiteral("group");
            scene.groupSelection();
        } else if (op == 10) {
            what = QStringLiteral("ungroup");
            scene.ungroupSelection();
        } else if (op == 11 || op == 12) {
            what = op == 11 ? QStringLiteral("undo") : QStringLiteral("redo");
            if (op == 12 && assignments.contains(undo.index()) && undo.canRedo()) {
                const Assignment assigned = assignments.value(undo.index());
                modelled = assignedInOrder(before, assigned.objects, assigned.layer);
                layersModelled = true;
            }
            op == 11 ? undo.undo() : undo.redo();
        } else if (op == 13) {
            what = QStringLiteral("import");
            ImportResult result;
            result.source = QStringLiteral("/tests/step%1.svg").arg(step);
            result.format = ImportFormat::Svg;
            ImportBlock block;
            block.groupPath = QStringList{QStringLiteral("drawing")};
            for (int i = 0; i < 12; ++i) {
                block.paths.append(rectPath(QRectF(i * 3, 300, 2, 2)));
                block.layers.append(int(random.bounded(6)));
            }
            result.blocks.append(block);
            result.planLayers();
            FileController controller(nullptr, nullptr);
            controller.commitImportResult(&scene, result, QPointF(step, 0), {});
        } else if (op == 14) {
            QGraphicsItem *item = randomTopLevel();
            if (!item)
                continue;
            const QList<QGraphicsItem *> topLevel = scene.topLevelItems();
            qreal top = 0;
            for (const QGraphicsItem *other : topLevel)
                top = std::max(top, other->zValue());
            const int how = int(random.bounded(3));
            what = QStringLiteral("z %1").arg(how);
            item->setZValue(how == 0 ? top + 1 : how == 1 ? -1 - qreal(random.bounded(2)) : 0);
        } else if (op == 15) {
            QGraphicsItem *item = randomTopLevel();
            QGraphicsItem *below = randomTopLevel();
            if (!item || !below || item == below)
                continue;
            what = QStringLiteral("stack before");
            item->stackBefore(below);
        } else {
            QList<int> used;
            for (const CutLayer *layer : scene.cutLayers())
                used.append(layer->paletteIndex);
            if (used.isEmpty())
                continue;
            const int layer = used.at(int(random.bounded(used.size())));
            what = QStringLiteral("delete layer %1").arg(layer);
            undo.push(new DeleteCutLayerCommand(&scene, layer, QStringLiteral("Delete Layer")));
        }
        // A command pushed after an undo drops the ones it replaced.
        for (auto it = assignments.begin(); it != assignments.end();)
            it = it.key() >= undo.count() || undo.command(it.key()) != it->command ? assignments.erase(it) : std::next(it);
        const QByteArray context = QStringLiteral("step %1: %2").arg(step).arg(what).toUtf8();

        // A paint between edits, as the canvas gives one.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        scene.render(&painter);
        painter.end();
        const QList<QGraphicsItem *> stacked = stackedAfresh(scene);
        QVERIFY2(paintOrder.topLevelItems(scene) == stacked, context.constData());
        QVERIFY2(topLevelItemsInStackingOrder(scene) == stacked, context.constData());

        const LayerLists after = layerLists(scene);
        LayerLists sets;
        for (QGraphicsItem *item : scene.plotObjects(Qt::DescendingOrder)) {
            HV_PlotObject *object = plotObjectOf(item);
            if (object && object->paletteIndex >= 0)
                sets[object->paletteIndex].append(object);
        }
        QList<int> listedLayers = after.keys();
        QList<int> usedLayers = sets.keys();
        std::sort(listedLayers.begin(), listedLayers.end());
        std::sort(usedLayers.begin(), usedLayers.end());
        QVERIFY2(listedLayers == usedLayers, context.constData());
        bool orderKept = true;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const QList<HV_PlotObject *> &listed = it.value();
            const QSet<HV_PlotObject *> once(listed.cbegin(), listed.cend());
            QVERIFY2(once.size() == listed.size(), context.constData());
            const QList<HV_PlotObject *> &onLayer = sets.value(it.key());
            QVERIFY2(once == QSet<HV_PlotObject *>(onLayer.cbegin(), onLayer.cend()), context.constData());
            const bool pictures = std::all_of(listed.cbegin(), listed.cend(),
                                              [](const HV_PlotObject *o) { return o->isRaster(); });
            QVERIFY2(scene.layerHoldsOnlyImages(it.key()) == pictures, context.constData());
            // Those that stayed keep their order; those that came are last.
            const QList<HV_PlotObject *> earlier = before.value(it.key());
            const QSet<HV_PlotObject *> stayed =
                once & QSet<HV_PlotObject *>(earlier.cbegin(), earlier.cend());
            QList<HV_PlotObject *> stayedBefore;
            for (HV_PlotObject *object : earlier) {
                if (stayed.contains(object))
                    stayedBefore.append(object);
            }
            orderKept = orderKept && listed.mid(0, stayedBefore.size()) == stayedBefore;
        }
        const QUndoCommand *top = undo.index() > 0 ? undo.command(undo.index() - 1) : nullptr;
        if (op == 11 && undo.index() < indexBefore) {
            const QUndoCommand *undone = undo.command(undo.index());
            if (listsBeforeStep.contains(undone))
                QVERIFY2(after == listsBeforeStep.value(undone), context.constData());
        } else if (op == 12 && undo.index() > indexBefore) {
            if (listsAfterStep.contains(top))
                QVERIFY2(after == listsAfterStep.value(top), context.constData());
        } else if (undo.index() != indexBefore || top != topBefore) {
            listsBeforeStep.insert(top, before);
            listsAfterStep.insert(top, after);
            QVERIFY2(layersModelled || orderKept, context.constData());
        } else {
            QVERIFY2(after == before, context.constData());
        }
        if (layersModelled)
            QVERIFY2(after == modelled, context.constData());
        const QList<QGraphicsItem *> &clicks = scene.clickOrder();
        if (clicksModelled)
            QVERIFY2(clicks == expectedClicks, context.constData());
        const QList<QGraphicsItem *> &selected = scene.selectionCache();
        QVERIFY2(QSet<QGraphicsItem *>(clicks.cbegin(), clicks.cend()).size() == clicks.size(),
                 context.constData());
        QVERIFY2(QSet<QGraphicsItem *>(clicks.cbegin(), clicks.cend())
                     == QSet<QGraphicsItem *>(selected.cbegin(), selected.cend()),
                 context.constData());
    }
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
