/*
 * Checks what is drawn and clicked: hit tests on segments, fill regions and their toggling, the
 * filled outline and the stroke. Outline and regions depend on the loops and on fill seeds, points
 * that switch the region around them on or off, while the stroke follows the segments alone. The
 * first pathLoopCount loops obey the fill rule; the loops after them are cycles found by
 * rebuildLoops() and are filled regardless of it. The last three slots use very large inputs, for
 * which the outline falls back to a simpler result and says so in a message.
 */
#include "common/TestMain.h"

#include "geometry/VectorNetwork.h"

#include <QDataStream>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

namespace {

using Loop = QVector<qint32>;

// Appends a closed axis-aligned square as one more path loop.
void addSquare(VectorNetwork &network, double x, double y, double size)
{
    // The counts are taken before anything is appended, so the new indices follow on from squares
    // already in the network.
    const int node = network.nodes.size();
    const int segment = network.segments.size();
    network.nodes << VectorNode{{x, y}} << VectorNode{{x + size, y}} << VectorNode{{x + size, y + size}}
                  << VectorNode{{x, y + size}};
    Loop loop;
    for (int k = 0; k < 4; ++k) {
        // The remainder leads the fourth side back to the first corner: for k = 3 the end is node
        // + 0.
        network.segments << VectorSegment{node + k, node + (k + 1) % 4, {}, {}};
        loop << segment + k + 1;
    }
    // Path loops must come before the cycles, so the new loop goes in at the end of the path loops
    // and not at the end of the list. The count is raised afterwards, because it is also the
    // insert position.
    network.loops.insert(network.pathLoopCount, loop);
    ++network.pathLoopCount;
}

// Squares around the common centre (10, 10): 0 to 20, 2 to 18, 4 to 16 and so on. The side is 20 -
// 4 * i, so count must not exceed 5 or a square has no area.
VectorNetwork nestedSquares(int count)
{
    VectorNetwork network;
    for (int i = 0; i < count; ++i)
        addSquare(network, 2 * i, 2 * i, 20 - 4 * i);
    return network;
}

int subpathCount(const QPainterPath &path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).type == QPainterPath::MoveToElement;
    return count;
}

QPointF subpathStart(const QPainterPath &path, int subpath)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        // The counter drops at move elements only, since the right side of && is skipped for the
        // others. Asking for more subpaths than there are returns NaN, which equals no expected
        // point.
        if (path.elementAt(i).type == QPainterPath::MoveToElement && subpath-- == 0)
            return path.elementAt(i);
    }
    return QPointF(qQNaN(), qQNaN());
}

} // namespace

class TestVectorNetworkRegions : public QObject
{
    Q_OBJECT

private slots:
    void hitTestEmpty();
    void hitTestStraight_data();
    void hitTestStraight();
    void hitTestCurveThroughTransform();
    void regionOfSharedLoops();
    void regionOutsideIsEmpty();
    void noLoopsNoOutline();
    void toggleHoleTwice();
    void toggleInsideFilledArea();
    void outlineWithFilledRegionAndHole();
    void cycleLoopsAreFilled();
    void strokeOpenChain();
    void strokeClosedLoop();
    void strokeTShape();
    void strokeFigureEight();
    void hostileSeedsAreBounded();
    void hostileCyclesAreBounded();
    void hostileStreamIsBounded();
};

void TestVectorNetworkRegions::hitTestEmpty()
{
    const VectorNetwork network;
    double t = 0.7;
    QCOMPARE(network.hitTestSegment(QPointF(0, 0), QTransform(), 8, &t), -1);
    // A miss also writes t, so a caller does not go on with the parameter of an earlier hit.
    QCOMPARE(t, 0.0);
}

void TestVectorNetworkRegions::hitTestStraight_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("segment");
    QTest::addColumn<double>("t");

    // Segment 0 from (0, 0) to (10, 0), segment 1 of zero length at (20, 0),
    // segment 2 from (10, 0) to (10, 10).
    QTest::newRow("middle") << QPointF(5, 3) << 0 << 0.5;
    // The nearest point is held to the segment's ends: the pointer is 2 units before the start, so
    // t is 0 and not -0.2.
    QTest::newRow("beyond the end") << QPointF(-2, 0) << 0 << 0.0;
    // The distance is exactly 4, and a hit has to be closer than the tolerance.
    QTest::newRow("exactly at tolerance") << QPointF(5, 4) << -1 << 0.0;
    // With no length there is no direction to project on. The segment acts as a point, and t must
    // come out as 0 and not as a division by zero.
    QTest::newRow("zero length") << QPointF(20, 2) << 1 << 0.0;
    // Segments 0 and 2 share the corner (10, 0), which is sqrt(8), about 2.83, away from the
    // pointer and the nearest point of both. The lower index wins, with t = 1 at its end.
    QTest::newRow("tie goes to lower index") << QPointF(12, -2) << 0 << 1.0;
    QTest::newRow("second segment") << QPointF(11, 5) << 2 << 0.5;
}

void TestVectorNetworkRegions::hitTestStraight()
{
    QFETCH(QPointF, point);
    QFETCH(int, segment);
    QFETCH(double, t);

    VectorNetwork network;
    network.nodes = {{{0, 0}}, {{10, 0}}, {{20, 0}}, {{10, 10}}};
    network.segments = {{0, 1, {}, {}}, {2, 2, {}, {}}, {1, 3, {}, {}}};
    // Starts at a value that no row expects, so a call that leaves t unwritten is noticed.
    double found = -1;
    QCOMPARE(network.hitTestSegment(point, QTransform(), 4, &found), segment);
    QCOMPARE(found, t);
    // The parameter is optional, and a null pointer must not change which segment is found.
    QCOMPARE(network.hitTestSegment(point, QTransform(), 4, nullptr), segment);
}

void TestVectorNetworkRegions::hitTestCurveThroughTransform()
{
    // A symmetric arch in item units, seen through a 10x view: the pointer
    // just above its apex (1.5, 0.75) -> (15, 7.5) hits at t = 0.5.
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(QPointF(0, 1), QPointF(3, 1), QPointF(3, 0));
    const VectorNetwork network = VectorNetwork::fromPainterPath(path);
    const QTransform view = QTransform::fromScale(10, 10);
    double t = 0;
    // The tolerance is measured after the transform. In view units the pointer is 2.5 from the
    // apex and hits; at (15, 16) it is 8.5 away and misses a tolerance of 8.
    QCOMPARE(network.hitTestSegment(QPointF(15, 10), view, 8, &t), 0);
    QVERIFY(qAbs(t - 0.5) < 1e-6);
    QCOMPARE(network.hitTestSegment(QPointF(15, 16), view, 8, &t), -1);
    // Off-centre the parameter still lands on the nearest curve point.
    QCOMPARE(network.hitTestSegment(QPointF(5, 7), view, 8, &t), 0);
    const QPointF nearest = view.map(network.pointOnSegment(0, t));
    // Steps along the curve and requires that no sampled point is closer to the pointer than the
    // one at t. The small margin allows for rounding.
    for (double u = 0; u <= 1; u += 0.01) {
        const QPointF other = view.map(network.pointOnSegment(0, u));
        QVERIFY(QLineF(QPointF(5, 7), nearest).length() <= QLineF(QPointF(5, 7), other).length() + 1e-9);
    }
}

void TestVectorNetworkRegions::regionOfSharedLoops()
{
    // Square 0..10 with a vertical middle segment; the left half and the
    // whole square are path loops.
    VectorNetwork network;
    network.nodes = {{{0, 0}}, {{5, 0}}, {{10, 0}}, {{10, 10}}, {{5, 10}}, {{0, 10}}};
    network.segments = {{0, 1, {}, {}}, {1, 2, {}, {}}, {2, 3, {}, {}}, {3, 4, {}, {}},
                        {4, 5, {}, {}}, {5, 0, {}, {}}, {1, 4, {}, {}}};
    // Entry 7 is the middle segment, running from (5, 0) to (5, 10). The left half uses it and
    // shares entries 1, 5 and 6 with the whole square.
    network.loops = {Loop{1, 7, 5, 6}, Loop{1, 2, 3, 4, 5, 6}};
    network.pathLoopCount = 2;
    QVERIFY(network.isValid());

    // No loop describes the right half by itself. It results from the whole square, which contains
    // the point, less the left half, which does not.
    const QPainterPath right = network.fillRegionAt(QPointF(7, 5));
    QVERIFY(right.contains(QPointF(7, 5)));
    QVERIFY(right.contains(QPointF(9, 1)));
    QVERIFY(!right.contains(QPointF(3, 5)));
    QVERIFY(qAbs(right.boundingRect().left() - 5) < 1e-9);

    // This point lies in both loops, and the region must shrink to the left half, not stay the
    // whole square.
    const QPainterPath left = network.fillRegionAt(QPointF(3, 5));
    QVERIFY(left.contains(QPointF(1, 1)));
    QVERIFY(!left.contains(QPointF(7, 5)));
}

void TestVectorNetworkRegions::regionOutsideIsEmpty()
{
    const VectorNetwork network = nestedSquares(1);
    QVERIFY(network.fillRegionAt(QPointF(30, 30)).isEmpty());
    QVERIFY(!network.fillRegionAt(QPointF(10, 10)).isEmpty());
}

void TestVectorNetworkRegions::noLoopsNoOutline()
{
    VectorNetwork network = nestedSquares(1);
    network.loops.clear();
    network.pathLoopCount = 0;
    network.fills = {{{5, 5}, true}};
    QVERIFY(network.outlinePath().isEmpty());
    // Without loops there is no region to toggle. The call reports false and leaves the existing
    // seed in place.
    QVERIFY(!network.toggleFillAt(QPointF(5, 5)));
    QCOMPARE(network.fills.size(), 1);
}

void TestVectorNetworkRegions::toggleHoleTwice()
{
    VectorNetwork network = nestedSquares(2); // 0..20 around 2..18, odd-even
    const QPointF hole(10, 10);
    QVERIFY(network.outlinePath().contains(QPointF(1, 10)));
    QVERIFY(!network.outlinePath().contains(hole));

    // The hole is empty under the odd-even rule, so the toggle stores a seed that fills it. The
    // ring around it must not change.
    QVERIFY(network.toggleFillAt(hole));
    QCOMPARE(network.fills.size(), 1);
    QCOMPARE(network.fills.at(0).point, hole);
    QCOMPARE(network.fills.at(0).filled, true);
    QVERIFY(network.outlinePath().contains(hole));
    QVERIFY(network.outlinePath().contains(QPointF(1, 10)));

    // A different point in the same region: a seed stands for its region, not for its exact
    // position. The region returns to what the loops give by themselves, so the seed is removed
    // and not replaced by an opposite one.
    QVERIFY(network.toggleFillAt(QPointF(12, 12)));
    QVERIFY(network.fills.isEmpty()); // the loops alone already leave the hole empty
    QVERIFY(!network.outlinePath().contains(hole));
}

void TestVectorNetworkRegions::toggleInsideFilledArea()
{
    VectorNetwork network = nestedSquares(2);
    // The ring is filled by the loops, so this toggle stores a seed that empties it. The hole
    // inside was empty already and must not become filled as a side effect.
    QVERIFY(network.toggleFillAt(QPointF(1, 10)));
    QCOMPARE(network.fills.size(), 1);
    QCOMPARE(network.fills.at(0).filled, false);
    const QPainterPath outline = network.outlinePath();
    QVERIFY(!outline.contains(QPointF(1, 10)));
    QVERIFY(!outline.contains(QPointF(19, 19)));
    QVERIFY(!outline.contains(QPointF(10, 10)));
}

void TestVectorNetworkRegions::outlineWithFilledRegionAndHole()
{
    // Three nested squares under odd-even: filled ring, empty ring, filled
    // centre. One seed fills the empty ring, another empties the centre.
    VectorNetwork network = nestedSquares(3);
    // The centre lies in three squares, an odd number, and is filled; (3, 10) lies in two and is
    // empty.
    QVERIFY(network.outlinePath().contains(QPointF(10, 10)));
    QVERIFY(!network.outlinePath().contains(QPointF(3, 10)));

    // The third seed is outside the squares. It finds no region and must neither change the
    // outline nor cause a message.
    network.fills = {{{3, 10}, true}, {{10, 10}, false}, {{50, 50}, false}};
    QString message;
    const QPainterPath outline = network.outlinePath(&message);
    QVERIFY(message.isEmpty());
    QVERIFY(outline.contains(QPointF(1, 10)));
    QVERIFY(outline.contains(QPointF(3, 10)));
    QVERIFY(outline.contains(QPointF(19, 19)));
    QVERIFY(!outline.contains(QPointF(10, 10)));
    QVERIFY(!outline.contains(QPointF(25, 10)));
}

void TestVectorNetworkRegions::cycleLoopsAreFilled()
{
    // Two squares drawn as open chains: only rebuildLoops makes them loops,
    // and cycles are filled whatever the fill rule.
    VectorNetwork network = nestedSquares(2);
    // Dropping the loops and setting the path count to 0 leaves bare segments, so whatever
    // rebuildLoops() finds is a cycle and not a path loop.
    network.loops.clear();
    network.pathLoopCount = 0;
    network.rebuildLoops();
    QCOMPARE(network.loops.size(), 2);
    const QPainterPath outline = network.outlinePath();
    QVERIFY(outline.contains(QPointF(1, 10)));
    // As path loops under odd-even the same two squares would leave this point empty, as
    // toggleHoleTwice() shows.
    QVERIFY(outline.contains(QPointF(10, 10)));
}

void TestVectorNetworkRegions::strokeOpenChain()
{
    VectorNetwork network;
    network.nodes = {{{3, 0}}, {{0, 0}}, {{1, 0}}, {{2, 0}}};
    // Chain 1 - 2 - 3 - 0, segments in mixed directions.
    network.segments = {{2, 1, {}, {}}, {2, 3, {}, {}}, {0, 3, {}, {}}};
    const QPainterPath stroke = network.strokePath();
    QCOMPARE(subpathCount(stroke), 1);
    // One move and three lines. A chain that broke at a change of direction would need more moves.
    QCOMPARE(stroke.elementCount(), 4);
    QCOMPARE(subpathStart(stroke, 0), QPointF(3, 0)); // node 0 is the lower end
    QCOMPARE(QPointF(stroke.elementAt(3)), QPointF(0, 0));
}

void TestVectorNetworkRegions::strokeClosedLoop()
{
    VectorNetwork network = nestedSquares(1);
    network.fillRule = 1;
    const QPainterPath stroke = network.strokePath();
    QCOMPARE(stroke.fillRule(), Qt::WindingFill);
    QCOMPARE(subpathCount(stroke), 1);
    QCOMPARE(subpathStart(stroke, 0), QPointF(0, 0));
    // The last side is drawn as a real line back to the start, which gives one move and four
    // lines.
    QCOMPARE(stroke.elementCount(), 5);
    QCOMPARE(QPointF(stroke.elementAt(4)), QPointF(0, 0));
}

void TestVectorNetworkRegions::strokeTShape()
{
    VectorNetwork network;
    network.nodes = {{{-2, 0}}, {{0, 0}}, {{2, 0}}, {{0, -2}}, {{-1, 0}}};
    // Three segments meet at node 1, so chains end there. Node 4 has two segments and is passed
    // through, which makes the left arm one subpath of two lines.
    network.segments = {{0, 4, {}, {}}, {4, 1, {}, {}}, {1, 2, {}, {}}, {3, 1, {}, {}}};
    const QPainterPath stroke = network.strokePath();
    QCOMPARE(subpathCount(stroke), 3);
    QCOMPARE(subpathStart(stroke, 0), QPointF(-2, 0));
    QCOMPARE(subpathStart(stroke, 1), QPointF(0, 0));
    // The third subpath also starts at the junction, although its segment is stored from node 3 to
    // node 1: the lower-numbered end comes first.
    QCOMPARE(subpathStart(stroke, 2), QPointF(0, 0));
    QCOMPARE(stroke.elementCount(), 3 + 2 + 2);
}

void TestVectorNetworkRegions::strokeFigureEight()
{
    VectorNetwork network;
    network.nodes = {{{0, 0}}, {{1, 1}}, {{1, -1}}, {{-1, 1}}, {{-1, -1}}};
    // Node 0 has four segment ends. Each triangle leaves it and stops on returning, so the two are
    // separate subpaths that both start and end at the origin.
    network.segments = {{0, 1, {}, {}}, {1, 2, {}, {}}, {2, 0, {}, {}},
                        {0, 3, {}, {}}, {3, 4, {}, {}}, {4, 0, {}, {}}};
    const QPainterPath stroke = network.strokePath();
    QCOMPARE(subpathCount(stroke), 2);
    QCOMPARE(subpathStart(stroke, 0), QPointF(0, 0));
    QCOMPARE(subpathStart(stroke, 1), QPointF(0, 0));
    // Both subpaths close at the shared node.
    QCOMPARE(QPointF(stroke.elementAt(3)), QPointF(0, 0));
    QCOMPARE(QPointF(stroke.elementAt(stroke.elementCount() - 1)), QPointF(0, 0));
}

void TestVectorNetworkRegions::hostileSeedsAreBounded()
{
    // 2000 squares with a seed in each: searching every loop for every seed
    // would take minutes; the outline falls back to the loops alone.
    VectorNetwork network;
    for (int i = 0; i < 2000; ++i) {
        // A grid 50 squares wide, with sides of 2 and a spacing of 3, so the squares do not touch.
        // Each seed sits at the centre of its square, and the odd ones would empty theirs.
        addSquare(network, (i % 50) * 3, (i / 50) * 3, 2);
        network.fills.append({{(i % 50) * 3 + 1.0, (i / 50) * 3 + 1.0}, i % 2 == 0});
    }
    QString message;
    const QPainterPath outline = network.outlinePath(&message);
    // The message is how a caller learns that the seeds were left out of the outline.
    QVERIFY(message.contains(QLatin1String("2000")));
    QVERIFY(outline.contains(QPointF(4, 1))); // square 1 kept although its seed empties it
    // This point is in the gap between squares 0 and 1, so the simplified outline still follows
    // the loops and does not cover everything.
    QVERIFY(!outline.contains(QPointF(2.5, 1)));
}

void TestVectorNetworkRegions::hostileCyclesAreBounded()
{
    VectorNetwork network;
    for (int i = 0; i < 3000; ++i)
        addSquare(network, (i % 100) * 3, (i / 100) * 3, 2);
    addSquare(network, -10, -10, 5);
    // addSquare() has counted all 3001 squares as path loops. Lowering the count turns the other
    // loops into cycles, and the rotation brings the last square to the front, where the path loop
    // must be.
    network.pathLoopCount = 1; // the last square is the only path loop
    std::rotate(network.loops.begin(), network.loops.end() - 1, network.loops.end());
    QVERIFY(network.isValid());

    QString message;
    const QPainterPath outline = network.outlinePath(&message);
    QVERIFY(message.contains(QLatin1String("3000")));
    // Past the limit the path loop is still filled and the cycles are left out, so square 0 around
    // (1, 1) is empty.
    QVERIFY(outline.contains(QPointF(-8, -8)));
    QVERIFY(!outline.contains(QPointF(1, 1)));

    // A modest number of cycles is still filled in full.
    network.loops.resize(40);
    // Cleared so that the check below sees only what the second call writes.
    message.clear();
    QVERIFY(network.outlinePath(&message).contains(QPointF(1, 1)));
    QVERIFY(message.isEmpty());
}

void TestVectorNetworkRegions::hostileStreamIsBounded()
{
    // Within every reader limit: one loop of 50,000 turns round a curved
    // segment from a node to itself, and 1000 seeds that all search it.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Version 2, odd-even fill, one path loop and a single node at the origin. The segment
        // below leaves that node and returns to it, so repeating its entry keeps the loop closed.
        out << qint32(2) << qint32(0) << qint32(1) << qint32(1) << 0.0 << 0.0 << qint32(0);
        out << qint32(1) << qint32(0) << qint32(0) << 4.0 << 0.0 << 0.0 << 4.0;
        out << qint32(1) << qint32(50000);
        for (int i = 0; i < 50000; ++i)
            out << qint32(1);
        out << qint32(1000);
        for (int i = 0; i < 1000; ++i)
            out << 1.0 << 1.0 << (i % 2 == 0);
    }
    QDataStream in(bytes);
    VectorNetwork network;
    in >> network;
    // The reader accepts this network, so the limit on the work has to come from outlinePath()
    // itself. Done in full, 1000 seeds over 50,000 curved turns would mean 50 million curve
    // visits.
    QCOMPARE(in.status(), QDataStream::Ok);

    QString message;
    const QPainterPath outline = network.outlinePath(&message);
    QVERIFY(!message.isEmpty());
    // Falling back still has to leave something to draw, not an empty path.
    QVERIFY(!outline.isEmpty());
    // The stroke draws the one segment once, however often the loop goes round it.
    QCOMPARE(subpathCount(network.strokePath()), 1);
}

INKVANE_TEST_MAIN(TestVectorNetworkRegions)
#include "tst_vectornetworkregions.moc"
