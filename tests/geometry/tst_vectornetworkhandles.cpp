/*
 * Checks the operations that change handles and node kinds: making a node a corner or smooth,
 * setting one handle, and bending a segment through a point. Most of the work happens at node 0 of
 * corner(), where the incoming handle is the end handle of segment 0 and the outgoing one is the
 * start handle of segment 1. A node's kind decides whether changing one of these two also moves
 * the other.
 */
#include "common/TestMain.h"

#include "geometry/VectorNetwork.h"

#include <cmath>

namespace {

// Node 0 in the middle, joined to node 1 by segment 0 (1 -> 0) and to node 2
// by segment 1 (0 -> 2).
VectorNetwork corner(QPointF previous, QPointF next)
{
    // The two segments meet node 0 with different ends, so a method that looks at start handles
    // alone would miss half of the node.
    VectorNetwork network;
    network.nodes = {{{0, 0}}, {previous}, {next}};
    network.segments = {{1, 0, {}, {}}, {0, 2, {}, {}}};
    return network;
}

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-12)
{
    // A NaN coordinate makes the comparison false, so a broken result fails the check and does not
    // slip through.
    return std::hypot(a.x() - b.x(), a.y() - b.y()) < tolerance;
}

} // namespace

class TestVectorNetworkHandles : public QObject
{
    Q_OBJECT

private slots:
    void makeCornerStraightens();
    void makeSmooth_data();
    void makeSmooth();
    void makeSmoothOtherDegrees();
    void setSegmentHandle_data();
    void setSegmentHandle();
    void bendStraightSegment();
    void bendLimitsParameter_data();
    void bendLimitsParameter();
};

void TestVectorNetworkHandles::makeCornerStraightens()
{
    VectorNetwork network = corner({-1, 0}, {2, 0});
    // One handle at the far end and two at node 0. makeCorner(0) may clear the last two but not
    // the first, which belongs to node 1.
    network.segments[0].startHandle = QPointF(0, 1);
    network.segments[0].endHandle = QPointF(-0.3, 0.1);
    network.segments[1].startHandle = QPointF(0.3, 0.1);
    network.segments[1].endHandle = QPointF();
    network.nodes[0].kind = VectorNodeKind::MirrorAngleAndLength;
    const VectorNetwork before = network;

    // The network has nodes 0 to 2, so index 5 must change nothing.
    network.makeCorner(5);
    QCOMPARE(network, before);

    network.makeCorner(0);
    QCOMPARE(network.nodes.at(0).kind, VectorNodeKind::FreeHandles);
    QCOMPARE(network.segments.at(0).endHandle, QPointF());
    QCOMPARE(network.segments.at(0).startHandle, QPointF(0, 1)); // the far end keeps its handle
    QVERIFY(!network.segments.at(0).isStraight());
    // Segment 1 had a handle at node 0 alone, so clearing that one makes it straight. Segment 0
    // stays curved through its far handle.
    QVERIFY(network.segments.at(1).isStraight());
    QVERIFY(!network.nodeHasHandles(0));
}

void TestVectorNetworkHandles::makeSmooth_data()
{
    QTest::addColumn<QPointF>("previous");
    QTest::addColumn<QPointF>("next");
    QTest::addColumn<QPointF>("inHandle");
    QTest::addColumn<QPointF>("outHandle");

    const double third = 1.0 / 3.0;
    const double diagonal = third / std::sqrt(2.0);
    // A handle is a third as long as its own segment. With neighbours at distance 1 and 2 the
    // incoming handle has length 1/3 and the outgoing one 2/3.
    QTest::newRow("straight") << QPointF(-1, 0) << QPointF(2, 0) << QPointF(-third, 0) << QPointF(2 * third, 0);
    // Both handles lie along the line from the previous to the next neighbour, here (1, -1) /
    // sqrt(2). With segments of length 1 each component is 1/3 / sqrt(2), about 0.2357.
    QTest::newRow("right angle") << QPointF(0, 1) << QPointF(1, 0) << QPointF(-diagonal, diagonal)
                                 << QPointF(diagonal, -diagonal);
}

void TestVectorNetworkHandles::makeSmooth()
{
    QFETCH(QPointF, previous);
    QFETCH(QPointF, next);
    QFETCH(QPointF, inHandle);
    QFETCH(QPointF, outHandle);

    VectorNetwork network = corner(previous, next);
    network.makeSmooth(0);
    QVERIFY(near(network.segments.at(0).endHandle, inHandle));
    QVERIFY(near(network.segments.at(1).startHandle, outHandle));
    // Angle alone is mirrored, because the two lengths follow their segments and may differ, as in
    // the straight row.
    QCOMPARE(network.nodes.at(0).kind, VectorNodeKind::MirrorAngle);
    QCOMPARE(network.segments.at(0).startHandle, QPointF()); // the neighbours' ends stay
    QCOMPARE(network.segments.at(1).endHandle, QPointF());
    // Compares the table's expected value with a written-out decimal, so a slip in the formulas
    // for third and diagonal shows up here.
    QCOMPARE(QString::number(std::abs(inHandle.x()), 'f', 4),
             QLatin1String(previous.y() == 0 ? "0.3333" : "0.2357"));
}

void TestVectorNetworkHandles::makeSmoothOtherDegrees()
{
    VectorNetwork network = corner({-3, 0}, {0, 6});
    network.nodes.append({{0, -9}});
    network.segments.append({0, 3, {}, {}});
    network.nodes[2].kind = VectorNodeKind::MirrorAngle;

    // An end node: its one handle points at its neighbour.
    network.makeSmooth(2);
    // The neighbour of node 2 lies at (0, 0), an offset of (0, -6), and a third of that is (0,
    // -2). With no opposite handle to mirror, the kind falls back to free.
    QVERIFY(near(network.segments.at(1).endHandle, QPointF(0, -2)));
    QCOMPARE(network.nodes.at(2).kind, VectorNodeKind::FreeHandles);

    // Three segments: each handle points at its own neighbour.
    network.nodes[0].kind = VectorNodeKind::MirrorAngleAndLength;
    network.makeSmooth(0);
    // With three ends there is no single line through the node. The offsets (-3, 0), (0, 6) and
    // (0, -9) are each divided by 3, and the kind becomes free again.
    QVERIFY(near(network.segments.at(0).endHandle, QPointF(-1, 0)));
    QVERIFY(near(network.segments.at(1).startHandle, QPointF(0, 2)));
    QVERIFY(near(network.segments.at(2).startHandle, QPointF(0, -3)));
    QCOMPARE(network.nodes.at(0).kind, VectorNodeKind::FreeHandles);

    // A node without segments keeps everything, its kind included.
    network.nodes.append({{5, 5}, VectorNodeKind::MirrorAngle});
    const VectorNetwork before = network;
    // Node 4 exists but has no segment, while -1 is no node at all; both calls are no-ops.
    network.makeSmooth(4);
    network.makeSmooth(-1);
    QCOMPARE(network, before);
}

void TestVectorNetworkHandles::setSegmentHandle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("free");
    QTest::addColumn<bool>("thirdSegment");
    QTest::addColumn<QPointF>("handle");
    QTest::addColumn<QPointF>("other");
    QTest::addColumn<int>("kindAfter");

    // The other handle at node 0 starts as (-2, 0).
    QTest::newRow("free kind") << 0 << false << false << QPointF(0, 3) << QPointF(-2, 0) << 0;
    // Mirroring the angle turns the other handle to point away from (0, 3) but keeps its length of
    // 2, giving (0, -2). The next row also copies the length and gives (0, -3).
    QTest::newRow("mirror angle") << 1 << false << false << QPointF(0, 3) << QPointF(0, -2) << 1;
    QTest::newRow("mirror angle and length") << 2 << false << false << QPointF(0, 3) << QPointF(0, -3) << 2;
    // Freeing sets the kind to 0 before any mirroring, so the other handle stays at (-2, 0)
    // although the node began with kind 2.
    QTest::newRow("freed") << 2 << true << false << QPointF(0, 3) << QPointF(-2, 0) << 0;
    // A third segment leaves no single opposite handle, so nothing is mirrored, yet the kind is
    // kept.
    QTest::newRow("three ends") << 2 << false << true << QPointF(0, 3) << QPointF(-2, 0) << 2;
    // A zero handle has no direction to mirror, so the other handle must stay as it is.
    QTest::newRow("zero handle") << 1 << false << false << QPointF(0, 0) << QPointF(-2, 0) << 1;
}

void TestVectorNetworkHandles::setSegmentHandle()
{
    QFETCH(int, kind);
    QFETCH(bool, free);
    QFETCH(bool, thirdSegment);
    QFETCH(QPointF, handle);
    QFETCH(QPointF, other);
    QFETCH(int, kindAfter);

    VectorNetwork network = corner({-6, 0}, {6, 0});
    network.segments[0].endHandle = QPointF(-2, 0);
    network.nodes[0].kind = VectorNodeKind(kind);
    if (thirdSegment) {
        network.nodes.append({{0, 6}});
        network.segments.append({0, 3, {}, {}});
    }
    // The true selects the start end of segment 1, which is the one at node 0.
    network.setSegmentHandle(1, true, handle, free);
    QCOMPARE(network.segments.at(1).startHandle, handle);
    QVERIFY(near(network.segments.at(0).endHandle, other));
    QCOMPARE(int(network.nodes.at(0).kind), kindAfter);

    const VectorNetwork before = network;
    // A bad segment index has no effect, even with the freeing flag set.
    network.setSegmentHandle(7, true, QPointF(1, 1), true);
    QCOMPARE(network, before);
}

void TestVectorNetworkHandles::bendStraightSegment()
{
    VectorNetwork network;
    network.nodes = {{{0, 0}, VectorNodeKind::MirrorAngle}, {{3, 0}, VectorNodeKind::MirrorAngleAndLength}};
    network.segments = {{0, 1, {}, {}}};
    // Pulls the middle of the line from (1.5, 0) up to (1.5, 1). The line first counts as a cubic
    // with handles a third long, (1, 0) and (-1, 0). The two control points together weigh 3/4 at
    // t = 0.5, so both must rise by 4/3 to lift the curve by 1.
    network.bendSegment(0, 0.5, QPointF(1.5, 1));
    QVERIFY(near(network.segments.at(0).startHandle, QPointF(1, 4.0 / 3.0)));
    QVERIFY(near(network.segments.at(0).endHandle, QPointF(-1, 4.0 / 3.0)));
    QVERIFY(near(network.pointOnSegment(0, 0.5), QPointF(1.5, 1)));
    // Both handles have moved without regard to the neighbouring segments, so a mirroring kind at
    // either end would no longer hold.
    QCOMPARE(network.nodes.at(0).kind, VectorNodeKind::FreeHandles);
    QCOMPARE(network.nodes.at(1).kind, VectorNodeKind::FreeHandles);
}

void TestVectorNetworkHandles::bendLimitsParameter_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("effective");

    // The parameter is limited to 0.05 to 0.95. At 0 or 1 the curve sits on a node whatever its
    // handles are, so no handle could bring it to the target.
    QTest::newRow("0.99") << 0.99 << 0.95;
    QTest::newRow("0") << 0.0 << 0.05;
    QTest::newRow("0.05") << 0.05 << 0.05;
    // NaN is taken as the lower limit and must not reach the handles.
    QTest::newRow("nan") << std::nan("") << 0.05;
    QTest::newRow("0.3") << 0.3 << 0.3;
}

void TestVectorNetworkHandles::bendLimitsParameter()
{
    QFETCH(double, t);
    QFETCH(double, effective);

    VectorNetwork network;
    network.nodes = {{{0, 0}}, {{3, 0}}};
    network.segments = {{0, 1, {1, 1}, {-1, 1}}};
    // Bends with the raw t, then looks for the target at the limited one. Close to the limits the
    // control points weigh little, about 0.135 and 0.007 at t = 0.05, so handles can grow long and
    // rounding errors with them.
    network.bendSegment(0, t, QPointF(2, 3));
    QVERIFY(near(network.pointOnSegment(0, effective), QPointF(2, 3), 1e-9));
}

INKVANE_TEST_MAIN(TestVectorNetworkHandles)
#include "tst_vectornetworkhandles.moc"
