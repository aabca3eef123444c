// The pen's keys and node operations, each one undo step of its own.

#include "common/TestMain.h"
#include "tools/PenTestSupport.h"

namespace {

// The data table carries these as plain int, and undoTexts switches on them again.
enum Operation { InsertNode, MakeCorner, MakeSmooth, ChangeHandles, DeleteNodes, DeletePoint, NudgeNodes, TypeXY, RoundCorner };

// (0,0)-(20,0)-(40,0), its middle node smooth with two unequal handles.
VectorNetwork smoothLine()
{
    // Handles are offsets from their node. With the node at (20,0), the control points lie at
    // (15,2) and (28,1), so the two handles are neither opposite nor equally long. Tests of
    // corners and mirroring need both differences to see a change.
    VectorNetwork network = polylineNetwork({{0, 0}, {20, 0}, {40, 0}});
    network.segments[0].endHandle = QPointF(-5, 2);
    network.segments[1].startHandle = QPointF(8, 1);
    network.nodes[1].kind = VectorNodeKind::FreeHandles;
    return network;
}

} // namespace

// Each test builds its own PenScene, edits a small network through the pen, and then checks both
// the geometry and the undo stack. Most shapes lie untransformed in the scene, so node positions
// double as click positions.
class TestPenToolOperations : public QObject
{
    Q_OBJECT

private slots:
    void undoTexts_data();
    void undoTexts();
    void deletingSelectedNodes_data();
    void deletingSelectedNodes();
    void backspaceTakesBackTheLastPoints();
    void backspaceInsideAPathDeletesTheSelection();
    void arrowsWithoutSelectedNodesChangeNothing();
    void shiftArrowMovesTenMillimetresOnTheSheet();
    void typedCoordinatesMoveTheLeftAndTopEdges();
    void roundingUsesSheetMillimetres();
    void mirrorAngleAndLengthMakesTheOtherHandleOpposite();
    void modeKeys_data();
    void modeKeys();
};

void TestPenToolOperations::undoTexts_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("text");
    QTest::newRow("insert node") << int(InsertNode) << QStringLiteral("Insert Node");
    QTest::newRow("make corner") << int(MakeCorner) << QStringLiteral("Make Corner");
    QTest::newRow("make smooth") << int(MakeSmooth) << QStringLiteral("Make Smooth");
    QTest::newRow("handle mirroring") << int(ChangeHandles) << QStringLiteral("Change Curve Handles");
    QTest::newRow("delete nodes") << int(DeleteNodes) << QStringLiteral("Delete Nodes");
    QTest::newRow("delete point") << int(DeletePoint) << QStringLiteral("Delete Point");
    QTest::newRow("nudge") << int(NudgeNodes) << QStringLiteral("Move Nodes");
    // Typing a position gives the same undo text as nudging with the arrows.
    QTest::newRow("typed position") << int(TypeXY) << QStringLiteral("Move Nodes");
    QTest::newRow("round corner") << int(RoundCorner) << QStringLiteral("Round Corner");
}

// Runs one operation per row on the smooth line, checks the text of the newest step, then undoes
// that step and expects the former node count. The switch also checks that the operation really
// took effect, so a step with the right text but no change fails.
void TestPenToolOperations::undoTexts()
{
    QFETCH(int, operation);
    QFETCH(QString, text);
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, smoothLine());
    QVERIFY(s.pen()->beginEditing(item));
    const int steps = s.stack()->count();
    PenTool *pen = s.pen();
    switch (operation) {
    case InsertNode:
        // The curve passes x = 30 at a height of about 0.44, so the double click falls almost on
        // the second segment and splits it.
        pen->mouseDoubleClick(QPointF(30, 0.5));
        QCOMPARE(pen->network().nodes.size(), 4);
        break;
    case MakeCorner:
        // The same call works both ways: node 1 has handles and loses them, while node 0 below has
        // none and gets some.
        QVERIFY(pen->toggleCornerSmooth(1));
        QVERIFY(!pen->network().nodeHasHandles(1));
        break;
    case MakeSmooth:
        QVERIFY(pen->toggleCornerSmooth(0));
        QVERIFY(pen->network().nodeHasHandles(0));
        break;
    case ChangeHandles:
        s.pointer.click(QPointF(20, 0));
        // Kinds are passed as numbers here: 1 is MirrorAngle, as the next check shows, and the
        // mirroring test below uses 2 for MirrorAngleAndLength.
        pen->setSelectedNodesKind(1);
        QCOMPARE(pen->network().nodes.at(1).kind, VectorNodeKind::MirrorAngle);
        break;
    case DeleteNodes:
        s.pointer.click(QPointF(20, 0));
        QVERIFY(s.key(Qt::Key_Delete));
        QCOMPARE(pen->network().nodes.size(), 2);
        break;
    case DeletePoint:
        // In Pen mode a click on the path's end makes that node active, and Backspace then takes
        // back the point instead of a selection.
        pen->setMode(PenMode::Pen);
        s.pointer.click(QPointF(40, 0));
        QCOMPARE(pen->selection().activeNode, 2);
        QVERIFY(s.key(Qt::Key_Backspace));
        QCOMPARE(pen->network().nodes.size(), 2);
        QCOMPARE(pen->selection().activeNode, 1);
        // The handle with which the removed segment left node 1 becomes the pending one, so
        // drawing can go on from there with the same curve.
        QCOMPARE(pen->selection().pendingHandle, QPointF(8, 1));
        break;
    case NudgeNodes:
        s.pointer.click(QPointF(40, 0));
        // Without Shift an arrow moves by 1, and y grows downwards.
        QVERIFY(s.key(Qt::Key_Down));
        QCOMPARE(pen->network().nodes.at(2).position, QPointF(40, 1));
        break;
    case TypeXY:
        s.pointer.click(QPointF(40, 0));
        pen->moveSelectedNodesTo(QPointF(50, 5));
        QCOMPARE(pen->network().nodes.at(2).position, QPointF(50, 5));
        break;
    case RoundCorner:
        // The end node at (40,0) has one segment and so is no corner yet. Drawing on to (40,30)
        // gives it a second, after which Move mode can select it for rounding.
        pen->setMode(PenMode::Pen);
        s.pointer.click(QPointF(40, 0));
        s.pointer.click(QPointF(40, 30));
        pen->setMode(PenMode::Move);
        s.pointer.click(QPointF(40, 0));
        QCOMPARE(pen->roundSelectedCorners(5.0), 1);
        break;
    }
    QCOMPARE(s.stack()->text(s.stack()->count() - 1), text);
    // Not an exact count, because the rounding case adds a step for its extra point before the one
    // being tested.
    QVERIFY(s.stack()->count() > steps);
    s.stack()->undo();
    // Only the newest step is undone. For rounding that leaves the point drawn at (40,30), hence
    // four nodes instead of three.
    QCOMPARE(item->syncedVectorNetwork()->nodes.size(), operation == RoundCorner ? 4 : 3);
}

void TestPenToolOperations::deletingSelectedNodes_data()
{
    QTest::addColumn<int>("nodes");
    QTest::addColumn<QVector<int>>("selected");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("segmentsLeft");
    // Delete heals the path into one segment per gap; Shift+Delete breaks it.
    QTest::newRow("Delete, three middle nodes") << 5 << QVector<int>{1, 2, 3} << int(Qt::NoModifier) << 1;
    // Seven nodes have six segments. Without nodes 2 and 4 the gaps close to 1-3 and 3-5, which
    // with 0-1 and 5-6 makes four.
    QTest::newRow("Delete, two apart") << 7 << QVector<int>{2, 4} << int(Qt::NoModifier) << 4;
    // All four segments touching nodes 2 and 4 go, and only 0-1 and 5-6 stay. Node 3 is left
    // without a segment but still counts among the five remaining nodes.
    QTest::newRow("Shift+Delete, two apart") << 7 << QVector<int>{2, 4} << int(Qt::ShiftModifier) << 2;
}

// Selects the nodes by clicking them, deletes them with the row's modifiers, and compares what is
// left in the item's own network.
void TestPenToolOperations::deletingSelectedNodes()
{
    QFETCH(int, nodes);
    QFETCH(QVector<int>, selected);
    QFETCH(int, modifiers);
    QFETCH(int, segmentsLeft);
    PenScene s(3.0);
    QVector<QPointF> points;
    // A zigzag of (0,0), (20,10), (40,0) and so on, so that no three neighbouring nodes lie on one
    // line.
    for (int i = 0; i < nodes; ++i)
        points << QPointF(20 * i, (i % 2) * 10);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork(points));
    QVERIFY(s.pen()->beginEditing(item));
    // Shift adds each node to the selection; a plain click would replace the one before.
    for (int node : selected)
        s.pointer.click(points.at(node), Qt::ShiftModifier);
    QCOMPARE(s.pen()->selection().nodes, selected);
    QVERIFY(s.key(Qt::Key_Delete, Qt::KeyboardModifiers(modifiers)));
    const VectorNetwork *network = item->syncedVectorNetwork();
    QCOMPARE(network->nodes.size(), nodes - selected.size());
    QCOMPARE(network->segments.size(), segmentsLeft);
    QCOMPARE(s.stack()->text(s.stack()->count() - 1), QStringLiteral("Delete Nodes"));
    QVERIFY(s.pen()->selection().nodes.isEmpty());
}

// Takes a two-point path back point by point, down to nothing, and then brings the first point
// back. It covers the change from a path that is an item with undo steps to a lone point that only
// the pen knows.
void TestPenToolOperations::backspaceTakesBackTheLastPoints()
{
    PenScene s(3.0);
    s.startDrawing();
    // The drag gives the first point a handle of (0,10), which must survive both Backspace and
    // redo below.
    s.pointer.drag(QPointF(10, 10), QPointF(10, 20));
    s.pointer.click(QPointF(40, 10));
    // Two points make one step: the first click alone adds nothing to the stack, and the item
    // comes with the second.
    QCOMPARE(s.stack()->count(), 1);
    HV_PathItem *drawn = s.pen()->item();

    QVERIFY(s.key(Qt::Key_Backspace));
    QCOMPARE(s.stack()->count(), 2);
    // One point cannot make a path, so taking back the second removes the whole item from the
    // scene, as a step of its own.
    QCOMPARE(s.stack()->text(1), QStringLiteral("Delete Vector"));
    QVERIFY(!pathItems(s.scene).contains(drawn));
    QVERIFY(!s.pen()->item());
    QCOMPARE(s.pen()->network().nodes.size(), 1);
    QCOMPARE(s.pen()->network().nodes.first().position, QPointF(10, 10));
    QCOMPARE(s.pen()->selection().activeNode, 0);
    QCOMPARE(s.pen()->selection().pendingHandle, QPointF(0, 10));
    // The point left over is provisional again, just as after the very first click: active, with
    // its handle pending, and without an item.
    QCOMPARE(s.pen()->provisionalNode(), 0);

    // The lone point goes without a step and comes back with redo.
    QVERIFY(s.key(Qt::Key_Backspace));
    QVERIFY(s.pen()->network().nodes.isEmpty());
    QCOMPARE(s.stack()->count(), 2);
    // The key goes through the pen, which restores the point itself, since the stack holds no step
    // for it.
    QVERIFY(s.key(Qt::Key_Y, Qt::ControlModifier));
    QCOMPARE(s.pen()->network().nodes.size(), 1);
    QCOMPARE(s.pen()->selection().activeNode, 0);
    QCOMPARE(s.pen()->selection().pendingHandle, QPointF(0, 10));
}

// Backspace takes back a point only at the end of a path. On a middle node it falls back to
// deleting the selection, which joins the neighbours.
void TestPenToolOperations::backspaceInsideAPathDeletesTheSelection()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {40, 0}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pen()->setMode(PenMode::Pen);
    s.pointer.click(QPointF(20, 0));
    QCOMPARE(s.pen()->selection().activeNode, 1);
    // Node 1 has a segment on both sides, so the call refuses and changes nothing; the key press
    // below still finds all three nodes.
    QVERIFY(!s.pen()->deleteActivePoint());
    QVERIFY(s.key(Qt::Key_Backspace));
    QCOMPARE(item->syncedVectorNetwork()->nodes.size(), 2);
    QCOMPARE(item->syncedVectorNetwork()->segments.size(), 1);
    QCOMPARE(s.stack()->text(s.stack()->count() - 1), QStringLiteral("Delete Nodes"));
}

void TestPenToolOperations::arrowsWithoutSelectedNodesChangeNothing()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}}));
    QVERIFY(s.pen()->beginEditing(item));
    const QPainterPath before = item->path();
    const int steps = s.stack()->count();
    // The pen reports each arrow as consumed although nothing moves, so the key does not go on to
    // other handlers.
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        QVERIFY(s.key(key, Qt::ShiftModifier));
    QCOMPARE(s.stack()->count(), steps);
    QCOMPARE(item->path(), before);
}

// Steps are measured in the scene, not in the item's own units, so the item is turned and scaled
// unevenly to tell the two apart.
void TestPenToolOperations::shiftArrowMovesTenMillimetresOnTheSheet()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}}));
    // QTransform applies the scale to a point first and the rotation after it: (20,0) becomes
    // (40,0) and then about (34.64, 20).
    item->setTransform(QTransform().rotate(30).scale(2, 0.5));
    QVERIFY(s.pen()->beginEditing(item));
    const QPointF sceneBefore = item->sceneTransform().map(QPointF(20, 0));
    s.pointer.click(sceneBefore);
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{1});
    QVERIFY(s.key(Qt::Key_Right, Qt::ShiftModifier));
    QVERIFY(s.key(Qt::Key_Up));
    const QPointF sceneAfter = item->sceneTransform().map(item->syncedVectorNetwork()->nodes.at(1).position);
    // Shift+Right adds 10 and the plain Up takes 1 from y, so the node ends near (44.64, 19). The
    // tolerance is for rounding on the way into item units and back.
    QVERIFY(QLineF(sceneAfter, sceneBefore + QPointF(10, -1)).length() < 1e-9);
}

// The typed position is that of the box around the selected nodes, not of any one node.
void TestPenToolOperations::typedCoordinatesMoveTheLeftAndTopEdges()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{10, 30}, {20, 5}, {40, 25}, {60, 60}}));
    QVERIFY(s.pen()->beginEditing(item));
    for (const QPointF &p : {QPointF(10, 30), QPointF(20, 5), QPointF(40, 25)})
        s.pointer.click(p, Qt::ShiftModifier);
    QPointF topLeft;
    QVERIFY(s.pen()->selectedNodesTopLeft(&topLeft));
    // The left edge comes from the node at (10,30) and the top edge from the one at (20,5), so no
    // node lies at this corner.
    QCOMPARE(topLeft, QPointF(10, 5));
    const int steps = s.stack()->count();

    // Moving to the place where the selection already is must not leave an empty undo step.
    s.pen()->moveSelectedNodesTo(topLeft);
    QCOMPARE(s.stack()->count(), steps);

    // From (10,5) to (0,0) is a shift of (-10,-5) for each selected node, so (40,25) goes to
    // (30,20). The fourth node is not selected and stays.
    s.pen()->moveSelectedNodesTo(QPointF(0, 0));
    QCOMPARE(s.stack()->count(), steps + 1);
    const VectorNetwork *network = item->syncedVectorNetwork();
    QCOMPARE(network->nodes.at(0).position, QPointF(0, 25));
    QCOMPARE(network->nodes.at(1).position, QPointF(10, 0));
    QCOMPARE(network->nodes.at(2).position, QPointF(30, 20));
    QCOMPARE(network->nodes.at(3).position, QPointF(60, 60));
}

// 5 mm on the sheet is 2.5 units of an item scaled by 2; the two new nodes
// of each rounded corner are selected afterwards.
void TestPenToolOperations::roundingUsesSheetMillimetres()
{
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, true));
    item->setTransform(QTransform::fromScale(2, 2));
    QVERIFY(s.pen()->beginEditing(item));
    // Clicks are scene points: the scale of 2 shows the nodes (20,0) and (20,20) at (40,0) and
    // (40,40).
    s.pointer.click(QPointF(40, 0));
    s.pointer.click(QPointF(40, 40), Qt::ShiftModifier);
    QCOMPARE(s.pen()->selection().nodes, (QVector<int>{1, 2}));
    QVERIFY(s.pen()->canRoundSelectedCorners());
    QCOMPARE(s.pen()->roundSelectedCorners(5.0), 2);

    const VectorNetwork &network = s.pen()->network();
    // Two of the four nodes are each replaced by two, so 4 - 2 + 4 = 6.
    QCOMPARE(network.nodes.size(), 6);
    const QVector<int> selected = s.pen()->selection().nodes;
    QCOMPARE(selected.size(), 4);
    QVector<QPointF> positions;
    for (int node : selected)
        positions << network.nodes.at(node).position;
    // Each tangent lies 2.5 item units from its corner along a side: (20,0) gives (17.5,0) and
    // (20,2.5). They are searched for in any order, so the numbering of new nodes is left free.
    for (const QPointF &tangent : {QPointF(17.5, 0), QPointF(20, 2.5), QPointF(20, 17.5), QPointF(17.5, 20)}) {
        QVERIFY2(std::any_of(positions.cbegin(), positions.cend(),
                             [&](const QPointF &p) { return QLineF(p, tangent).length() < 1e-9; }),
                 qPrintable(QStringLiteral("%1, %2").arg(tangent.x()).arg(tangent.y())));
    }
    QCOMPARE(s.stack()->text(s.stack()->count() - 1), QStringLiteral("Round Corner"));
    // A radius of zero rounds nothing, and the returned count is 0.
    QVERIFY(!s.pen()->roundSelectedCorners(0.0));
}

void TestPenToolOperations::mirrorAngleAndLengthMakesTheOtherHandleOpposite()
{
    PenScene s(3.0);
    VectorNetwork network = smoothLine();
    // A third segment at the last node.
    network.nodes.append({QPointF(40, 30), VectorNodeKind::FreeHandles});
    network.nodes.append({QPointF(60, 0), VectorNodeKind::FreeHandles});
    // Node 2 already ends the second segment; these two make three segments at it, so none of its
    // handles has a single opposite one.
    network.segments.append({2, 3, QPointF(), QPointF()});
    network.segments.append({2, 4, QPointF(), QPointF()});
    HV_PathItem *item = addNetworkItem(s.scene, network);
    QVERIFY(s.pen()->beginEditing(item));
    s.pointer.click(QPointF(20, 0));
    QVERIFY(s.pen()->canSetHandleMirroring());
    // Kind 0 is FreeHandles, which smoothLine gave to this node.
    QCOMPARE(s.pen()->selectedNodeKind(), 0);
    s.pen()->setSelectedNodesKind(2);
    const VectorNetwork *edited = item->syncedVectorNetwork();
    // The incoming handle stays and the outgoing one becomes its exact negative. Its old length is
    // given up too, as kind 2 mirrors length as well as angle.
    QCOMPARE(edited->segments.at(0).endHandle, QPointF(-5, 2));
    QCOMPARE(edited->segments.at(1).startHandle, QPointF(5, -2));
    QCOMPARE(s.pen()->selectedNodeKind(), 2);

    const int steps = s.stack()->count();
    s.pointer.click(QPointF(40, 0));
    QVERIFY(!s.pen()->canSetHandleMirroring());
    // At the branching node the call has no effect: no undo step is added, and the node keeps its
    // kind.
    s.pen()->setSelectedNodesKind(1);
    QCOMPARE(s.stack()->count(), steps);
    QCOMPARE(item->syncedVectorNetwork()->nodes.at(2).kind, VectorNodeKind::MirrorAngleAndLength);
}

// The rows with consumed set to false expect Bend, the mode in which modeKeys starts, because a
// letter with a modifier must leave the mode alone.
void TestPenToolOperations::modeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("mode");
    QTest::newRow("V") << int(Qt::Key_V) << int(Qt::NoModifier) << true << int(PenMode::Move);
    QTest::newRow("P") << int(Qt::Key_P) << int(Qt::NoModifier) << true << int(PenMode::Pen);
    QTest::newRow("B") << int(Qt::Key_B) << int(Qt::NoModifier) << true << int(PenMode::Fill);
    QTest::newRow("Ctrl+B") << int(Qt::Key_B) << int(Qt::ControlModifier) << false << int(PenMode::Bend);
    QTest::newRow("Shift+V") << int(Qt::Key_V) << int(Qt::ShiftModifier) << false << int(PenMode::Bend);
}

void TestPenToolOperations::modeKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, consumed);
    QFETCH(int, mode);
    PenScene s(3.0);
    s.startDrawing();
    // Bend is none of the modes the three letters choose, so each row shows clearly whether the
    // key switched it.
    s.pen()->setMode(PenMode::Bend);
    QCOMPARE(s.key(key, Qt::KeyboardModifiers(modifiers)), consumed);
    QCOMPARE(s.pen()->mode(), mode);
}

INKVANE_TEST_MAIN(TestPenToolOperations)
#include "tst_pentooloperations.moc"
