#include "common/TestMain.h"
#include "document/AssignCutLayerCommand.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/UpdateCutLayerCommand.h"
#include "SceneTestItems.h"

#include <QRandomGenerator>
#include <QUndoStack>

#include <algorithm>

// Undo gives back what was there: the order the canvas paints the objects
// in, bottom to top, the group each is in, the layer of each and the list of
// layers; Redo gives back what the edit made.
class TestUndoRestore : public QObject
{
    Q_OBJECT

private slots:
    void threeShapesComeBack_data();
    void threeShapesComeBack();
    void groupWithoutLayerKeepsNoneThroughIndexRebuilds();
    void membersOfATurnedNestedGroupComeBackInPlace_data();
    void membersOfATurnedNestedGroupComeBackInPlace();
    void assignUndoGivesBackTheLayerList_data();
    void assignUndoGivesBackTheLayerList();
    void addUndoGivesBackTheLayerList_data();
    void addUndoGivesBackTheLayerList();
    void hiddenLayerLeavesTheSelectionAtOnce_data();
    void hiddenLayerLeavesTheSelectionAtOnce();
    void wholeSheetEditsUndoneToTheStart_data();
    void wholeSheetEditsUndoneToTheStart();
};

namespace {

// What a user sees of a document, as text a failure can show: each object
// bottom to top with its layer and its group, then the layer list.
QStringList documentState(const HV_QGraphicsScene &scene, const QHash<const QGraphicsItem *, QString> &names)
{
    const auto nameOf = [&names](const QGraphicsItem *item) {
        return item ? names.value(item, QStringLiteral("item@%1").arg(quintptr(item), 0, 16)) : QStringLiteral("-");
    };
    QStringList state;
    for (QGraphicsItem *item : scene.plotObjects(Qt::AscendingOrder)) {
        if (const HV_PlotObject *object = plotObjectOf(item))
            state.append(QStringLiteral("%1 layer %2 in %3")
                             .arg(nameOf(item))
                             .arg(object->paletteIndex)
                             .arg(nameOf(item->parentItem())));
    }
    QStringList layers;
    for (const int index : layerOrder(scene))
        layers.append(QString::number(index));
    state.append(QStringLiteral("layers ") + layers.join(QLatin1Char(' ')));
    return state;
}

// Three overlapping squares A, B, C, bottom to top, on layers 1, 2 and 3.
struct ThreeShapes
{
    explicit ThreeShapes(bool grouped)
    {
        const QList<int> layers{1, 2, 3};
        QList<QGraphicsItem *> items;
        for (int i = 0; i < 3; ++i) {
            auto *item = makeRectItem(QRectF(i * 4, i * 4, 10, 10), layers[i]);
            shapes.append(item);
            items.append(item);
            names.insert(item, QString(QLatin1Char('A' + i)));
        }
        addToScene(scene, items);
        if (grouped) {
            // A and B in a group without a layer, under C.
            select({a(), b()});
            QCOMPARE(scene.groupSelection(), 2);
            group = a()->parentItem();
            names.insert(group, QStringLiteral("G"));
            group->stackBefore(c());
        }
        scene.undoStack()->clear();
        scene.clearSelection();
        scene.refreshSelection();
    }

    QGraphicsItem *a() const { return shapes[0]; }
    QGraphicsItem *b() const { return shapes[1]; }
    QGraphicsItem *c() const { return shapes[2]; }
    void select(const QList<QGraphicsItem *> &items) { QCOMPARE(scene.selectItems(items), items.size()); }
    QStringList state() const { return documentState(scene, names); }

    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> shapes;
    QGraphicsItem *group = nullptr;
    QHash<const QGraphicsItem *, QString> names;
};

QList<HV_PlotObject *> objectsOf(const QList<QGraphicsItem *> &items)
{
    QList<HV_PlotObject *> objects;
    for (QGraphicsItem *item : items)
        objects.append(plotObjectOf(item));
    return objects;
}

// A, B and C on layers 1, 3 and 2, and layer 5 listed first and empty, as
// ungrouping an imported group (which has a layer of its own) leaves it.
void addShapesBehindAnEmptyLayer(HV_QGraphicsScene &scene, QGraphicsItem *a, QGraphicsItem *b, QGraphicsItem *c)
{
    addToScene(scene, {a, b, c});
    QVERIFY(scene.selectItems({a, b}) == 2);
    QVERIFY(scene.groupSelection() == 2);
    QGraphicsItem *group = a->parentItem();
    scene.assignItemToLayer(plotObjectOf(group), 5);
    scene.moveCutLayer(scene.cutLayers().size() - 1, 0);
    QVERIFY(scene.selectItems({group}) == 1);
    QVERIFY(scene.ungroupSelection() == 2);
    QCOMPARE(layerOrder(scene), (QList<int>{5, 1, 3, 2}));
}

} // namespace

void TestUndoRestore::threeShapesComeBack_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QString>("edit");
    for (const char *edit : {"delete B", "delete A and C", "cut B", "group A and C", "group B and C",
                             "delete layer of A", "assign all to layer 5"})
        QTest::newRow(edit) << false << QString::fromLatin1(edit);
    for (const char *edit : {"ungroup", "delete G", "delete C", "delete member B", "delete layer of A",
                             "assign all to layer 5", "assign G to layer 3"})
        QTest::newRow(qPrintable(QStringLiteral("grouped, %1").arg(QLatin1String(edit))))
            << true << QString::fromLatin1(edit);
}

void TestUndoRestore::threeShapesComeBack()
{
    QFETCH(bool, grouped);
    QFETCH(QString, edit);
    ThreeShapes sheet(grouped);
    HV_QGraphicsScene &scene = sheet.scene;
    const QStringList before = sheet.state();

    if (edit == QLatin1String("delete B")) {
        sheet.select({sheet.b()});
        QCOMPARE(scene.deleteSelection(), 1);
    } else if (edit == QLatin1String("delete A and C")) {
        sheet.select({sheet.c(), sheet.a()});
        QCOMPARE(scene.deleteSelection(), 2);
    } else if (edit == QLatin1String("cut B")) {
        sheet.select({sheet.b()});
        QCOMPARE(scene.cutSelection(), 1);
    } else if (edit == QLatin1String("group A and C")) {
        sheet.select({sheet.a(), sheet.c()});
        QCOMPARE(scene.groupSelection(), 2);
    } else if (edit == QLatin1String("group B and C")) {
        sheet.select({sheet.c(), sheet.b()});
        QCOMPARE(scene.groupSelection(), 2);
    } else if (edit == QLatin1String("ungroup")) {
        sheet.select({sheet.group});
        QCOMPARE(scene.ungroupSelection(), 2);
    } else if (edit == QLatin1String("delete G")) {
        sheet.select({sheet.group});
        QCOMPARE(scene.deleteSelection(), 1);
    } else if (edit == QLatin1String("delete C")) {
        sheet.select({sheet.c()});
        QCOMPARE(scene.deleteSelection(), 1);
    } else if (edit == QLatin1String("delete member B")) {
        sheet.select({sheet.b()});
        QCOMPARE(scene.deleteSelection(), 1);
    } else if (edit == QLatin1String("delete layer of A")) {
        scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 1, QStringLiteral("Delete Layer")));
    } else if (edit == QLatin1String("assign all to layer 5")) {
        QCOMPARE(scene.selectAll(), grouped ? 2 : 3);
        scene.undoStack()->push(new AssignCutLayerCommand(&scene, objectsOf(scene.selectionCache()), 5,
                                                          QStringLiteral("Assign Layer")));
    } else if (edit == QLatin1String("assign G to layer 3")) {
        scene.undoStack()->push(
            new AssignCutLayerCommand(&scene, {plotObjectOf(sheet.group)}, 3, QStringLiteral("Assign Layer")));
    } else {
        QFAIL("unknown edit");
    }
    const QStringList after = sheet.state();
    QVERIFY(after != before);
    QCOMPARE(scene.undoStack()->count(), 1);

    for (int round = 0; round < 2; ++round) {
        scene.undoStack()->undo();
        QCOMPARE(sheet.state(), before);
        scene.undoStack()->redo();
        QCOMPARE(sheet.state(), after);
    }
}

// An undo that rebuilds the layer index, for any other edit, leaves a group
// made by grouping without a layer and makes no layer for it.
void TestUndoRestore::groupWithoutLayerKeepsNoneThroughIndexRebuilds()
{
    ThreeShapes sheet(true);
    HV_QGraphicsScene &scene = sheet.scene;
    QCOMPARE(plotObjectOf(sheet.group)->paletteIndex, -1);
    const QStringList before = sheet.state();
    QCOMPARE(layerOrder(scene), (QList<int>{1, 2, 3}));

    sheet.select({sheet.c()});
    scene.setActivePalette(7);
    QCOMPARE(scene.deleteSelection(), 1);
    scene.undoStack()->undo();
    QCOMPARE(sheet.state(), before);
    scene.rebuildLayerIndex();
    QCOMPARE(sheet.state(), before);
    QVERIFY(!scene.itemsOnLayer(7).contains(plotObjectOf(sheet.group)));
}

void TestUndoRestore::membersOfATurnedNestedGroupComeBackInPlace_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("delete layer of A") << "delete layer";
    QTest::newRow("delete member A") << "delete";
    QTest::newRow("cut member A") << "cut";
}

// G2 holds G (A and B) and C, and is turned and moved: a member of G that an
// edit takes out comes back on Undo where it was on the canvas, in G.
void TestUndoRestore::membersOfATurnedNestedGroupComeBackInPlace()
{
    QFETCH(QString, edit);
    ThreeShapes sheet(true);
    HV_QGraphicsScene &scene = sheet.scene;
    sheet.select({sheet.group, sheet.c()});
    QCOMPARE(scene.groupSelection(), 2);
    QGraphicsItem *outer = sheet.c()->parentItem();
    sheet.names.insert(outer, QStringLiteral("G2"));
    sheet.select({outer});
    scene.rotateSelection(30);
    scene.moveSelection(QPointF(7.5, -2.5));
    scene.undoStack()->clear();
    const QStringList before = sheet.state();
    const QTransform placed = sheet.a()->sceneTransform();
    const QRectF bounds = scene.itemSceneBounds(sheet.a());

    if (edit == QLatin1String("delete layer")) {
        scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 1, QStringLiteral("Delete Layer")));
    } else {
        sheet.select({sheet.a()});
        QCOMPARE(edit == QLatin1String("cut") ? scene.cutSelection() : scene.deleteSelection(), 1);
    }
    QVERIFY(!sheet.a()->scene());
    const QStringList after = sheet.state();
    for (int round = 0; round < 2; ++round) {
        scene.undoStack()->undo();
        QCOMPARE(sheet.state(), before);
        QCOMPARE(sheet.a()->parentItem(), sheet.group);
        const QTransform now = sheet.a()->sceneTransform();
        for (const QPointF &corner : {QPointF(0, 0), QPointF(10, 0), QPointF(0, 10)})
            QVERIFY2(QLineF(now.map(corner), placed.map(corner)).length() < 1e-9,
                     qPrintable(QStringLiteral("corner at %1, %2").arg(now.map(corner).x()).arg(now.map(corner).y())));
        QVERIFY(qAbs(scene.itemSceneBounds(sheet.a()).left() - bounds.left()) < 1e-9);
        scene.undoStack()->redo();
        QCOMPARE(sheet.state(), after);
    }
}

void TestUndoRestore::assignUndoGivesBackTheLayerList_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("target");
    // Ungrouping an imported group, which has a layer of its own, leaves
    // that layer listed and empty.
    QTest::newRow("an empty layer first in the list") << "empty layer" << 7;
    // The active layer is 0, and no object is on it.
    QTest::newRow("to the active layer, not listed") << "active unlisted" << 0;
}

// Undo of Assign to Layer ends with the layers listed before it, in their
// order: none of them dropped, none made.
void TestUndoRestore::assignUndoGivesBackTheLayerList()
{
    QFETCH(QString, sheet);
    QFETCH(int, target);
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *b = makeRectItem(QRectF(5, 5, 10, 10), 3);
    auto *c = makeRectItem(QRectF(20, 5, 10, 10), 2);
    if (sheet == QLatin1String("empty layer")) {
        addShapesBehindAnEmptyLayer(scene, a, b, c);
        if (QTest::currentTestFailed())
            return;
    } else {
        addToScene(scene, {a, b, c});
    }
    QCOMPARE(scene.activePalette(), 0);
    const QList<int> before = layerOrder(scene);
    scene.selectAll();
    scene.undoStack()->push(new AssignCutLayerCommand(&scene, objectsOf(scene.selectionCache()), target,
                                                      QStringLiteral("Assign Layer")));
    QCOMPARE(layerOrder(scene), QList<int>{target});
    for (int round = 0; round < 2; ++round) {
        scene.undoStack()->undo();
        QCOMPARE(layerOrder(scene), before);
        QCOMPARE(a->paletteIndex, 1);
        scene.undoStack()->redo();
        QCOMPARE(layerOrder(scene), QList<int>{target});
    }
}

void TestUndoRestore::addUndoGivesBackTheLayerList_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("duplicate") << "duplicate";
    QTest::newRow("paste") << "paste";
}

// Undo of what adds objects (Duplicate, Paste, the pieces of Break Apart)
// ends with the layers listed before it: an empty layer the sheet had stays.
void TestUndoRestore::addUndoGivesBackTheLayerList()
{
    QFETCH(QString, edit);
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *b = makeRectItem(QRectF(5, 5, 10, 10), 3);
    auto *c = makeRectItem(QRectF(20, 5, 10, 10), 2);
    addShapesBehindAnEmptyLayer(scene, a, b, c);
    if (QTest::currentTestFailed())
        return;
    const QList<int> before = layerOrder(scene);
    QCOMPARE(scene.selectItems({c}), 1);
    if (edit == QLatin1String("duplicate")) {
        QCOMPARE(scene.duplicateSelection(), 1);
    } else {
        QCOMPARE(scene.copySelection(), 1);
        scene.clearSelection();
        scene.pasteFromClipboard(false);
    }
    // The copy lands on the layer of what it copies.
    const QList<int> after = layerOrder(scene);
    QCOMPARE(after, before);
    for (int round = 0; round < 2; ++round) {
        scene.undoStack()->undo();
        QCOMPARE(layerOrder(scene), before);
        scene.undoStack()->redo();
        QCOMPARE(layerOrder(scene), after);
    }
}

void TestUndoRestore::hiddenLayerLeavesTheSelectionAtOnce_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("remaining");
    QTest::newRow("hide layer 0") << "hide" << 160;
    QTest::newRow("lock layer 0") << "lock" << 160;
    QTest::newRow("assign to a hidden layer") << "assign" << 0;
}

// Select All over 200 shapes on five layers, then a layer's eye or lock, or
// the selection moved to a hidden layer: right as the edit returns, the
// selection and the count it reported hold what is left, told once.
void TestUndoRestore::hiddenLayerLeavesTheSelectionAtOnce()
{
    QFETCH(QString, edit);
    QFETCH(int, remaining);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < 200; ++i)
        items.append(makeRectItem(QRectF((i % 20) * 6, (i / 20) * 6, 5, 5), i % 5));
    auto *hidden = makeRectItem(QRectF(200, 0, 5, 5), 8);
    addToScene(scene, items + QList<QGraphicsItem *>{hidden});
    CutLayer hiddenLayer = *scene.cutLayer(8);
    hiddenLayer.show = false;
    scene.setCutLayer(8, hiddenLayer);
    QCOMPARE(scene.selectAll(), 200);
    QCoreApplication::processEvents();

    QSignalSpy summaries(&scene, &HV_QGraphicsScene::selectionSummaryChanged);
    if (edit == QLatin1String("assign")) {
        scene.undoStack()->push(new AssignCutLayerCommand(&scene, objectsOf(scene.selectionCache()), 8,
                                                          QStringLiteral("Assign Layer")));
    } else {
        CutLayer layer = *scene.cutLayer(0);
        (edit == QLatin1String("hide") ? layer.show : layer.lock) = edit == QLatin1String("lock");
        scene.undoStack()->push(new UpdateCutLayerCommand(&scene, 0, layer, QStringLiteral("Layer"), false));
    }
    QCOMPARE(scene.selectionCache().size(), remaining);
    QCOMPARE(scene.selectedItems().size(), remaining);
    QCOMPARE(scene.clickOrder().size(), remaining);
    QCOMPARE(summaries.size(), 1);
    QCOMPARE(summaries.first().first().toInt(), remaining);
    QCoreApplication::processEvents();
    QCOMPARE(summaries.size(), 1);

    // The undo gives the objects back, unselected, in one refresh too.
    summaries.clear();
    scene.undoStack()->undo();
    QCOMPARE(scene.selectionCache().size(), remaining);
    QVERIFY(summaries.size() <= 1);
    for (QGraphicsItem *item : qAsConst(items))
        QVERIFY(item->isVisible() && (item->flags() & QGraphicsItem::ItemIsSelectable));
}

void TestUndoRestore::wholeSheetEditsUndoneToTheStart_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {130u, 7u, 2027u, 31u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// 300 shapes on five layers with eight groups, a seeded run of edits of
// whole sheets and bands, each undone in turn back to the start: every
// object's place in the paint order, its group and its layer, and the layer
// list, are those of the start, and redoing them all gives the end again.
void TestUndoRestore::wholeSheetEditsUndoneToTheStart()
{
    QFETCH(quint32, seed);
    HV_QGraphicsScene scene;
    QHash<const QGraphicsItem *, QString> names;
    QList<QGraphicsItem *> shapes;
    for (int i = 0; i < 300; ++i) {
        auto *item = makeRectItem(QRectF((i % 20) * 7, (i / 20) * 7, 9, 9), i % 5);
        shapes.append(item);
        names.insert(item, QStringLiteral("S%1").arg(i));
    }
    addToScene(scene, shapes);
    for (int g = 0; g < 8; ++g) {
        QList<QGraphicsItem *> members;
        for (int k = 0; k < 6; ++k)
            members.append(shapes[g * 37 + k * 3]);
        scene.selectItems(members);
        QCOMPARE(scene.groupSelection(), 6);
        names.insert(members.first()->parentItem(), QStringLiteral("G%1").arg(g));
    }
    scene.undoStack()->clear();
    scene.clearSelection();
    scene.refreshSelection();
    const QStringList start = documentState(scene, names);

    QRandomGenerator random(seed);
    QUndoStack &undo = *scene.undoStack();
    QStringList done;
    const auto selectable = [&scene] {
        QList<QGraphicsItem *> found;
        for (QGraphicsItem *item : scene.topLevelItems()) {
            if ((item->flags() & QGraphicsItem::ItemIsSelectable) && scene.isEffectivelyVisible(item))
                found.append(item);
        }
        return found;
    };
    for (int step = 0; step < 200 && undo.count() < HV_QGraphicsScene::undoLimit - 2; ++step) {
        const QList<QGraphicsItem *> candidates = selectable();
        if (candidates.isEmpty()) {
            // Everything went, or is hidden or locked: take the last edit back.
            undo.undo();
            done.removeLast();
            continue;
        }
        if (random.bounded(4) == 0 || candidates.size() < 4) {
            scene.selectAll();
        } else {
            const int first = int(random.bounded(candidates.size() - 2));
            scene.applyBandSelection(candidates.mid(first, 2 + int(random.bounded(candidates.size() - first - 1))),
                                     HV_QGraphicsScene::BandEffect::Replace);
        }
        const QList<HV_PlotObject *> selected = objectsOf(scene.selectionCache());
        const int before = undo.count();
        QString what;
        int op = int(random.bounded(9));
        // A sheet that has lost most of its shapes grows again instead.
        if ((op == 0 || op == 1 || op == 4) && candidates.size() < 100)
            op = 7;
        switch (op) {
        case 0:
            what = QStringLiteral("delete");
            scene.deleteSelection();
            break;
        case 1:
            what = QStringLiteral("cut");
            scene.cutSelection();
            break;
        case 2:
            what = QStringLiteral("group");
            if (scene.groupSelection() > 0)
                names.insert(scene.selectionCache().first(), QStringLiteral("new group %1").arg(undo.count()));
            break;
        case 3:
            what = QStringLiteral("ungroup");
            scene.ungroupSelection();
            break;
        case 4: {
            const QList<CutLayer *> &layers = scene.cutLayers();
            if (layers.size() > 1) {
                const int index = layers.at(int(random.bounded(layers.size())))->paletteIndex;
                what = QStringLiteral("delete layer %1").arg(index);
                undo.push(new DeleteCutLayerCommand(&scene, index, QStringLiteral("Delete Layer")));
            }
            break;
        }
        case 5:
            if (!selected.isEmpty()) {
                const int index = int(random.bounded(8));
                what = QStringLiteral("assign to %1").arg(index);
                undo.push(new AssignCutLayerCommand(&scene, selected, index, QStringLiteral("Assign Layer")));
            }
            break;
        case 6: {
            const QList<CutLayer *> &layers = scene.cutLayers();
            if (!layers.isEmpty()) {
                CutLayer layer = *layers.at(int(random.bounded(layers.size())));
                (random.bounded(2) ? layer.show : layer.lock) ^= true;
                what = QStringLiteral("layer %1 shown %2 locked %3").arg(layer.paletteIndex).arg(layer.show).arg(layer.lock);
                undo.push(new UpdateCutLayerCommand(&scene, layer.paletteIndex, layer, QStringLiteral("Layer"), false));
            }
            break;
        }
        case 7:
            what = QStringLiteral("duplicate");
            scene.duplicateSelection();
            break;
        default:
            what = QStringLiteral("copy and paste");
            if (scene.copySelection() > 0)
                scene.pasteFromClipboard(random.bounded(2) == 0);
            break;
        }
        if (undo.count() > before)
            done.append(what);
    }
    const QStringList end = documentState(scene, names);
    const QByteArray edits = done.join(QStringLiteral(", ")).toUtf8();

    while (undo.canUndo())
        undo.undo();
    QVERIFY2(documentState(scene, names) == start, edits.constData());
    QCOMPARE(documentState(scene, names), start);
    while (undo.canRedo())
        undo.redo();
    QVERIFY2(documentState(scene, names) == end, edits.constData());
}

INKVANE_TEST_MAIN(TestUndoRestore)
#include "tst_undorestore.moc"
