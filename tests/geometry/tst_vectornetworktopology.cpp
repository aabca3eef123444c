/*
 * Checks how a VectorNetwork keeps its nodes, segments, loops and fills consistent when its
 * topology is edited. The helpers build small networks from painter paths, and a test then edits
 * one and compares indices, handles and loops with values worked out by hand. Loop entries are
 * one-based segment numbers, and a negative entry means the segment is walked from its end to its
 * start. The first pathLoopCount loops come from drawn paths, and the loops after them are cycles
 * found by rebuildLoops. Refused edits are compared with a copy taken beforehand, since they must
 * leave the network unchanged.
 */
#include "common/TestMain.h"

#include "geometry/VectorNetwork.h"

#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace {

using Loop = QVector<qint32>;

// Needs at least one point, because constFirst has no answer for an empty vector. Nodes come out
// in the order of the points and segment i starts at node i, which the index checks below rely on.
// With closed set, a last segment leads back to node 0.
VectorNetwork polygon(const QVector<QPointF> &points, bool closed)
{
    QPainterPath path;
    path.moveTo(points.constFirst());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    if (closed)
        path.closeSubpath();
    return VectorNetwork::fromPainterPath(path);
}

// The sides are 10 long. Segment 0 runs from node 0 to node 1 and segment 3 from node 3 back to
// node 0, so the path loop is {1, 2, 3, 4}.
VectorNetwork unitSquare()
{
    return polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
}

double length(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

// The tolerance is an absolute distance, which suits the small coordinates used here but would be
// too strict for very large ones.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return length(a - b) < tolerance;
}

} // namespace

class TestVectorNetworkTopology : public QObject
{
    Q_OBJECT

private slots:
    void splitStraightSegment();
    void splitLimits_data();
    void splitLimits();
    void splitCurveKeepsShape();
    void splitUpdatesLoops();
    void squareLoops();
    void parallelAndSelfSegments();
    void ringCycleClimbsBothSides();
    void dissolveNode();
    void dissolveRefused_data();
    void dissolveRefused();
    void removeNodeOfClosedLoop();
    void removeNodesHealing();
    void roundRightAngle();
    void roundCornerRefused_data();
    void roundCornerRefused();
    void roundCornerLimitedBySegmentLength();
    void appendShiftsIndices();
};

void TestVectorNetworkTopology::splitStraightSegment()
{
    VectorNetwork network = polygon({{0, 0}, {2, 0}}, false);
    // The new node goes to the end of the list, so nodes 0 and 1 keep their indices. The old
    // segment stays at index 0 as the first half, and the second half is appended as segment 1.
    QCOMPARE(network.splitSegment(0, 0.5), 2);
    QCOMPARE(network.nodes.size(), 3);
    QCOMPARE(network.nodes.at(2).position, QPointF(1, 0));
    QCOMPARE(network.nodes.at(2).kind, VectorNodeKind::MirrorAngle);
    QCOMPARE(network.segments.size(), 2);
    QCOMPARE(network.segments.at(0).startNode, 0);
    QCOMPARE(network.segments.at(0).endNode, 2);
    QCOMPARE(network.segments.at(1).startNode, 2);
    QCOMPARE(network.segments.at(1).endNode, 1);
    QVERIFY(network.segments.at(0).isStraight());
    QVERIFY(network.segments.at(1).isStraight());
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::splitLimits_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<double>("t");
    QTest::addColumn<int>("result");

    // A split this close to an end would leave a segment of almost no length, so the existing end
    // node is returned instead: node 0 for 1e-6 and node 1 for 0.999999. A parameter before the
    // start counts as the start.
    QTest::newRow("t at start") << 0 << 1e-6 << 0;
    QTest::newRow("t before start") << 0 << -0.5 << 0;
    QTest::newRow("t at end") << 0 << 0.999999 << 1;
    // A segment index outside the list gives -1, which cannot be mistaken for a node.
    QTest::newRow("index -1") << -1 << 0.5 << -1;
    QTest::newRow("index = count") << 1 << 0.5 << -1;
}

void TestVectorNetworkTopology::splitLimits()
{
    QFETCH(int, segment);
    QFETCH(double, t);
    QFETCH(int, result);

    VectorNetwork network = polygon({{0, 0}, {2, 0}}, false);
    const VectorNetwork before = network;
    QCOMPARE(network.splitSegment(segment, t), result);
    QCOMPARE(network, before);
}

void TestVectorNetworkTopology::splitCurveKeepsShape()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(QPointF(1, 3), QPointF(4, 3), QPointF(5, 0));
    VectorNetwork network = VectorNetwork::fromPainterPath(path);
    const VectorNetwork original = network;
    // Away from the middle, so that halves swapped or measured from the wrong end would show up.
    const double t = 0.3;
    QCOMPARE(network.splitSegment(0, t), 2);
    QVERIFY(near(network.nodes.at(2).position, original.pointOnSegment(0, t)));
    // Parameter u of a half maps back to the whole curve as u * t or t + u * (1 - t). For u = 0.5
    // and t = 0.3 that is 0.15 on the first half and 0.65 on the second.
    for (double u : {0.0, 0.25, 0.5, 0.8, 1.0}) {
        QVERIFY(near(network.pointOnSegment(0, u), original.pointOnSegment(0, u * t)));
        QVERIFY(near(network.pointOnSegment(1, u), original.pointOnSegment(0, t + u * (1 - t))));
    }
}

void TestVectorNetworkTopology::splitUpdatesLoops()
{
    VectorNetwork network = polygon({{0, 0}, {2, 0}}, false);
    // A second segment back from node 1 to node 0 closes a lens. It is then listed once in each
    // direction, the first as a path loop and the second as a found cycle.
    network.segments.append({1, 0, {}, {}});
    network.loops = {Loop{1, 2}, Loop{-2, -1}};
    network.pathLoopCount = 1;
    QCOMPARE(network.splitSegment(0, 0.5), 2);
    // The second half is segment 2, entry 3. Walked forwards, 1 becomes 1, 3; walked backwards, -1
    // becomes -3, -1, because the second half is then met first. Putting the pair in the same
    // order for both directions would break the chain of nodes.
    QCOMPARE(network.loops, (QVector<Loop>{Loop{1, 3, 2}, Loop{-2, -3, -1}}));
    QCOMPARE(network.pathLoopCount, 1);
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::squareLoops()
{
    VectorNetwork network = unitSquare();
    QCOMPARE(network.loops, QVector<Loop>{Loop({1, 2, 3, 4})});
    network.rebuildLoops();
    QCOMPARE(network.loops, QVector<Loop>{Loop({1, 2, 3, 4})}); // its cycle lies in the path loop

    // The diagonal is segment 4, entry 5, and cuts the square into two triangles.
    network.segments.append({0, 2, {}, {}});
    network.rebuildLoops();
    QCOMPARE(network.pathLoopCount, 1);
    // The loop {2, -5, 1} visits nodes 1, 2, 0 and returns to 1, taking the diagonal against its
    // direction. The loop {3, 4, 5} visits 2, 3, 0 and returns to 2. The path loop stays in front
    // and is not counted as a cycle again.
    QCOMPARE(network.loops, (QVector<Loop>{Loop{1, 2, 3, 4}, Loop{2, -5, 1}, Loop{3, 4, 5}}));
    QVERIFY(network.isValid());

    // Stale cycles are replaced, not added to.
    network.rebuildLoops();
    QCOMPARE(network.loops.size(), 3);
}

void TestVectorNetworkTopology::parallelAndSelfSegments()
{
    VectorNetwork network;
    network.nodes = {{{0, 0}, VectorNodeKind::FreeHandles}, {{4, 0}, VectorNodeKind::FreeHandles}};
    // Segments 0 and 1 join the same two nodes but bulge to opposite sides, and segment 2 starts
    // and ends at node 1. A search that knew segments just by their node pairs would miss the lens
    // between the first two.
    network.segments = {{0, 1, {0, 1}, {0, 1}}, {0, 1, {0, -1}, {0, -1}}, {1, 1, {1, 1}, {1, -1}}};
    network.rebuildLoops();
    // The lens goes out along segment 1 and back along segment 0, and the segment from a node to
    // itself is a loop of one entry.
    QCOMPARE(network.loops, (QVector<Loop>{Loop{2, -1}, Loop{3}}));
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::ringCycleClimbsBothSides()
{
    // A hexagon drawn as an open chain that happens to end at its start: the
    // cycle through segment 3 climbs both sides of the search tree.
    VectorNetwork network = polygon({{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}}, false);
    network.segments.append({5, 0, {}, {}});
    network.rebuildLoops();
    // Entry 4 is segment 3, from node 3 to node 4. The walk goes on through 5 and 0 and then up
    // the other side through 1 and 2 to node 3, so both branches must be joined in the right order
    // and direction.
    QCOMPARE(network.loops, QVector<Loop>{Loop({4, 5, 6, 1, 2, 3})});
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::dissolveNode()
{
    // 0 -(0)-> 1 -(1)-> 2 -(2)-> 3, node 1 merges segments 0 and 1.
    VectorNetwork network = polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false);
    // The handle at the far end of segment 1 and the kind of node 2 mark what has to survive the
    // merge. Node 2 becomes node 1 afterwards, and its kind must move with it.
    network.segments[1].endHandle = QPointF(0, 1);
    network.nodes[2].kind = VectorNodeKind::MirrorAngleAndLength;
    QVERIFY(network.dissolveNode(1));
    QCOMPARE(network.nodes.size(), 3);
    QCOMPARE(network.segments.size(), 2);
    QCOMPARE(network.segments.at(0).startNode, 0);
    QCOMPARE(network.segments.at(0).endNode, 1);
    QCOMPARE(network.segments.at(0).endHandle, QPointF(0, 1));
    QCOMPARE(network.segments.at(1).startNode, 1);
    QCOMPARE(network.nodes.at(1).kind, VectorNodeKind::MirrorAngleAndLength);
    QVERIFY(network.isValid());

    // Inside a closed path loop the loop survives, one entry shorter.
    VectorNetwork square = unitSquare();
    // Segments 1 and 2 merge into one, and the old segment 3 moves down to index 2. The loop {1,
    // 2, 3, 4} therefore becomes {1, 2, 3}.
    QVERIFY(square.dissolveNode(2));
    QCOMPARE(square.segments.size(), 3);
    QCOMPARE(square.loops, QVector<Loop>{Loop({1, 2, 3})});
    QCOMPARE(square.pathLoopCount, 1);
    QVERIFY(square.isValid());
}

void TestVectorNetworkTopology::dissolveRefused_data()
{
    QTest::addColumn<VectorNetwork>("network");
    QTest::addColumn<int>("node");

    const VectorNetwork chain = polygon({{0, 0}, {1, 0}, {2, 0}}, false);
    QTest::newRow("out of range") << chain << 3;
    QTest::newRow("one segment") << chain << 0;
    VectorNetwork star = chain;
    star.nodes.append({{1, 1}, VectorNodeKind::FreeHandles});
    star.segments.append({1, 3, {}, {}});
    QTest::newRow("three segments") << star << 1;
    // Both segments of node 1 lead to node 0, so merging them would leave a segment from node 0 to
    // itself.
    QTest::newRow("same far node") << polygon({{0, 0}, {1, 0}}, true) << 1;
    VectorNetwork self = chain;
    // Node 1 is touched by two segments, but one of them uses it for both ends, so there is no
    // second neighbour to join to.
    self.segments = {{0, 1, {}, {}}, {1, 1, {1, 0}, {0, 1}}};
    QTest::newRow("segment to itself") << self << 1;
}

void TestVectorNetworkTopology::dissolveRefused()
{
    QFETCH(VectorNetwork, network);
    QFETCH(int, node);
    const VectorNetwork before = network;
    QVERIFY(!network.dissolveNode(node));
    QCOMPARE(network, before);
}

void TestVectorNetworkTopology::removeNodeOfClosedLoop()
{
    VectorNetwork network = unitSquare();
    network.fills = {{{5, 5}, false}};
    // The index 7 and the index -1 are ignored, and the repeated 2 must not remove a second node
    // after the list has moved up.
    network.removeNodes({2, 7, -1, 2});
    QCOMPARE(network.nodes.size(), 3);
    // Old node 3 is now node 2, and the segment from 3 to 0 now reads 2 to 0.
    QCOMPARE(network.nodes.at(2).position, QPointF(0, 10));
    QCOMPARE(network.segments.size(), 2); // 3 -> 0 and 0 -> 1 remain
    QCOMPARE(network.segments.at(0).startNode, 0);
    QCOMPARE(network.segments.at(1).startNode, 2);
    QCOMPARE(network.segments.at(1).endNode, 0);
    // The path loop has lost two of its segments and goes, together with its count. The fill
    // stays, although nothing encloses its point any longer.
    QVERIFY(network.loops.isEmpty());
    QCOMPARE(network.pathLoopCount, 0);
    QCOMPARE(network.fills.size(), 1);
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::removeNodesHealing()
{
    // Chain 0-1-2-3-4 with a spur 3-5: node 3 has three segments and goes with
    // them; node 1 then dissolves into one segment from 0 to 2.
    VectorNetwork network = polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, false);
    network.nodes.append({{3, 1}, VectorNodeKind::FreeHandles});
    network.segments.append({3, 5, {}, {}});
    network.removeNodesHealing({3, 1, 3});
    // Six nodes less the two named ones. Nodes 4 and 5 stay without segments, and old node 2 moves
    // to index 1.
    QCOMPARE(network.nodes.size(), 4);
    QCOMPARE(network.nodes.at(1).position, QPointF(2, 0));
    QCOMPARE(network.segments.size(), 1);
    QCOMPARE(network.segments.at(0).startNode, 0);
    QCOMPARE(network.segments.at(0).endNode, 1);
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::roundRightAngle()
{
    VectorNetwork network = polygon({{10, 0}, {0, 0}, {0, 10}}, false);
    // The corner node is replaced by two tangent points, so three nodes become four. At a right
    // angle the points lie one radius from the corner, and they are returned in the order of the
    // two segments.
    const QVector<int> ends = network.roundCorner(1, 1.0);
    QCOMPARE(ends.size(), 2);
    QCOMPARE(network.nodes.size(), 4);
    QVERIFY(near(network.nodes.at(ends.at(0)).position, QPointF(1, 0)));
    QVERIFY(near(network.nodes.at(ends.at(1)).position, QPointF(0, 1)));
    QCOMPARE(network.nodes.at(ends.at(0)).kind, VectorNodeKind::FreeHandles);

    // The arc may run either way between the two ends, so it is looked up by its nodes.
    int arc = -1;
    for (int s = 0; s < network.segments.size(); ++s) {
        const VectorSegment &segment = network.segments.at(s);
        if ((segment.startNode == ends.at(0) && segment.endNode == ends.at(1))
            || (segment.startNode == ends.at(1) && segment.endNode == ends.at(0)))
            arc = s;
    }
    QVERIFY(arc >= 0);
    const VectorSegment &segment = network.segments.at(arc);
    // The handle length for an arc is 4/3 * tan(angle / 4) times the radius. A quarter circle has
    // an angle of pi/2, which gives tan(pi/8) and about 0.5523.
    const double expected = 4.0 / 3.0 * std::tan(M_PI / 8.0);
    QCOMPARE(QString::number(expected, 'f', 4), QStringLiteral("0.5523"));
    QVERIFY(std::abs(length(segment.startHandle) - expected) < 1e-9);
    QVERIFY(std::abs(length(segment.endHandle) - expected) < 1e-9);
    // Both handles point at the old corner, which was at the origin.
    const QPointF startToCorner = -network.nodes.at(segment.startNode).position;
    const QPointF endToCorner = -network.nodes.at(segment.endNode).position;
    QVERIFY(near(segment.startHandle, startToCorner * expected));
    QVERIFY(near(segment.endHandle, endToCorner * expected));
    // The arc's middle lies on the circle of radius 1 about (1, 1).
    QVERIFY(std::abs(length(network.pointOnSegment(arc, 0.5) - QPointF(1, 1)) - 1.0) < 1e-3);
    QVERIFY(network.isValid());
}

void TestVectorNetworkTopology::roundCornerRefused_data()
{
    QTest::addColumn<VectorNetwork>("network");
    QTest::addColumn<int>("node");
    QTest::addColumn<double>("radius");

    const VectorNetwork corner = polygon({{10, 0}, {0, 0}, {0, 10}}, false);
    QTest::newRow("radius 0") << corner << 1 << 0.0;
    QTest::newRow("negative radius") << corner << 1 << -1.0;
    QTest::newRow("end node") << corner << 0 << 1.0;
    QTest::newRow("out of range") << corner << 3 << 1.0;
    // The next two rows are about 0.0001 radians away from a straight line and from a full fold.
    // Angles that are merely close to these limits must be refused too, not just exact ones.
    QTest::newRow("straight through") << polygon({{-10, 0}, {0, 0}, {10, 0.001}}, false) << 1 << 1.0;
    QTest::newRow("cusp") << polygon({{10, 0}, {0, 0}, {10, 0.001}}, false) << 1 << 1.0;
    VectorNetwork star = corner;
    star.nodes.append({{-5, -5}, VectorNodeKind::FreeHandles});
    star.segments.append({1, 3, {}, {}});
    QTest::newRow("three segments") << star << 1 << 1.0;
}

void TestVectorNetworkTopology::roundCornerRefused()
{
    QFETCH(VectorNetwork, network);
    QFETCH(int, node);
    QFETCH(double, radius);
    const VectorNetwork before = network;
    QVERIFY(network.roundCorner(node, radius).isEmpty());
    QCOMPARE(network, before);
}

void TestVectorNetworkTopology::roundCornerLimitedBySegmentLength()
{
    // Segments of length 4 and 10 at a right angle: d is half of 4.
    VectorNetwork network = polygon({{4, 0}, {0, 0}, {0, 10}}, false);
    // A radius of 50 at a right angle asks for tangent points 50 away, and the limit brings them
    // to 2. The result shows that a large radius is reduced, not refused.
    const QVector<int> ends = network.roundCorner(1, 50.0);
    QCOMPARE(ends.size(), 2);
    QVERIFY(near(network.nodes.at(ends.at(0)).position, QPointF(2, 0)));
    QVERIFY(near(network.nodes.at(ends.at(1)).position, QPointF(0, 2)));
    // Arc radius d * tan(pi/4) = 2: the handles are twice the unit ones.
    const double expected = 2 * 4.0 / 3.0 * std::tan(M_PI / 8.0);
    // The shortened legs stay straight, so this test for handles picks out the arc. The expected
    // length is 2 * 0.5523, about 1.1046.
    for (const VectorSegment &segment : qAsConst(network.segments)) {
        if (!segment.isStraight()) {
            QVERIFY(std::abs(length(segment.startHandle) - expected) < 1e-9);
            QVERIFY(std::abs(length(segment.endHandle) - expected) < 1e-9);
        }
    }
}

void TestVectorNetworkTopology::appendShiftsIndices()
{
    VectorNetwork target = polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, false);
    QCOMPARE(target.nodes.size(), 5);
    QCOMPARE(target.segments.size(), 4);
    target.fillRule = 1;

    VectorNetwork other;
    other.nodes = {{{0, 0}, VectorNodeKind::FreeHandles},
                   {{1, 0}, VectorNodeKind::MirrorAngle},
                   {{0, 1}, VectorNodeKind::FreeHandles}};
    other.segments = {{0, 1, {}, {}}, {1, 0, {0, 0.5}, {0.5, 0}}};
    // The lens is stored as a path loop and again as a cycle in the other direction. Just the
    // first may arrive in the target as a path loop.
    other.loops = {Loop{-2, -1}, Loop{1, 2}};
    other.pathLoopCount = 1;
    other.fills = {{{0.5, 0.1}, true}};

    // The scaling acts on a point before the translation, so node (1, 0) becomes (2, 0) and then
    // (12, 20).
    const QTransform transform = QTransform::fromTranslate(10, 20).scale(2, 2);
    // The result is the index of the first appended node, which is also the amount added to the
    // node numbers in the appended segments.
    QCOMPARE(target.append(other, transform), 5);
    QCOMPARE(target.nodes.size(), 8);
    QCOMPARE(target.nodes.at(6).position, QPointF(12, 20));
    QCOMPARE(target.nodes.at(6).kind, VectorNodeKind::MirrorAngle);
    QCOMPARE(target.segments.at(4).startNode, 5);
    QCOMPARE(target.segments.at(4).endNode, 6);
    QCOMPARE(target.segments.at(5).startNode, 6);
    QCOMPARE(target.segments.at(5).endNode, 5);
    QVERIFY(target.segments.at(4).isStraight());
    // Handles are offsets from their node, so they are scaled but not translated: (0, 0.5) becomes
    // (0, 1).
    QCOMPARE(target.segments.at(5).startHandle, QPointF(0, 1));
    QCOMPARE(target.segments.at(5).endHandle, QPointF(1, 0));
    QCOMPARE(target.pathLoopCount, 1);
    // The target had 4 segments, so entries move 4 away from zero and keep their sign: -2 becomes
    // -6. Adding 4 to a negative entry would point at the wrong segment.
    QCOMPARE(target.loops.constFirst(), (Loop{-6, -5}));
    QCOMPARE(target.loops.size(), 1); // the appended lens is already a path loop
    QCOMPARE(target.fills.size(), 1);
    // A fill point is a position and takes the full transform. The target also keeps its own fill
    // rule.
    QCOMPARE(target.fills.at(0).point, QPointF(11, 20.2));
    QCOMPARE(target.fillRule, 1);
    QVERIFY(target.isValid());
}

// The moc output is included after this line because the class with Q_OBJECT is defined in this
// source file.
INKVANE_TEST_MAIN(TestVectorNetworkTopology)
#include "tst_vectornetworktopology.moc"
