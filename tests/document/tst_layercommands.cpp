/*
 * Runs the commands that edit, reorder, delete and assign cut layers against a real scene and
 * checks that undo gives back what redo changed. A command is pushed onto the scene's own undo
 * stack, which runs its redo at once, so the checks after a push already see the result. Layer
 * order, layer settings, item parents and palette indices are then read back from the scene. Setup
 * calls such as setCutLayer and moveCutLayer come before the push, as they make the state that
 * undo must return to.
 */
#include "common/TestMain.h"
#include "document/AssignCutLayerCommand.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/ReorderCutLayersCommand.h"
#include "document/UpdateCutLayerCommand.h"
#include "SceneTestItems.h"

#include <QSignalSpy>
#include <QUndoStack>

namespace {

// Gives the group a paletteIndex of its own, which may differ from its members'. The delete tests
// rest on that difference: a group on 5 holds members on 2, and a group on 3 holds members that
// are all on 7.
HV_GroupItem *makeGroup(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &members, int paletteIndex)
{
    auto *group = new HV_GroupItem;
    group->setFlag(QGraphicsItem::ItemIsSelectable);
    group->paletteIndex = paletteIndex;
    scene.addItem(group);
    group->addMembers(members);
    return group;
}

// Returns a copy, so the scene keeps its old speed until a command carrying the copy is pushed.
// The layer must exist, as the pointer from cutLayer is dereferenced at once.
CutLayer editedLayer(const HV_QGraphicsScene &scene, int paletteIndex, double cutSpeed)
{
    CutLayer layer = *scene.cutLayer(paletteIndex);
    layer.outline.cutSpeed = cutSpeed;
    return layer;
}

} // namespace

// Each test builds its own scene, so no scene state passes between them. The static
// CountedPathItem::destroyed counter does outlive a test and is set to zero where it is used.
class TestLayerCommands : public QObject
{
    Q_OBJECT

private slots:
    void mergeableEditsOfOneLayerMerge();
    void updateOfMissingLayerChangesNothing();
    // QtTest calls the slot with the _data suffix first, then runs reorderUndoRedo once per row,
    // so the two names must keep matching.
    void reorderUndoRedo_data();
    void reorderUndoRedo();
    void deleteTakesOnlyMembersOnTheLayer();
    void groupOnDeletedLayerTakesMembersLayer();
    void deletingActiveLayerActivatesReplacement();
    void deleteOfMissingLayerDoesNothing();
    void deletedItemsFreedOnceByCommand();
    void assignUndoRestoresLayersAndOrder();
};

void TestLayerCommands::mergeableEditsOfOneLayerMerge()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 3), makeRectItem(QRectF(20, 0, 10, 10), 4)});
    QUndoStack *stack = scene.undoStack();
    // Empties the stack so that the counts below start at zero, whatever the setup left on it.
    stack->clear();
    const double original3 = scene.cutLayer(3)->outline.cutSpeed;
    const double original4 = scene.cutLayer(4)->outline.cutSpeed;

    const QString text = QStringLiteral("Cut Speed");
    // QUndoStack offers a new command to the one on top when both have the same id and it is not
    // -1. Speeds 11, 12 and 13 for layer 3 therefore end as one command that holds the speed from
    // before 11 and the speed 13.
    stack->push(new UpdateCutLayerCommand(&scene, 3, editedLayer(scene, 3, 11), text, true));
    stack->push(new UpdateCutLayerCommand(&scene, 3, editedLayer(scene, 3, 12), text, true));
    stack->push(new UpdateCutLayerCommand(&scene, 3, editedLayer(scene, 3, 13), text, true));
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->command(0)->id(), 1002);
    QCOMPARE(scene.cutLayer(3)->outline.cutSpeed, 13.0);

    // Same text and same merge flag, but another layer: it must become a step of its own, or
    // undoing it would take layer 3 back too.
    stack->push(new UpdateCutLayerCommand(&scene, 4, editedLayer(scene, 4, 21), text, true));
    QCOMPARE(stack->count(), 2);
    // An id of -1 turns merging off on both sides: this edit does not join the one before it, and
    // the next one cannot join this. The count so goes from 2 to 4.
    auto *fixed = new UpdateCutLayerCommand(&scene, 4, editedLayer(scene, 4, 22), text, false);
    QCOMPARE(fixed->id(), -1);
    stack->push(fixed);
    stack->push(new UpdateCutLayerCommand(&scene, 4, editedLayer(scene, 4, 23), text, true));
    QCOMPARE(stack->count(), 4);

    // The first undo takes 23 back to 22 and the second takes 22 back to 21.
    stack->undo();
    stack->undo();
    QCOMPARE(scene.cutLayer(4)->outline.cutSpeed, 21.0);
    stack->undo();
    QCOMPARE(scene.cutLayer(4)->outline.cutSpeed, original4);
    stack->undo();
    // One step takes back all three merged edits, and redo gives the last.
    QCOMPARE(scene.cutLayer(3)->outline.cutSpeed, original3);
    stack->redo();
    QCOMPARE(scene.cutLayer(3)->outline.cutSpeed, 13.0);
}

void TestLayerCommands::updateOfMissingLayerChangesNothing()
{
    HV_QGraphicsScene scene;
    auto *item = makeRectItem(QRectF(0, 0, 10, 10), 3);
    addToScene(scene, {item});
    CutLayer layer = *scene.cutLayer(3);
    layer.mode = CutLayerFill;
    // The settings come from layer 3 but are aimed at index 8, which has no layer. Neither the
    // push nor the undo may create layer 8, and layer 3 must keep its outline mode.
    scene.undoStack()->push(new UpdateCutLayerCommand(&scene, 8, layer, QStringLiteral("Mode"), false));
    QVERIFY(!scene.cutLayer(8));
    QCOMPARE(scene.cutLayer(3)->mode, int(CutLayerOutline));
    scene.undoStack()->undo();
    QVERIFY(!scene.cutLayer(8));

    // The layer's own objects take the new mode at once, and back on undo.
    scene.undoStack()->push(new UpdateCutLayerCommand(&scene, 3, layer, QStringLiteral("Mode"), false));
    // The items' renderFlags follow the layer mode: 1 for fill and 2 for outline here, and 3 for
    // fill with outline in the tests further down.
    QCOMPARE(item->renderFlags, 1);
    scene.undoStack()->undo();
    QCOMPARE(item->renderFlags, 2);
}

void TestLayerCommands::reorderUndoRedo_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("afterRedo");
    // The target is the index the layer has after the move: taking 2 out of {2, 5, 7} leaves {5,
    // 7}, and putting it in at 2 gives {5, 7, 2}.
    QTest::newRow("first to last") << 0 << 2 << QList<int>({5, 7, 2});
    QTest::newRow("last up") << 2 << 1 << QList<int>({2, 7, 5});
    // With three layers the last valid index is 2, so 3 must leave the order alone, and undo must
    // then have nothing to move back.
    QTest::newRow("out of range") << 0 << 3 << QList<int>({2, 5, 7});
    QTest::newRow("same place") << 1 << 1 << QList<int>({2, 5, 7});
}

void TestLayerCommands::reorderUndoRedo()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, afterRedo);
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 2), makeRectItem(QRectF(20, 0, 10, 10), 5),
                       makeRectItem(QRectF(40, 0, 10, 10), 7)});
    const QList<int> before = layerOrder(scene);
    QCOMPARE(before, QList<int>({2, 5, 7}));

    scene.undoStack()->push(new ReorderCutLayersCommand(&scene, from, to, QStringLiteral("Move Layer")));
    QCOMPARE(layerOrder(scene), afterRedo);
    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), before);
    scene.undoStack()->redo();
    QCOMPARE(layerOrder(scene), afterRedo);
}

void TestLayerCommands::deleteTakesOnlyMembersOnTheLayer()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *b = makeRectItem(QRectF(20, 0, 10, 10), 5);
    auto *c = makeRectItem(QRectF(40, 0, 10, 10), 2);
    auto *loose = makeRectItem(QRectF(0, 30, 10, 10), 2);
    auto *other = makeRectItem(QRectF(20, 30, 10, 10), 9);
    // The group and b are on layer 5 while a and c are on layer 2, so the deletion has to reach
    // into the group without taking the group itself.
    HV_GroupItem *group = makeGroup(scene, {a, b, c}, 5);
    addToScene(scene, {group, loose, other});
    // A name, mode and place that differ from the defaults show that undo restores the deleted
    // layer, not a fresh one with the same index.
    CutLayer two = *scene.cutLayer(2);
    two.name = QStringLiteral("Birch");
    two.mode = CutLayerFillOutline;
    scene.setCutLayer(2, two);
    scene.moveCutLayer(layerOrder(scene).indexOf(2), 2);
    const QList<int> before = layerOrder(scene);
    QCOMPARE(before.indexOf(2), 2);

    scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 2, QStringLiteral("Delete Layer")));
    QVERIFY(!scene.cutLayer(2));
    QCOMPARE(a->scene(), nullptr);
    QCOMPARE(c->scene(), nullptr);
    QCOMPARE(loose->scene(), nullptr);
    QCOMPARE(b->parentItem(), group);
    // The group stays in place even with a single member left.
    QCOMPARE(group->childItems(), QList<QGraphicsItem *>({b}));
    QCOMPARE(other->scene(), &scene);
    const QList<HV_PlotObject *> onFive = scene.itemsOnLayer(5);
    QCOMPARE(onFive.size(), 2);
    QVERIFY(onFive.contains(group) && onFive.contains(b));
    QVERIFY(scene.itemsOnLayer(2).isEmpty());

    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), before);
    QCOMPARE(scene.cutLayer(2)->name, QStringLiteral("Birch"));
    QCOMPARE(scene.cutLayer(2)->mode, int(CutLayerFillOutline));
    QCOMPARE(a->parentItem(), group);
    QCOMPARE(c->parentItem(), group);
    QCOMPARE(loose->scene(), &scene);
    QCOMPARE(loose->parentItem(), nullptr);
    QCOMPARE(group->childItems().size(), 3);
    // Members come back as parts of the group, so they must not be selectable on their own.
    QVERIFY(!(a->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(scene.itemsOnLayer(2).size(), 3);
    QCOMPARE(a->renderFlags, 3);

    scene.undoStack()->redo();
    QVERIFY(!scene.cutLayer(2));
    QCOMPARE(group->childItems(), QList<QGraphicsItem *>({b}));
}

void TestLayerCommands::groupOnDeletedLayerTakesMembersLayer()
{
    HV_QGraphicsScene scene;
    auto *first = makeRectItem(QRectF(0, 0, 10, 10), 7);
    auto *second = makeRectItem(QRectF(20, 0, 10, 10), 7);
    HV_GroupItem *group = makeGroup(scene, {first, second}, 3);
    addToScene(scene, {group});
    QCOMPARE(group->paletteIndex, 3);
    QCOMPARE(layerOrder(scene), QList<int>({3, 7}));

    // No member is on layer 3, only the group itself. Deleting the layer must keep the group and
    // move it to 7, the layer its members share.
    scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 3, QStringLiteral("Delete Layer")));
    QCOMPARE(group->scene(), &scene);
    QCOMPARE(group->childItems().size(), 2);
    QCOMPARE(group->paletteIndex, 7);
    QCOMPARE(layerOrder(scene), QList<int>({7}));
    QVERIFY(scene.itemsOnLayer(7).contains(group));

    scene.undoStack()->undo();
    QCOMPARE(group->paletteIndex, 3);
    QCOMPARE(scene.itemsOnLayer(3), QList<HV_PlotObject *>({group}));
    QCOMPARE(layerOrder(scene), QList<int>({3, 7}));
    QCOMPARE(first->paletteIndex, 7);
}

void TestLayerCommands::deletingActiveLayerActivatesReplacement()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 2), makeRectItem(QRectF(20, 0, 10, 10), 5),
                       makeRectItem(QRectF(40, 0, 10, 10), 7)});
    // Puts layer 2 in the middle, so the replacement can be told apart: the layer before it, 5, is
    // expected, not 7 after it.
    scene.moveCutLayer(1, 0); // job order 5, 2, 7
    scene.setActivePalette(2);
    // Made after setActivePalette, so the spy records just the changes that the command causes.
    QSignalSpy active(&scene, &HV_QGraphicsScene::activeCutPaletteChanged);

    scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 2, QStringLiteral("Delete Layer")));
    QCOMPARE(scene.activePalette(), 5);
    QCOMPARE(layerOrder(scene), QList<int>({5, 7}));
    QCOMPARE(active.last().first().toInt(), 5);

    scene.undoStack()->undo();
    QCOMPARE(scene.activePalette(), 2);
    QCOMPARE(layerOrder(scene), QList<int>({5, 2, 7}));
    QCOMPARE(scene.itemsOnLayer(2).size(), 1);
}

void TestLayerCommands::deleteOfMissingLayerDoesNothing()
{
    HV_QGraphicsScene scene;
    auto *item = makeRectItem(QRectF(0, 0, 10, 10), 2);
    addToScene(scene, {item});
    // Listens from after the setup on, so a count of zero means that neither the push nor the undo
    // announced a layer change.
    QSignalSpy layers(&scene, &HV_QGraphicsScene::cutLayersChanged);
    scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 9, QStringLiteral("Delete Layer")));
    scene.undoStack()->undo();
    QCOMPARE(layers.count(), 0);
    QCOMPARE(layerOrder(scene), QList<int>({2}));
    QCOMPARE(item->scene(), &scene);
}

void TestLayerCommands::deletedItemsFreedOnceByCommand()
{
    CountedPathItem::destroyed = 0;
    {
        HV_QGraphicsScene scene;
        auto *member = makeRectItem<CountedPathItem>(QRectF(0, 0, 10, 10), 2);
        auto *kept = makeRectItem<CountedPathItem>(QRectF(20, 0, 10, 10), 4);
        HV_GroupItem *group = makeGroup(scene, {member, kept}, 4);
        auto *loose = makeRectItem<CountedPathItem>(QRectF(0, 30, 10, 10), 2);
        addToScene(scene, {group, loose});
        scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 2, QStringLiteral("Delete Layer")));
        // The two items on layer 2, member and loose, have left the scene but must live on, since
        // undo may need them. Clearing the stack destroys the command and, with it, those two.
        QCOMPARE(CountedPathItem::destroyed, 0);
        scene.undoStack()->clear();
        QCOMPARE(CountedPathItem::destroyed, 2);
    }
    // The scene frees the kept item as it goes, which makes three. The group is a plain
    // HV_GroupItem and is not counted.
    QCOMPARE(CountedPathItem::destroyed, 3);

    CountedPathItem::destroyed = 0;
    {
        HV_QGraphicsScene scene;
        addToScene(scene, {makeRectItem<CountedPathItem>(QRectF(0, 0, 10, 10), 2),
                           makeRectItem<CountedPathItem>(QRectF(20, 0, 10, 10), 4)});
        // After the undo the scene holds both items again, so its end must bring the count to
        // exactly two; a third would mean that an item was freed twice.
        scene.undoStack()->push(new DeleteCutLayerCommand(&scene, 2, QStringLiteral("Delete Layer")));
        scene.undoStack()->undo();
        // Given back: the scene frees it, the command does not.
    }
    QCOMPARE(CountedPathItem::destroyed, 2);
}

void TestLayerCommands::assignUndoRestoresLayersAndOrder()
{
    HV_QGraphicsScene scene;
    auto *onTwo = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *memberFive = makeRectItem(QRectF(20, 0, 10, 10), 5);
    auto *memberSeven = makeRectItem(QRectF(40, 0, 10, 10), 7);
    HV_GroupItem *group = makeGroup(scene, {memberFive, memberSeven}, 5);
    auto *target = makeRectItem(QRectF(0, 30, 10, 10), 9);
    addToScene(scene, {onTwo, group, target});
    CutLayer two = *scene.cutLayer(2);
    two.name = QStringLiteral("Walnut");
    two.mode = CutLayerFillOutline;
    two.outline.cutSpeed = 7.5;
    scene.setCutLayer(2, two);
    // Moving 2 from index 0 to 3 makes the order differ from the order of the indices, so undo
    // cannot pass by sorting.
    scene.moveCutLayer(layerOrder(scene).indexOf(2), 3); // job order 5, 7, 9, 2
    scene.setActivePalette(7);
    const QList<int> before = layerOrder(scene);
    QCOMPARE(before, QList<int>({5, 7, 9, 2}));

    // Names the group but not its members, which must follow it to 9. Layers 2, 5 and 7 lose their
    // last objects and vanish, and the active palette moves from 7 to 9.
    scene.undoStack()->push(new AssignCutLayerCommand(&scene, {onTwo, group}, 9, QStringLiteral("Assign Layer")));
    for (HV_PlotObject *object : {static_cast<HV_PlotObject *>(onTwo), static_cast<HV_PlotObject *>(group),
                                  static_cast<HV_PlotObject *>(memberFive),
                                  static_cast<HV_PlotObject *>(memberSeven)})
        QCOMPARE(object->paletteIndex, 9);
    QCOMPARE(layerOrder(scene), QList<int>({9}));
    QCOMPARE(scene.activePalette(), 9);
    QCOMPARE(onTwo->renderFlags, 2);

    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), before);
    QCOMPARE(scene.activePalette(), 7);
    // Each object returns to its own former index: the group and one member to 5, the other member
    // to 7.
    QCOMPARE(onTwo->paletteIndex, 2);
    QCOMPARE(group->paletteIndex, 5);
    QCOMPARE(memberFive->paletteIndex, 5);
    QCOMPARE(memberSeven->paletteIndex, 7);
    const CutLayer *back = scene.cutLayer(2);
    QCOMPARE(back->name, QStringLiteral("Walnut"));
    QCOMPARE(back->mode, int(CutLayerFillOutline));
    QCOMPARE(back->outline.cutSpeed, 7.5);
    // The restored layer must also reach its object again: flags 3 for fill with outline, and the
    // speed 7.5 through plotProperties.
    QCOMPARE(onTwo->renderFlags, 3);
    QCOMPARE(onTwo->plotProperties()->outline.cutSpeed, 7.5);
    QCOMPARE(scene.itemsOnLayer(2), QList<HV_PlotObject *>({onTwo}));

    // A second round shows that the command still holds its saved layers and order after being
    // undone once.
    scene.undoStack()->redo();
    QCOMPARE(layerOrder(scene), QList<int>({9}));
    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), before);
}

INKVANE_TEST_MAIN(TestLayerCommands)
#include "tst_layercommands.moc"
