/*
 * Runs single undo commands against a live HV_QGraphicsScene and checks what push, undo and redo
 * leave behind: positions, parents, selection, layers, paths and pixels. QUndoStack::push calls
 * redo() at once, so some tests change the item first and need that first redo to leave it
 * unchanged, while others leave the whole change to the push. Each test builds its own scene, and
 * addToScene itself puts an add on that scene's stack, so counts are taken relative to a base or
 * after a clear. Two tests work without a command: one on moveItemBy, one on the signal blocker.
 */
#include "common/TestMain.h"
#include "document/AddItemsCommand.h"
#include "document/DeleteItemsCommand.h"
#include "document/GroupItemsCommand.h"
#include "document/HV_ImageItem.h"
#include "document/ImageEditCommand.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "document/MoveItemsCommand.h"
#include "document/PathChangeCommand.h"
#include "document/SceneItems.h"
#include "document/SceneSignalBlocker.h"
#include "document/SetItemsVisibleCommand.h"
#include "document/ShowHiddenMembersCommand.h"
#include "document/TransformItemsCommand.h"
#include "geometry/VectorNetwork.h"
#include "SceneTestItems.h"

#include <QSignalSpy>
#include <QUndoStack>

// Qt Test runs each private slot as a test of its own, so no test may rely on what another left
// behind.
class TestUndoCommands : public QObject
{
    Q_OBJECT

private slots:
    void movesMerge();
    void moveItemByFollowsParentTransform();
    void transformUndoRedo();
    void undoneGroupMemberDeleteReturnsToGroup();
    void prunedLayerComesBackWithSettings();
    void deleteUndoRedoKeepsLayerOrder();
    void addUndoRedoKeepsLayerOrder();
    void limitDropsOldestCommand();
    // Qt Test pairs this with the slot of the same name without the suffix and runs that slot once
    // per row.
    void ownedItemsFreedOnce_data();
    void ownedItemsFreedOnce();
    void groupAndUngroupUndo();
    void pathChangeRestoresNetwork();
    void visibilityCommands();
    void imageEditsUndo();
    void signalBlockerRestoresState();
};

// Consecutive moves of the same items collapse into one undo step whose offset is the sum, but a
// different item list starts a new step.
void TestUndoCommands::movesMerge()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10));
    auto *b = makeRectItem(QRectF(20, 0, 10, 10));
    addToScene(scene, {a, b});
    QUndoStack *stack = scene.undoStack();
    // The add is already on the stack, so base is also the index of the first move pushed below.
    const int base = stack->count();
    const QList<QGraphicsItem *> both{a, b};
    // The items are moved before the push, so the command's first redo must not add the offset
    // again. If it did, a would end beyond (1, 2) after the two moves.
    const auto move = [&](const QList<QGraphicsItem *> &items, QPointF offset) {
        for (QGraphicsItem *item : items)
            moveItemBy(item, offset);
        stack->push(new MoveItemsCommand(&scene, items, offset, QStringLiteral("Move")));
    };
    move(both, QPointF(1, 0));
    move(both, QPointF(0, 2));
    // Offsets (1, 0) and (0, 2) share one command holding (1, 2), so a single undo returns both
    // items to the origin.
    QCOMPARE(stack->count(), base + 1);
    QCOMPARE(static_cast<const MoveItemsCommand *>(stack->command(base))->offset(), QPointF(1, 2));
    QCOMPARE(a->pos(), QPointF(1, 2));
    stack->undo();
    QCOMPARE(a->pos(), QPointF(0, 0));
    QCOMPARE(b->pos(), QPointF(0, 0));
    stack->redo();
    QCOMPARE(b->pos(), QPointF(1, 2));

    // Same two items as before, yet this move stays a separate step: matching item lists alone do
    // not make moves merge.
    move(both, QPointF(1500, 0));
    QCOMPARE(stack->count(), base + 2);
    // The list shrinks from a and b to a alone. Merged, an undo would apply one offset to items
    // that did not share it.
    move({a}, QPointF(1, 0));
    QCOMPARE(stack->count(), base + 3);
}

// The offset passed to moveItemBy is in scene coordinates, so it has to be taken back through the
// parent's scale and rotation before it changes the child's position.
void TestUndoCommands::moveItemByFollowsParentTransform()
{
    QGraphicsRectItem parent(QRectF(0, 0, 10, 10));
    parent.setScale(2);
    parent.setRotation(90);
    auto *child = new QGraphicsRectItem(QRectF(0, 0, 1, 1), &parent);
    const QPointF before = child->scenePos();
    // With scale 2 and a quarter turn, a parent-space step (x, y) shows in the scene as (-2y, 2x).
    // A scene step of (4, 6) therefore needs (3, -2) in the parent.
    moveItemBy(child, QPointF(4, 6));
    const QPointF moved = child->scenePos() - before;
    // The mapping goes through floating-point matrices, hence a tolerance instead of an exact
    // comparison.
    QVERIFY(qAbs(moved.x() - 4) < 1e-9 && qAbs(moved.y() - 6) < 1e-9);
}

void TestUndoCommands::transformUndoRedo()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(scene, {a});
    // Old and new values are recorded as absolutes, not as a difference, so the redo that runs on
    // push can set them again and still end at (5, 5).
    ItemTransformChange change;
    change.item = a;
    change.oldPos = a->pos();
    change.oldTransform = a->transform();
    change.newPos = QPointF(5, 5);
    change.newTransform = QTransform::fromScale(-1, 1);
    a->setPos(change.newPos);
    a->setTransform(change.newTransform);
    scene.undoStack()->push(new TransformItemsCommand(&scene, {change}, QStringLiteral("Flip Horizontal")));
    QCOMPARE(a->pos(), QPointF(5, 5));
    QCOMPARE(a->transform(), QTransform::fromScale(-1, 1));
    scene.undoStack()->undo();
    QCOMPARE(a->pos(), QPointF(0, 0));
    QVERIFY(a->transform().isIdentity());
    scene.undoStack()->redo();
    QCOMPARE(a->transform(), QTransform::fromScale(-1, 1));
}

// Deleting one member must take it out of its group, layer and selection, and undo must restore
// all three links, not just put the item back into the scene.
void TestUndoCommands::undoneGroupMemberDeleteReturnsToGroup()
{
    HV_QGraphicsScene scene;
    auto *member = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *other = makeRectItem(QRectF(30, 0, 10, 10), 1);
    auto *group = new HV_GroupItem;
    group->setFlag(QGraphicsItem::ItemIsSelectable);
    scene.addItem(group);
    group->addMembers({member, other});
    addToScene(scene, {group});
    scene.selectItems({member});

    scene.undoStack()->push(new DeleteItemsCommand(&scene, {member}, QStringLiteral("Delete")));
    QCOMPARE(member->scene(), nullptr);
    QCOMPARE(member->parentItem(), nullptr);
    QVERIFY(!scene.itemsOnLayer(1).contains(member));
    QVERIFY(scene.selectionCache().isEmpty());
    // The group's bounds follow its remaining member: 0 to 40 wide with both, 30 to 40 once the
    // first is gone, and 0 to 40 again after undo.
    QCOMPARE(trueSceneBounds(group), QRectF(30, 0, 10, 10));

    scene.undoStack()->undo();
    QCOMPARE(member->parentItem(), group);
    QVERIFY(member->isSelected());
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>({member}));
    QVERIFY(scene.itemsOnLayer(1).contains(member));
    QCOMPARE(trueSceneBounds(group), QRectF(0, 0, 40, 10));
}

// A layer disappears with its last object, so the delete has to keep the layer's settings for
// undo. A layer made afresh under the same index would lose the name, mode, speed and output flag
// set here.
void TestUndoCommands::prunedLayerComesBackWithSettings()
{
    HV_QGraphicsScene scene;
    auto *keep = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *gone = makeRectItem(QRectF(20, 0, 10, 10), 5);
    addToScene(scene, {keep, gone});
    // This is a copy; the edits reach the scene only through setCutLayer.
    CutLayer five = *scene.cutLayer(5);
    five.name = QStringLiteral("Acrylic");
    five.mode = CutLayerFillOutline;
    five.outline.cutSpeed = 12.5;
    five.output = false;
    scene.setCutLayer(5, five);

    scene.undoStack()->push(new DeleteItemsCommand(&scene, {gone}, QStringLiteral("Delete")));
    QVERIFY(!scene.cutLayer(5));
    scene.undoStack()->undo();
    // Looked up again after undo, because the layer was absent in between and a pointer from
    // before the delete cannot be relied on.
    const CutLayer *back = scene.cutLayer(5);
    QVERIFY(back);
    QCOMPARE(back->name, QStringLiteral("Acrylic"));
    QCOMPARE(back->mode, int(CutLayerFillOutline));
    QCOMPARE(back->outline.cutSpeed, 12.5);
    QVERIFY(!back->output);
    QCOMPARE(scene.itemsOnLayer(5), QList<HV_PlotObject *>({gone}));
}

void TestUndoCommands::deleteUndoRedoKeepsLayerOrder()
{
    HV_QGraphicsScene scene;
    auto *two = makeRectItem(QRectF(0, 0, 10, 10), 2);
    auto *five = makeRectItem(QRectF(20, 0, 10, 10), 5);
    auto *seven = makeRectItem(QRectF(40, 0, 10, 10), 7);
    addToScene(scene, {two, five, seven});
    scene.moveCutLayer(2, 0); // the user's job order: 7, 2, 5
    QCOMPARE(layerOrder(scene), QList<int>({7, 2, 5}));

    // Layers 7 and 2 both empty out and only 5 stays. Undo must insert each at its old place:
    // appending them would give an order starting with 5 instead of 7, 2, 5.
    scene.undoStack()->push(new DeleteItemsCommand(&scene, {two, seven}, QStringLiteral("Delete")));
    QCOMPARE(layerOrder(scene), QList<int>({5}));
    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), QList<int>({7, 2, 5}));
    scene.undoStack()->redo();
    QCOMPARE(layerOrder(scene), QList<int>({5}));
    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), QList<int>({7, 2, 5}));
    // Output follows the layer list rather than the order in which the items were added, so a
    // wrong restored order would change the job.
    QCOMPARE(scene.outputPlotObjects(), QList<HV_PlotObject *>({seven, two, five}));
}

void TestUndoCommands::addUndoRedoKeepsLayerOrder()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 2), makeRectItem(QRectF(20, 0, 10, 10), 5)});
    auto *added = makeRectItem(QRectF(40, 0, 10, 10), 9);
    addToScene(scene, {added});
    // The new layer 9 starts last, at position 2, and is moved to the front after the add was
    // pushed. The move adds no undo step, so the undo below takes back the add.
    scene.moveCutLayer(2, 0);
    QCOMPARE(layerOrder(scene), QList<int>({9, 2, 5}));
    scene.undoStack()->undo();
    QCOMPARE(layerOrder(scene), QList<int>({2, 5}));
    QCOMPARE(added->scene(), nullptr);
    scene.undoStack()->redo();
    // Redo puts layer 9 where it stood when undo removed it, at the front, not at the end where
    // the add first made it.
    QCOMPARE(layerOrder(scene), QList<int>({9, 2, 5}));
    QCOMPARE(added->scene(), &scene);
    QCOMPARE(scene.itemsOnLayer(9), QList<HV_PlotObject *>({added}));
}

void TestUndoCommands::limitDropsOldestCommand()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(scene, {a});
    // Drops the add, so the 31 moves below are alone on the stack.
    scene.undoStack()->clear();
    for (int i = 0; i < 31; ++i) {
        // Alternating item lists keep the moves from merging.
        const QList<QGraphicsItem *> items = i % 2 ? QList<QGraphicsItem *>{a} : QList<QGraphicsItem *>{a, a};
        scene.undoStack()->push(new MoveItemsCommand(&scene, items, QPointF(1, 0), QStringLiteral("Move %1").arg(i)));
    }
    // The limit is 30, so the 31st push discards "Move 0" and the remaining texts run from 1 to
    // 30.
    QCOMPARE(scene.undoStack()->count(), 30);
    QCOMPARE(scene.undoStack()->text(0), QStringLiteral("Move 1"));
    QCOMPARE(scene.undoStack()->text(29), QStringLiteral("Move 30"));
}

void TestUndoCommands::ownedItemsFreedOnce_data()
{
    QTest::addColumn<QString>("story");
    QTest::newRow("undone add discarded by a new push") << "add-undo-push";
    QTest::newRow("delete falls off the limit") << "delete-limit";
    QTest::newRow("delete undone then scene closed") << "delete-undo-close";
    QTest::newRow("delete redone then scene closed") << "delete-undo-redo-close";
    QTest::newRow("undone add then scene closed") << "add-undo-close";
    QTest::newRow("deleted group with its member listed") << "delete-group-and-member";
}

// An item belongs to the scene while it is in it and to the command that took it out otherwise.
// Each story ends that ownership another way, and the destructor count shows a leak as too low and
// a double delete as too high.
void TestUndoCommands::ownedItemsFreedOnce()
{
    QFETCH(QString, story);
    // The counter is static and would carry over from the previous row.
    CountedPathItem::destroyed = 0;
    {
        HV_QGraphicsScene scene;
        QUndoStack *stack = scene.undoStack();
        auto *item = makeRectItem<CountedPathItem>(QRectF(0, 0, 10, 10));
        auto *other = makeRectItem(QRectF(20, 0, 10, 10));
        if (story == "delete-group-and-member") {
            auto *member = makeRectItem<CountedPathItem>(QRectF(40, 0, 10, 10));
            auto *group = new HV_GroupItem;
            scene.addItem(group);
            group->addMembers({item, member});
            addToScene(scene, {group, other});
            // The member leaves its group first, so both go on their own.
            stack->push(new DeleteItemsCommand(&scene, {group, item}, QStringLiteral("Delete")));
            stack->undo();
            stack->redo();
            // Clearing deletes the command while it holds both the group and item. The other
            // member is freed as the group's child and item by itself, giving 2; the group is not
            // a counted type.
            stack->clear();
            QCOMPARE(CountedPathItem::destroyed, 2);
            return;
        }
        addToScene(scene, {item, other});
        if (story.startsWith("add-undo")) {
            stack->undo();
            QCOMPARE(item->scene(), nullptr);
            // An undone add must keep its items alive, since redo may still need them.
            QCOMPARE(CountedPathItem::destroyed, 0);
            if (story == "add-undo-push") {
                stack->push(new MoveItemsCommand(&scene, {other}, QPointF(1, 0), QStringLiteral("Move")));
                // A push deletes the undone commands ahead of it, so the add goes, and item with
                // it, before the scene closes.
                QCOMPARE(CountedPathItem::destroyed, 1);
            }
        } else {
            stack->push(new DeleteItemsCommand(&scene, {item}, QStringLiteral("Delete")));
            if (story == "delete-limit") {
                // Thirty moves fill the whole limit, so the delete drops off the bottom of the
                // stack and frees the item it held.
                for (int i = 0; i < 30; ++i) {
                    const QList<QGraphicsItem *> items = i % 2 ? QList<QGraphicsItem *>{other}
                                                               : QList<QGraphicsItem *>{other, other};
                    stack->push(new MoveItemsCommand(&scene, items, QPointF(1, 0), QStringLiteral("Move")));
                }
                QCOMPARE(CountedPathItem::destroyed, 1);
            } else {
                stack->undo();
                QCOMPARE(item->scene(), &scene);
                // With the redo the item ends up held by the command, without it by the scene.
                // Both paths must give one destruction at close.
                if (story == "delete-undo-redo-close")
                    stack->redo();
                QCOMPARE(CountedPathItem::destroyed, 0);
            }
        }
    }
    // Checked outside the block, once the scene and its undo stack are gone.
    QCOMPARE(CountedPathItem::destroyed, 1);
}

// Undoing an ungroup brings back the same group object with its members, their z values and the
// selection on the group; redo frees and selects the members again.
void TestUndoCommands::groupAndUngroupUndo()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *b = makeRectItem(QRectF(20, 0, 10, 10), 1);
    addToScene(scene, {a, b});
    a->setZValue(3);
    b->setZValue(4);

    // Ungroup as the scene does it: members out, group out, then push.
    auto *group = new HV_GroupItem;
    group->setFlag(QGraphicsItem::ItemIsSelectable);
    scene.addItem(group);
    group->addMembers({a, b});
    group->removeMembers({a, b});
    scene.removePlotItem(group);
    auto *ungroup = new GroupItemsCommand(&scene, group, {a, b}, false, QStringLiteral("Ungroup"));
    // The members have already left the group when the command is made, so the z values that undo
    // must restore, 3 and 4, are handed over separately and before the push.
    ungroup->setMemberZValues({3, 4});
    scene.undoStack()->push(ungroup);

    scene.undoStack()->undo();
    QCOMPARE(group->scene(), &scene);
    QCOMPARE(a->parentItem(), group);
    QVERIFY(group->isSelected());
    // Inside the group the members are not selectable on their own, so a click picks the group.
    // Redo must make them selectable again, or they could not be selected below.
    QVERIFY(!(a->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(a->zValue(), 3.0);
    QCOMPARE(b->zValue(), 4.0);

    scene.undoStack()->redo();
    QCOMPARE(group->scene(), nullptr);
    QCOMPARE(a->parentItem(), nullptr);
    QVERIFY(a->isSelected() && b->isSelected());
    // Ungrouped members are restacked in steps of 0.001 in their old order, instead of keeping the
    // gap of 1 between 3 and 4.
    QCOMPARE(b->zValue() - a->zValue(), 0.001);
}

// Setting a plain path puts the item's vector network out of force, so undo has to bring back the
// network and not just the old outline.
void TestUndoCommands::pathChangeRestoresNetwork()
{
    HV_QGraphicsScene scene;
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(10, 0);
    auto *item = new HV_PathItem;
    item->setVectorNetwork(VectorNetwork::fromPainterPath(line));
    addToScene(scene, {item});
    QVERIFY(item->hasNetworkInForce());
    const QPainterPath before = item->path();
    QPainterPath rounded = rectPath(QRectF(0, 0, 5, 5));

    // Unlike the moves, nothing is applied beforehand: the redo that runs on push sets the rounded
    // path.
    scene.undoStack()->push(new PathChangeCommand(&scene, item, before, rounded, QStringLiteral("Corner Radius")));
    QCOMPARE(item->path(), rounded);
    QVERIFY(!item->hasNetworkInForce());
    scene.undoStack()->undo();
    QVERIFY(item->hasNetworkInForce());
    // Comparing bounds leaves room for a path rebuilt from the network with different elements.
    QCOMPARE(item->path().boundingRect(), before.boundingRect());

    // Without an item both directions must do nothing. There is no assertion, so a crash is what
    // would fail here.
    PathChangeCommand nothing(&scene, nullptr, before, rounded, QString());
    nothing.redo();
    nothing.undo();
}

void TestUndoCommands::visibilityCommands()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10), 1);
    addToScene(scene, {a});
    scene.undoStack()->push(new SetItemsVisibleCommand({a}, false, QStringLiteral("Trace")));
    QVERIFY(!a->isVisible());
    scene.undoStack()->undo();
    QVERIFY(a->isVisible());

    // The flag has the opposite sense to the command above: true hides here, where false did
    // there. This command also sets hiddenIndividually, which has to go back together with the
    // visibility.
    scene.undoStack()->push(new ShowHiddenMembersCommand(&scene, {a}, true, QStringLiteral("Hide")));
    QVERIFY(a->hiddenIndividually);
    QVERIFY(!a->isVisible());
    scene.undoStack()->undo();
    QVERIFY(!a->hiddenIndividually);
    QVERIFY(a->isVisible());
}

void TestUndoCommands::imageEditsUndo()
{
    HV_QGraphicsScene scene;
    QImage before(8, 8, QImage::Format_Grayscale8);
    before.fill(40);
    auto *image = new HV_ImageItem(before, QStringLiteral("grey"), QTransform::fromScale(0.5, 0.5));
    addToScene(scene, {image});
    QCOMPARE(scene.cutLayer(image->paletteIndex)->mode, int(CutLayerFill));

    QImage after(4, 4, QImage::Format_Grayscale8);
    after.fill(200);
    image->setImage(after);
    image->setPos(3, 4);
    // The command receives only the earlier image, position and transform, so the new state has to
    // be on the item already for redo to return to 4 by 4 pixels at (3, 4).
    scene.undoStack()->push(new ImageEditCommand(&scene, image, before, QPointF(0, 0),
                                                 QTransform::fromScale(0.5, 0.5), QStringLiteral("Crop")));
    QCOMPARE(image->currentImage().size(), QSize(4, 4));
    scene.undoStack()->undo();
    QCOMPARE(image->currentImage().size(), QSize(8, 8));
    QCOMPARE(image->pos(), QPointF(0, 0));
    scene.undoStack()->redo();
    QCOMPARE(image->currentImage().size(), QSize(4, 4));
    QCOMPARE(image->pos(), QPointF(3, 4));

    const ImageEngraveSettings previous = image->engraveSettings;
    ImageEngraveSettings brighter = previous;
    brighter.brightness = 25;
    image->setEngraveSettings(brighter);
    // Same pattern as the crop: the new settings are applied first and only the previous ones are
    // passed in.
    scene.undoStack()->push(new ImageEngraveSettingsCommand(image, previous, QStringLiteral("Brightness")));
    QCOMPARE(image->engraveSettings.brightness, 25);
    scene.undoStack()->undo();
    QCOMPARE(image->engraveSettings.brightness, previous.brightness);
    scene.undoStack()->redo();
    QCOMPARE(image->engraveSettings.brightness, 25);
}

// Blockers nest: the end of an inner one must not unblock the scene while an outer one is alive.
void TestUndoCommands::signalBlockerRestoresState()
{
    HV_QGraphicsScene scene;
    QSignalSpy changed(&scene, &QGraphicsScene::selectionChanged);
    {
        const SceneSignalBlocker outer(&scene);
        {
            const SceneSignalBlocker inner(&scene);
        }
        QVERIFY(scene.signalsBlocked());
        QCOMPARE(changed.count(), 0);
    }
    QVERIFY(!scene.signalsBlocked());
    // Nothing was selected in this test, so the one signal comes from the outer blocker's release,
    // which lets listeners catch up on changes they missed. The inner one adds none.
    QCOMPARE(changed.count(), 1);
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// instead of a header.
INKVANE_TEST_MAIN(TestUndoCommands)
#include "tst_undocommands.moc"
