// How the pen's edits become undo steps, and how the pen stays in step with
// undo, redo and items that leave the scene.

#include "common/TestMain.h"
#include "document/DeleteItemsCommand.h"
#include "document/PathChangeCommand.h"
#include "tools/PenOverlay.h"
#include "tools/PenTestSupport.h"

namespace {

// The list must not be empty, because first() needs a point to start from. Point i becomes element
// i of the path, which the tests rely on when they compare elements, and the path stays open
// because nothing draws back to the start.
QPainterPath polylinePath(const QVector<QPointF> &points)
{
    QPainterPath path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

} // namespace

// A test builds its own PenScene, so the undo stack and the pen start fresh and no test depends on
// another having run. A slot with a matching _data slot runs once for each row of it.
class TestPenToolRecording : public QObject
{
    Q_OBJECT

private slots:
    void twoClicksRecordOneDrawVector();
    void aLonePointIsTakenBackWithoutTheStack();
    void aNodeDraggedAwayAndBackRecordsNothing();
    void deletingEveryNodeRecordsDeleteVector_data();
    void deletingEveryNodeRecordsDeleteVector();
    void clickingAnotherShapesEndJoinsIt();
    void theEditedItemDeletedElsewhereDropsTheEdit();
    void undoOfAnotherCommandReloadsAndPrunes();
    void fortyEditsPastTheUndoLimit();
    void aRedoBranchDroppedWhileThePenEdits();
    void overlayBoundsHoldStillUnderPointerMoves_data();
    void overlayBoundsHoldStillUnderPointerMoves();
};

// The first click leaves its point in the pen's own network. The second gives the shape a segment,
// and that is when an item and a command come into being.
void TestPenToolRecording::twoClicksRecordOneDrawVector()
{
    PenScene s(3.0);
    s.startDrawing();
    QVERIFY(s.pen()->isEditing());
    s.pointer.click(QPointF(10, 10));
    QCOMPARE(s.stack()->count(), 0);
    s.pointer.click(QPointF(30, 10));

    QCOMPARE(s.stack()->count(), 1);
    QCOMPARE(s.stack()->text(0), QStringLiteral("Draw Vector"));
    // Two child commands sit under the one step, so a single undo takes both back together.
    QCOMPARE(s.stack()->command(0)->childCount(), 2);
    QCOMPARE(pathItems(s.scene).size(), 1);
    HV_PathItem *drawn = pathItems(s.scene).first();
    QCOMPARE(s.pen()->item(), drawn);
    QVERIFY(drawn->isSelected());
    QVERIFY(drawn->syncedVectorNetwork());
    QCOMPARE(drawn->syncedVectorNetwork()->segments.size(), 1);
    // Node 1 is the point just clicked. It stays active so that a further click would go on from
    // there.
    QCOMPARE(s.pen()->selection().activeNode, 1);

    s.stack()->undo();
    QVERIFY(pathItems(s.scene).isEmpty());
    // The pen must let go of the item that left the scene, yet it stays in editing so that drawing
    // can go on.
    QVERIFY(!s.pen()->item());
    QVERIFY(s.pen()->isEditing());

    s.stack()->redo();
    // The comparison is by pointer: redo has to put the same item back and not build a new one, so
    // pointers taken before the undo still match.
    QCOMPARE(pathItems(s.scene), QList<HV_PathItem *>{drawn});
    QCOMPARE(s.pen()->item(), drawn);
    QCOMPARE(s.pen()->network().nodes.size(), 2);
    // Redo brings back the selection along with the geometry, with the second point active as it
    // was right after the click.
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{1});
    QCOMPARE(s.pen()->selection().activeNode, 1);
    QVERIFY(drawn->isSelected());
}

void TestPenToolRecording::aLonePointIsTakenBackWithoutTheStack()
{
    PenScene s(3.0);
    s.startDrawing();
    // Dragged, so that the point has an outgoing handle to come back with.
    s.pointer.drag(QPointF(10, 10), QPointF(20, 10));
    QCOMPARE(s.stack()->count(), 0);
    QCOMPARE(s.pen()->network().nodes.size(), 1);
    QCOMPARE(s.pen()->provisionalNode(), 0);
    // The handle is an offset from its node, not a place in the scene: a drag from (10, 10) to
    // (20, 10) leaves (10, 0).
    const QPointF handle = s.pen()->selection().pendingHandle;
    QCOMPARE(handle, QPointF(10, 0));

    // The key has to be taken by the pen itself. The stack holds no command at this point, so its
    // count and index both stay at 0 while the point goes.
    QVERIFY(s.key(Qt::Key_Z, Qt::ControlModifier));
    QVERIFY(s.pen()->network().nodes.isEmpty());
    QVERIFY(s.pen()->hasUndonePoint());
    QCOMPARE(s.stack()->count(), 0);
    QCOMPARE(s.stack()->index(), 0);

    QVERIFY(s.key(Qt::Key_Y, Qt::ControlModifier));
    QCOMPARE(s.pen()->network().nodes.size(), 1);
    QCOMPARE(s.pen()->network().nodes.first().position, QPointF(10, 10));
    QCOMPARE(s.pen()->selection().activeNode, 0);
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{0});
    // The handle comes back with the point. Without it the next segment would leave the node
    // straight instead of curved.
    QCOMPARE(s.pen()->selection().pendingHandle, handle);
    QCOMPARE(s.pen()->provisionalNode(), 0);
    QVERIFY(!s.pen()->hasUndonePoint());
    QCOMPARE(s.stack()->count(), 0);
}

// Whether a drag becomes a step depends on where it ends, not on whether the pointer moved in
// between.
void TestPenToolRecording::aNodeDraggedAwayAndBackRecordsNothing()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {20, 20}}));
    const QPainterPath before = item->path();
    QVERIFY(s.pen()->beginEditing(item));
    QCOMPARE(s.pen()->mode(), int(PenMode::Move));
    // Counted after editing has begun, so that the checks below measure the drags alone.
    const int steps = s.stack()->count();

    s.pointer.press(QPointF(20, 0));
    s.pointer.move(QPointF(35, 12));
    // The item's path follows the pointer during the drag, before the release. The segments are
    // straight, so element 1 is the second node.
    QCOMPARE(item->path().elementAt(1).x, 35.0);
    s.pointer.move(QPointF(20, 0));
    s.pointer.release(QPointF(20, 0));
    QCOMPARE(s.stack()->count(), steps);
    // The path must equal the copy taken at the start, or the skipped step would leave a change
    // that undo could not reach.
    QCOMPARE(item->path(), before);

    // The same drag ending elsewhere is one step.
    s.pointer.drag(QPointF(20, 0), QPointF(30, 0));
    QCOMPARE(s.stack()->count(), steps + 1);
    // Commands are numbered from 0, so the old count is also the index of the command just added.
    QCOMPARE(s.stack()->text(steps), QStringLiteral("Edit Vector"));
}

// The two rows start from different items: one already carries a vector network, the other has a
// bare path that the pen must turn into nodes itself.
void TestPenToolRecording::deletingEveryNodeRecordsDeleteVector_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::newRow("vector") << true;
    QTest::newRow("plain path") << false;
}

// The whole shape goes in one step, and undo brings it back as it was: a
// plain path without the network the edit gave it.
void TestPenToolRecording::deletingEveryNodeRecordsDeleteVector()
{
    QFETCH(bool, withNetwork);
    PenScene s(3.0);
    const QVector<QPointF> corners{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    HV_PathItem *item = withNetwork ? addNetworkItem(s.scene, polylineNetwork(corners))
                                    : addPlainPathItem(s.scene, polylinePath(corners));
    const QPainterPath before = item->path();
    QVERIFY(s.pen()->beginEditing(item));
    const int steps = s.stack()->count();

    // Both calls return how many nodes they dealt with, here all four corners.
    QCOMPARE(s.pen()->selectAllNodes(), 4);
    QCOMPARE(s.pen()->deleteSelectedNodes(true), 4);
    QCOMPARE(s.stack()->count(), steps + 1);
    QCOMPARE(s.stack()->text(steps), QStringLiteral("Delete Vector"));
    QVERIFY(pathItems(s.scene).isEmpty());
    QVERIFY(s.pen()->isEditing());
    // With its last node gone the item leaves the scene and the pen drops it, but editing stays on
    // with an empty network.
    QVERIFY(!s.pen()->item());
    QVERIFY(s.pen()->network().nodes.isEmpty());

    s.stack()->undo();
    QCOMPARE(pathItems(s.scene), QList<HV_PathItem *>{item});
    QCOMPARE(item->path(), before);
    // The null check is what tells the rows apart. The plain path had no network before the edit,
    // so undo must leave it with none even though its outline is the same either way.
    QCOMPARE(item->syncedVectorNetwork() != nullptr, withNetwork);
    // Undo also hands the item back to the pen, which loads its four nodes again.
    QCOMPARE(s.pen()->item(), item);
    QCOMPARE(s.pen()->network().nodes.size(), 4);
}

void TestPenToolRecording::clickingAnotherShapesEndJoinsIt()
{
    PenScene s(3.0);
    HV_PathItem *other = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}}));
    s.startDrawing();
    s.pointer.click(QPointF(50, 50));
    s.pointer.click(QPointF(60, 50));
    // One of the two steps comes from adding the other shape, the second from drawing. The pen's
    // first click adds none.
    QCOMPARE(s.stack()->count(), 2);
    HV_PathItem *drawn = s.pen()->item();
    QVERIFY(drawn && drawn != other);

    // The click is 0.5 units from the end at (20, 0), which is 1.5 pixels at this zoom and near
    // enough to count as a hit on that end.
    s.pointer.click(QPointF(20, 0.5));
    QCOMPARE(s.stack()->count(), 3);
    QCOMPARE(s.stack()->text(2), QStringLiteral("Join Paths"));
    // The shape being drawn survives and takes over the other one's nodes, while the other item
    // leaves the scene.
    QCOMPARE(pathItems(s.scene), QList<HV_PathItem *>{drawn});
    const VectorNetwork *joined = drawn->syncedVectorNetwork();
    QVERIFY(joined);
    // Two nodes from each shape make four. Their two segments plus the one that links them make
    // three.
    QCOMPARE(joined->nodes.size(), 4);
    QCOMPARE(joined->segments.size(), 3);
    // The join ends the path: the next click starts a new shape.
    QVERIFY(!s.pen()->item());
    QCOMPARE(s.pen()->selection().activeNode, -1);

    // One undo has to reverse both halves of the join: the other item returns, and the drawn one
    // shrinks back to its own two nodes.
    s.stack()->undo();
    QCOMPARE(pathItems(s.scene).size(), 2);
    QVERIFY(pathItems(s.scene).contains(other));
    QCOMPARE(drawn->syncedVectorNetwork()->nodes.size(), 2);
    QCOMPARE(other->syncedVectorNetwork()->nodes.size(), 2);
}

void TestPenToolRecording::theEditedItemDeletedElsewhereDropsTheEdit()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {20, 20}}));
    QVERIFY(s.pen()->beginEditing(item));
    // The button stays down while the item is deleted, so the deletion arrives in the middle of a
    // node drag.
    s.pointer.press(QPointF(20, 0));
    s.pointer.move(QPointF(30, 5));
    QCOMPARE(s.pen()->editKind(), int(PenEditKind::Nodes));
    const int steps = s.stack()->count();

    // Another view of the document deletes it.
    s.stack()->push(new DeleteItemsCommand(&s.scene, {item}, QStringLiteral("Delete")));
    // Pushing a command runs it at once, so the item has already left the scene here and the pen
    // must have noticed without any call from the test.
    QVERIFY(s.pen()->isEditing());
    QVERIFY(!s.pen()->item());
    QVERIFY(s.pen()->network().nodes.isEmpty());
    QCOMPARE(s.pen()->editKind(), int(PenEditKind::None));
    // The release finds no edit to finish. Recording one would put a step on the stack for an item
    // that is no longer in the scene.
    s.pointer.release(QPointF(30, 5));
    QCOMPARE(s.stack()->count(), steps + 1);
    QCOMPARE(s.stack()->text(steps), QStringLiteral("Delete"));
}

void TestPenToolRecording::undoOfAnotherCommandReloadsAndPrunes()
{
    PenScene s(3.0);
    const QPainterPath three = polylinePath({{0, 0}, {20, 0}, {20, 20}});
    const QPainterPath five = polylinePath({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 10}});
    HV_PathItem *item = addPlainPathItem(s.scene, three);
    // The push applies the five-point path straight away, so the pen starts editing with five
    // nodes.
    s.stack()->push(new PathChangeCommand(&s.scene, item, three, five, QStringLiteral("Reshape")));
    QVERIFY(s.pen()->beginEditing(item));
    QCOMPARE(s.pen()->selectAllNodes(), 5);

    s.stack()->undo();
    QCOMPARE(s.pen()->item(), item);
    QCOMPARE(s.pen()->network().nodes.size(), 3);
    // Nodes 3 and 4 no longer exist after the reload, so they leave the selection while 0 to 2
    // stay. Kept, they would index past the end of the network.
    QCOMPARE(s.pen()->selection().nodes, (QVector<int>{0, 1, 2}));
}

// Each nudge is a step; the oldest go when the stack is full, and every
// step that is left still undoes and redoes.
void TestPenToolRecording::fortyEditsPastTheUndoLimit()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {20, 20}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pointer.click(QPointF(20, 20));
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{2});
    // A press moves the selected node one unit to the right, so 40 of them take it from x = 20 to
    // x = 60.
    for (int i = 0; i < 40; ++i)
        QVERIFY(s.key(Qt::Key_Right));
    QCOMPARE(s.stack()->count(), HV_QGraphicsScene::undoLimit);
    QCOMPARE(item->syncedVectorNetwork()->nodes.at(2).position, QPointF(60, 20));
    while (s.stack()->canUndo())
        s.stack()->undo();
    // Undo stops at x = 30, not at 20: the ten oldest nudges have been dropped, and the thirty
    // that are left cover 60 down to 30.
    QCOMPARE(s.pen()->network().nodes.at(2).position, QPointF(30, 20));
    while (s.stack()->canRedo())
        s.stack()->redo();
    QCOMPARE(s.pen()->network().nodes.at(2).position, QPointF(60, 20));
    // The pen's working copy and the item's own network must agree after the whole run of redos.
    QCOMPARE(item->syncedVectorNetwork()->nodes.at(2).position, QPointF(60, 20));
}

// An undone shape belongs to its command; a new shape drawn meanwhile drops
// that command with the shape, and the pen holds on to nothing of it.
void TestPenToolRecording::aRedoBranchDroppedWhileThePenEdits()
{
    PenScene s(3.0);
    s.startDrawing();
    s.pointer.click(QPointF(10, 10));
    s.pointer.click(QPointF(30, 10));
    s.pointer.click(QPointF(30, 30));
    // Three clicks make two steps: the second click creates the shape and the third extends it.
    QCOMPARE(s.stack()->count(), 2);
    s.stack()->undo();
    s.stack()->undo();
    QVERIFY(pathItems(s.scene).isEmpty());
    QVERIFY(!s.pen()->item());

    s.pointer.click(QPointF(50, 50));
    s.pointer.click(QPointF(70, 50));
    // A push at index 0 deletes the two undone commands ahead of it, so the count falls to 1
    // instead of growing to 3.
    QCOMPARE(s.stack()->count(), 1);
    QCOMPARE(pathItems(s.scene).size(), 1);
    QVERIFY(!s.stack()->canRedo());
    s.pointer.move(QPointF(80, 60));
    // This is where the dropped shape had its first node. Nothing of it may answer the click,
    // which just adds a third node to the new shape.
    s.pointer.click(QPointF(10, 10));
    QCOMPARE(s.stack()->count(), 2);
    QCOMPARE(s.pen()->network().nodes.size(), 3);
}

void TestPenToolRecording::overlayBoundsHoldStillUnderPointerMoves_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("without a view") << 0.0;
    QTest::newRow("with a view") << 3.0;
}

// The overlay covers the scene rectangle; were that rectangle to follow the
// items, it would grow with the overlay itself at every refresh.
void TestPenToolRecording::overlayBoundsHoldStillUnderPointerMoves()
{
    QFETCH(double, zoom);
    PenScene s(zoom);
    addNetworkItem(s.scene, polylineNetwork({{0, 0}, {200, 0}, {200, 100}}));
    s.startDrawing();
    s.pointer.click(QPointF(10, 10));
    s.pointer.move(QPointF(20, 20));
    const QRectF bounds = s.pen()->overlay()->boundingRect();
    // The overlay reaches 100 units past the scene rectangle on every side: -10000 - 100 gives
    // -10100, and 20000 + 200 gives 20200.
    QCOMPARE(bounds, QRectF(-10100, -10100, 20200, 20200));
    QCOMPARE(s.scene.sceneRect(), QRectF(-10000, -10000, 20000, 20000));
    for (int i = 0; i < 1000; ++i) {
        // The two remainders run with different periods, so x sweeps 20 to 116 and y 20 to 108
        // without the pointer coming back to the same place within the loop.
        s.pointer.move(QPointF(20 + (i % 97), 20 + (i % 89)));
        QCOMPARE(s.pen()->overlay()->boundingRect(), bounds);
    }
    QCOMPARE(s.scene.sceneRect(), QRectF(-10000, -10000, 20000, 20000));
}

INKVANE_TEST_MAIN(TestPenToolRecording)
#include "tst_pentoolrecording.moc"
