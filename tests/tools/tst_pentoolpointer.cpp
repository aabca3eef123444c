// What presses, drags and hovers of the pen do in each of its modes.

#include "common/TestMain.h"
#include "tools/PenTestSupport.h"

namespace {

// Sends a single press straight to the pen and returns whether the pen consumed it. The position
// matters only in that a point would be placed there if the pen took the button for drawing.
bool pressButton(PenTool *pen, Qt::MouseButton button)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setScenePos(QPointF(5, 5));
    event.setButton(button);
    // One field names the button that caused the event and the other the buttons held down; in a
    // real press both contain it.
    event.setButtons(button);
    return pen->mousePress(&event);
}

} // namespace

// Drives the pen with presses, moves and releases in scene coordinates, then checks its network,
// selection and undo steps. Tests that begin with startDrawing build a new path, and those that
// call beginEditing work on an item already in the scene.
class TestPenToolPointer : public QObject
{
    Q_OBJECT

private slots:
    void theFirstClickPlacesAProvisionalNode();
    void draggingAPointPullsItsHandles_data();
    void draggingAPointPullsItsHandles();
    void spaceMovesThePointBeingPlaced();
    void onlyTheRightButtonIsConsumed();
    void aSegmentClickAddsAPointWhileDrawing();
    void aSegmentClickSplitsWithoutAnActiveNode();
    void aMiddleNodeOfThePathGetsANewPointOnTop();
    void moveModeSelectsByBox();
    void moveModeDragsTheWholeSelection();
    void aFillClickRecordsFillArea();
    void bendModeCurvesASegment();
    void hoverStates_data();
    void hoverStates();
};

// One point is not yet a path, so it lives in the pen alone: there is no item, no undo step and no
// edit in progress. The next point turns it into an item.
void TestPenToolPointer::theFirstClickPlacesAProvisionalNode()
{
    PenScene s(3.0);
    s.startDrawing();
    s.pointer.click(QPointF(12, 34));
    const VectorNetwork &network = s.pen()->network();
    QCOMPARE(network.nodes.size(), 1);
    QCOMPARE(network.nodes.first().position, QPointF(12, 34));
    QCOMPARE(network.nodes.first().kind, VectorNodeKind::MirrorAngleAndLength);
    QCOMPARE(s.pen()->provisionalNode(), 0);
    QCOMPARE(s.pen()->selection().activeNode, 0);
    QCOMPARE(s.pen()->editKind(), int(PenEditKind::None));
    QCOMPARE(s.stack()->count(), 0);
    QVERIFY(!s.pen()->item());
}

// Distances are given in pixels because the limit between a click and a drag is one of pixels. At
// three pixels to a unit, 2.9 becomes about 0.97 units and 30 becomes 10.
void TestPenToolPointer::draggingAPointPullsItsHandles_data()
{
    QTest::addColumn<double>("pixels");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("curved");
    QTest::addColumn<int>("kind");
    QTest::newRow("under 3 px: a corner") << 2.9 << int(Qt::NoModifier) << false << 2;
    QTest::newRow("beyond: a curve") << 30.0 << int(Qt::NoModifier) << true << 2;
    // Kind 0 is FreeHandles and 2 is MirrorAngleAndLength, so Alt changes only the kind of the
    // node; the drag still curves the segment.
    QTest::newRow("Alt: free handles") << 30.0 << int(Qt::AltModifier) << true << 0;
}

// Places a plain first point and drags the second, so whatever curve results comes from the second
// point alone.
void TestPenToolPointer::draggingAPointPullsItsHandles()
{
    QFETCH(double, pixels);
    QFETCH(int, modifiers);
    QFETCH(bool, curved);
    QFETCH(int, kind);
    PenScene s(3.0);
    s.startDrawing();
    s.pointer.click(QPointF(0, 0));
    const QPointF at(30, 0);
    const QPointF to = at + QPointF(0, pixels / 3.0);
    s.pointer.drag(at, to, Qt::KeyboardModifiers(modifiers));

    const VectorNetwork *network = s.pen()->item()->syncedVectorNetwork();
    QVERIFY(network);
    QCOMPARE(network->segments.size(), 1);
    const VectorSegment &segment = network->segments.first();
    QCOMPARE(int(network->nodes.at(1).kind), kind);
    // The first point was clicked without a drag and has no pending handle to give to the segment.
    QCOMPARE(segment.startHandle, QPointF());
    if (curved) {
        const QPointF outgoing = to - at;
        // The drag of (0,10) pulls the outgoing handle, which waits for the next segment. The
        // segment just drawn gets the opposite one, (0,-10), at its end.
        QCOMPARE(s.pen()->selection().pendingHandle, outgoing);
        QCOMPARE(segment.endHandle, -outgoing);
    } else {
        QCOMPARE(s.pen()->selection().pendingHandle, QPointF());
        QCOMPARE(segment.endHandle, QPointF());
    }
    // Press, drag and release together make one undo step, whether or not the drag made a curve.
    QCOMPARE(s.stack()->count(), 1);
}

// While Space is held, the drag moves the point instead of its handle; after its release the drag
// pulls the handle again, measured from where the point now is.
void TestPenToolPointer::spaceMovesThePointBeingPlaced()
{
    PenScene s(3.0);
    s.startDrawing();
    s.pointer.click(QPointF(0, 0));
    s.pointer.press(QPointF(30, 0));
    s.pointer.move(QPointF(30, 10));
    QCOMPARE(s.pen()->selection().pendingHandle, QPointF(0, 10));

    QVERIFY(s.key(Qt::Key_Space));
    // The pointer goes from (30,10) to (40,15), a shift of (10,5), which takes the point from
    // (30,0) to (40,5).
    s.pointer.move(QPointF(40, 15));
    // The point follows the pointer; its handle is carried along.
    QCOMPARE(s.pen()->network().nodes.at(1).position, QPointF(40, 5));
    QCOMPARE(s.pen()->selection().pendingHandle, QPointF(0, 10));
    QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QVERIFY(s.pen()->keyRelease(&space));
    // With Space up the point stays put and the handle is the pointer less the point: (50,5) -
    // (40,5) = (10,0).
    s.pointer.move(QPointF(50, 5));
    QCOMPARE(s.pen()->network().nodes.at(1).position, QPointF(40, 5));
    QCOMPARE(s.pen()->selection().pendingHandle, QPointF(10, 0));
    s.pointer.release(QPointF(50, 5));
    // Moving the point in the middle of the gesture adds no step of its own.
    QCOMPARE(s.stack()->count(), 1);
}

void TestPenToolPointer::onlyTheRightButtonIsConsumed()
{
    PenScene s(3.0);
    // Before drawing starts the pen lets even the right button through.
    QVERIFY(!pressButton(s.pen(), Qt::RightButton));
    s.startDrawing();
    QVERIFY(pressButton(s.pen(), Qt::RightButton));
    QVERIFY(!pressButton(s.pen(), Qt::MiddleButton));
    // A consumed right press must not place a point either.
    QVERIFY(s.pen()->network().nodes.isEmpty());
}

// With an active node, a click on a segment draws on from that node and leaves the segment whole.
// The next test has the same kind of click without an active node, where it splits.
void TestPenToolPointer::aSegmentClickAddsAPointWhileDrawing()
{
    PenScene s(3.0);
    s.startDrawing();
    s.pointer.click(QPointF(0, 0));
    s.pointer.click(QPointF(40, 0));
    // The click is 0.3 units off the line, less than one pixel at this scale, so it does hit the
    // segment.
    s.pointer.click(QPointF(20, 0.3));
    const VectorNetwork &network = s.pen()->network();
    QCOMPARE(network.nodes.size(), 3);
    QCOMPARE(network.segments.size(), 2);
    // A split would have given the new node two segments. It has one, which comes from node 1, the
    // last point drawn.
    QCOMPARE(network.nodeDegree(2), 1);
    QCOMPARE(network.segments.at(1).startNode, 1);
    QCOMPARE(network.segments.at(1).endNode, 2);
    QCOMPARE(s.pen()->selection().activeNode, 2);
}

void TestPenToolPointer::aSegmentClickSplitsWithoutAnActiveNode()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {40, 0}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pen()->setMode(PenMode::Pen);
    // Editing an existing item starts with no active node, and the change to Pen mode does not
    // choose one.
    QCOMPARE(s.pen()->selection().activeNode, -1);
    s.pointer.click(QPointF(10, 0.3));
    const VectorNetwork &network = s.pen()->network();
    QCOMPARE(network.nodes.size(), 3);
    QCOMPARE(network.segments.size(), 2);
    // Both halves meet in the new node, which is added after the existing ones and so has index 2.
    QCOMPARE(network.nodeDegree(2), 2);
    // The node is put on the segment itself, not where the pointer was, so the 0.3 is dropped and
    // the line stays straight.
    QCOMPARE(network.nodes.at(2).position, QPointF(10, 0));
    QCOMPARE(s.pen()->selection().activeNode, 2);
    QCOMPARE(s.stack()->text(s.stack()->count() - 1), QStringLiteral("Edit Vector"));
}

// Drawing onto a node inside the path does not join it. A separate node is placed at the same
// position, and the old one keeps its two segments.
void TestPenToolPointer::aMiddleNodeOfThePathGetsANewPointOnTop()
{
    PenScene s(3.0);
    s.startDrawing();
    for (const QPointF &p : {QPointF(0, 0), QPointF(40, 0), QPointF(40, 40), QPointF(0, 40)})
        s.pointer.click(p);
    s.pointer.click(QPointF(40, 0));
    const VectorNetwork &network = s.pen()->network();
    QCOMPARE(network.nodes.size(), 5);
    QCOMPARE(network.nodes.at(4).position, QPointF(40, 0));
    QCOMPARE(network.nodeDegree(1), 2);
    // Drawing continues from the new node, not from the one under it.
    QCOMPARE(s.pen()->selection().activeNode, 4);
}

void TestPenToolPointer::moveModeSelectsByBox()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
    QVERIFY(s.pen()->beginEditing(item));
    const int steps = s.stack()->count();
    // The drag starts on empty ground, which makes it a selection box; the box holds (0,0) and
    // (20,0).
    s.pointer.drag(QPointF(-5, -5), QPointF(25, 5));
    QCOMPARE(s.pen()->selection().nodes, (QVector<int>{0, 1}));
    // With Shift the box adds to the selection, while the plain one after it replaces all three
    // nodes with node 3.
    s.pointer.drag(QPointF(15, 15), QPointF(25, 25), Qt::ShiftModifier);
    QCOMPARE(s.pen()->selection().nodes, (QVector<int>{0, 1, 2}));
    s.pointer.drag(QPointF(-5, 15), QPointF(5, 25));
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{3});
    // Selecting alone is not an edit and leaves the undo stack as it was.
    QCOMPARE(s.stack()->count(), steps);
}

void TestPenToolPointer::moveModeDragsTheWholeSelection()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pointer.click(QPointF(20, 0));
    s.pointer.click(QPointF(20, 20), Qt::ShiftModifier);
    QCOMPARE(s.pen()->selection().nodes, (QVector<int>{1, 2}));
    // Dragging one selected node moves the others by the same amount. The shift is (13,7), so node
    // 1 goes from (20,0) to (33,7), while the unselected node 0 stays.
    s.pointer.drag(QPointF(20, 20), QPointF(33, 27));
    const VectorNetwork &network = *item->syncedVectorNetwork();
    QCOMPARE(network.nodes.at(1).position, QPointF(33, 7));
    QCOMPARE(network.nodes.at(2).position, QPointF(33, 27));
    QCOMPARE(network.nodes.at(0).position, QPointF(0, 0));
    // Shift toggles a node back out.
    s.pointer.click(QPointF(33, 7), Qt::ShiftModifier);
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{2});
}

// Filling needs a point inside a closed loop, which is why the square is closed here. A click
// inside records one fill and one undo step.
void TestPenToolPointer::aFillClickRecordsFillArea()
{
    PenScene s(3.0);
    HV_PathItem *item
        = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {40, 0}, {40, 40}, {0, 40}}, true));
    QVERIFY(s.pen()->beginEditing(item));
    s.pen()->setMode(PenMode::Fill);
    const int steps = s.stack()->count();
    s.pointer.click(QPointF(20, 20));
    QCOMPARE(s.stack()->count(), steps + 1);
    // The stack had that many steps before the click, so this index is the new step.
    QCOMPARE(s.stack()->text(steps), QStringLiteral("Fill Area"));
    QCOMPARE(item->syncedVectorNetwork()->fills.size(), 1);
    // Outside every loop there is nothing to fill.
    s.pointer.click(QPointF(80, 80));
    QCOMPARE(s.stack()->count(), steps + 1);
}

// Dragging the middle of a straight segment bends it so that the curve passes through the pointer.
void TestPenToolPointer::bendModeCurvesASegment()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {40, 0}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pen()->setMode(PenMode::Bend);
    s.pointer.drag(QPointF(20, 0), QPointF(20, 10));
    const VectorNetwork &network = *item->syncedVectorNetwork();
    QVERIFY(!network.segments.first().isStraight());
    // The point halfway along the curve has followed the pointer to (20,10). The handles are left
    // unchecked, as the position is calculated and compared with a tolerance.
    QVERIFY(QLineF(network.pointOnSegment(0, 0.5), QPointF(20, 10)).length() < 1e-6);
    QCOMPARE(s.stack()->text(s.stack()->count() - 1), QStringLiteral("Edit Vector"));
}

// Each row gives a mode, whether a path is being continued, the pointer with its modifiers, and
// the state expected. Rows with equal numbers are meant to look alike to the user's pointer: Ctrl
// on a segment in Pen or Move mode gives the same state as Bend mode does there.
void TestPenToolPointer::hoverStates_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("continuing");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("state");
    const int none = Qt::NoModifier;
    // The edited path runs (0,0)-(40,0)-(40,40); another shape ends at (100,0).
    QTest::newRow("pen, nothing") << int(PenMode::Pen) << false << QPointF(20, 20) << none << 1;
    QTest::newRow("pen, a node") << int(PenMode::Pen) << false << QPointF(0, 0) << none << 5;
    QTest::newRow("pen, a segment") << int(PenMode::Pen) << false << QPointF(20, 0) << none << 6;
    QTest::newRow("pen, another end") << int(PenMode::Pen) << false << QPointF(100, 0) << none << 5;
    QTest::newRow("pen, Ctrl on a segment") << int(PenMode::Pen) << false << QPointF(20, 0)
                                            << int(Qt::ControlModifier) << 9;
    QTest::newRow("drawing, nothing") << int(PenMode::Pen) << true << QPointF(20, 20) << none << 2;
    QTest::newRow("drawing, the closing node") << int(PenMode::Pen) << true << QPointF(0, 0) << none << 3;
    // The active point under the pointer counts as empty ground, so right after a click the state
    // is that of drawing on. Alt, in the next row, makes it a different target.
    QTest::newRow("drawing, the last point") << int(PenMode::Pen) << true << QPointF(40, 40) << none << 2;
    QTest::newRow("drawing, Alt on the last point") << int(PenMode::Pen) << true << QPointF(40, 40)
                                                    << int(Qt::AltModifier) << 7;
    // The end of another shape has a state of its own while drawing, apart from the one for
    // closing the path at its first node.
    QTest::newRow("drawing, another end") << int(PenMode::Pen) << true << QPointF(100, 0) << none << 4;
    // Same as over nothing, which fits the click test above: a middle node is not joined but gets
    // a new point on top.
    QTest::newRow("drawing, a middle node") << int(PenMode::Pen) << true << QPointF(40, 0) << none << 2;
    QTest::newRow("move, nothing") << int(PenMode::Move) << false << QPointF(20, 20) << none << 11;
    QTest::newRow("move, a node") << int(PenMode::Move) << false << QPointF(40, 0) << none << 8;
    QTest::newRow("move, Alt on a node") << int(PenMode::Move) << false << QPointF(40, 0)
                                         << int(Qt::AltModifier) << 7;
    QTest::newRow("move, Ctrl on a segment") << int(PenMode::Move) << false << QPointF(20, 0)
                                             << int(Qt::ControlModifier) << 9;
    QTest::newRow("bend, a segment") << int(PenMode::Bend) << false << QPointF(20, 0) << none << 9;
    QTest::newRow("bend, a node") << int(PenMode::Bend) << false << QPointF(40, 0) << none << 7;
    QTest::newRow("bend, nothing") << int(PenMode::Bend) << false << QPointF(20, 20) << none << 11;
    QTest::newRow("fill") << int(PenMode::Fill) << false << QPointF(20, 20) << none << 10;
}

void TestPenToolPointer::hoverStates()
{
    QFETCH(int, mode);
    QFETCH(bool, continuing);
    QFETCH(QPointF, pointer);
    QFETCH(int, modifiers);
    QFETCH(int, state);
    PenScene s(3.0);
    // The second shape is in the scene but not being edited; it is there for the rows that point
    // at another end.
    addNetworkItem(s.scene, polylineNetwork({{100, 0}, {120, 0}}));
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {40, 0}, {40, 40}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pen()->setMode(mode);
    if (continuing) {
        // A click on the path's end continues from it.
        s.pointer.click(QPointF(40, 40));
        QCOMPARE(s.pen()->selection().activeNode, 2);
    }
    // The state is worked out from a move with no button held, so nothing in the path changes.
    s.pointer.move(pointer, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(s.pen()->hoverState(), state);
}

INKVANE_TEST_MAIN(TestPenToolPointer)
#include "tst_pentoolpointer.moc"
