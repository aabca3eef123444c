/*
 * Checks closeOpenShapes, which joins open polylines whose ends lie within a threshold and closes
 * those whose own ends meet, and buildJoinedPath, which draws the resulting shapes into one path.
 * The tests look at the geometry and at three counters: found is the number of open shapes that
 * went in, closedByThreshold the shapes closed by the run, and remain those still open after it.
 * Slots ending in _data fill a table, and the slot of the same name runs once for each row. The
 * tests share only constant shapes, so they can run in any order.
 */
#include "tools/JoinInput.h"
#include "tools/ShapeJoining.h"

#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include <atomic>

namespace {

JoinInput openInput(const QList<QPolygonF> &open, const QList<QPolygonF> &closed = {})
{
    JoinInput input;
    input.openShapes = open;
    input.closedShapes = closed;
    // Points closer than 1e-4 mm merge when joined.
    input.suggestedThreshold = 0.001;
    return input;
}

// A closed ring stays closed when reversed, since its first and last points are equal.
QPolygonF reversed(const QPolygonF &points)
{
    QPolygonF out;
    for (int i = points.size() - 1; i >= 0; --i)
        out << points.at(i);
    return out;
}

// The first corner is repeated as the last point; this is what makes the polyline a closed one.
const QPolygonF closedSquare = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)});

} // namespace

class TestShapeJoining : public QObject
{
    Q_OBJECT

private slots:
    void joinsWithinTheThreshold_data();
    void joinsWithinTheThreshold();
    void joiningMethods_data();
    void joiningMethods();
    void endsMeetInEveryOrientation_data();
    void endsMeetInEveryOrientation();
    void nearestEndsJoinFirst();
    void closingOnItsOwn_data();
    void closingOnItsOwn();
    void joinedHalvesCloseIntoOneShape_data();
    void joinedHalvesCloseIntoOneShape();
    void cancelledRunGivesNoShapes();
    void nothingOpen();
    void joinedPathHoldsEachShapeOnce_data();
    void joinedPathHoldsEachShapeOnce();
    void joinedPathEndsClosedShapesOnTheirStart();
};

void TestShapeJoining::joinsWithinTheThreshold_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("joined");
    // The threshold is inclusive: a gap of 0.5 joins at 0.5 and no longer at 0.499.
    QTest::newRow("0.5 at 0.5") << 0.5 << 0.5 << true;
    QTest::newRow("0.5 at 0.499") << 0.5 << 0.499 << false;
    QTest::newRow("touching at 0") << 0.0 << 0.0 << true;
    QTest::newRow("0.001 at 0") << 0.001 << 0.0 << false;
    // A negative threshold acts like zero: ends that touch still join, and a gap of 0.001 does
    // not.
    QTest::newRow("touching, negative threshold") << 0.0 << -1.0 << true;
    QTest::newRow("0.001, negative threshold") << 0.001 << -1.0 << false;
}

void TestShapeJoining::joinsWithinTheThreshold()
{
    QFETCH(double, gap);
    QFETCH(double, threshold);
    QFETCH(bool, joined);
    const JoinInput input =
        openInput({poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10 + gap, 0), QPointF(20, 0)})});
    // The joining method shapes the joint but must not change which ends are joined, so both give
    // the same counts.
    for (const bool line : {false, true}) {
        const Joined result = closeOpenShapes(input, threshold, line);
        QCOMPARE(result.found, 2);
        // The joined line runs from 0 to 20, so its own ends are too far apart to close.
        QCOMPARE(result.closedByThreshold, 0);
        QCOMPARE(result.remain, joined ? 1 : 2);
        QCOMPARE(result.shapes.size(), joined ? 1 : 2);
        // The shapes come back without a path; buildJoinedPath makes it from them in a separate
        // step.
        QVERIFY(result.path.isEmpty());
    }
}

void TestShapeJoining::joiningMethods_data()
{
    QTest::addColumn<bool>("joinWithLine");
    QTest::addColumn<QPolygonF>("expected");
    // The ends (10, 0) and (10, 2) both move to their midpoint (10, 1) and become one point. With
    // a line, both stay and the joint is the segment between them.
    QTest::newRow("move ends together") << false << poly({QPointF(0, 0), QPointF(10, 1), QPointF(20, 2)});
    QTest::newRow("join with a line")
        << true << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 2), QPointF(20, 2)});
}

void TestShapeJoining::joiningMethods()
{
    QFETCH(bool, joinWithLine);
    QFETCH(QPolygonF, expected);
    const JoinInput input = openInput({poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10, 2), QPointF(20, 2)})});
    // The threshold of 3 spans the gap of 2 but not the 20 between the outer ends, so the result
    // stays open.
    const Joined result = closeOpenShapes(input, 3.0, joinWithLine);
    QCOMPARE(result.shapes, QList<QPolygonF>{expected});
    QCOMPARE(result.found, 2);
    QCOMPARE(result.closedByThreshold, 0);
    QCOMPARE(result.remain, 1);
}

void TestShapeJoining::endsMeetInEveryOrientation_data()
{
    QTest::addColumn<QPolygonF>("first");
    QTest::addColumn<QPolygonF>("second");
    QTest::addColumn<QPolygonF>("expected");
    QTest::newRow("last to first") << poly({QPointF(0, 0), QPointF(10, 0)})
                                   << poly({QPointF(10.5, 0), QPointF(20, 0)})
                                   << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10.5, 0), QPointF(20, 0)});
    // The second line is added backwards, so the result keeps the direction of the first.
    QTest::newRow("last to last") << poly({QPointF(0, 0), QPointF(10, 0)})
                                  << poly({QPointF(20, 0), QPointF(10.5, 0)})
                                  << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10.5, 0), QPointF(20, 0)});
    // Here the first line is the one turned round, which is why the result starts at 20.
    QTest::newRow("first to first") << poly({QPointF(10, 0), QPointF(20, 0)})
                                    << poly({QPointF(9.5, 0), QPointF(0, 0)})
                                    << poly({QPointF(20, 0), QPointF(10, 0), QPointF(9.5, 0), QPointF(0, 0)});
    // Neither line is turned: the second is put in front of the first.
    QTest::newRow("first to last") << poly({QPointF(10, 0), QPointF(20, 0)})
                                   << poly({QPointF(0, 0), QPointF(9.5, 0)})
                                   << poly({QPointF(0, 0), QPointF(9.5, 0), QPointF(10, 0), QPointF(20, 0)});
}

void TestShapeJoining::endsMeetInEveryOrientation()
{
    QFETCH(QPolygonF, first);
    QFETCH(QPolygonF, second);
    QFETCH(QPolygonF, expected);
    // Joining with a line keeps both end points, so the expected lists show the order of every
    // point. Moving the ends would merge 10 and 10.5 into one.
    const Joined result = closeOpenShapes(openInput({first, second}), 1.0, true);
    QCOMPARE(result.shapes, QList<QPolygonF>{expected});
}

void TestShapeJoining::nearestEndsJoinFirst()
{
    // The first line's end is 0.2 mm from the second and 0.1 mm from the
    // third: the third is joined, and the end it took is no longer free.
    const QPolygonF a = poly({QPointF(0, 0), QPointF(10, 0)});
    const QPolygonF b = poly({QPointF(10.2, 0), QPointF(20, 0)});
    const QPolygonF c = poly({QPointF(10, 0.1), QPointF(10, 10)});
    // The threshold admits all three pairs: a to c at 0.1, a to b at 0.2 and b to c at about
    // 0.224. Joining the nearest pair uses up the ends that both other pairs need, so b stays
    // alone.
    const Joined result = closeOpenShapes(openInput({a, b, c}), 0.25, true);
    QCOMPARE(result.found, 3);
    QCOMPARE(result.remain, 2);
    QCOMPARE(result.shapes,
             (QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 0.1), QPointF(10, 10)}), b}));
}

void TestShapeJoining::closingOnItsOwn_data()
{
    QTest::addColumn<QPolygonF>("polyline");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("joinWithLine");
    QTest::addColumn<QPolygonF>("expected");
    QTest::addColumn<int>("closed");

    // The ends are (0, 0) and (0.5, 0.5), about 0.707 apart: a threshold of 1 closes the hook and
    // 0.7 just fails to.
    const QPolygonF hook = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0.5, 0.5)});
    QTest::newRow("moved onto the midpoint")
        << hook << 1.0 << false
        << poly({QPointF(0.25, 0.25), QPointF(10, 0), QPointF(10, 10), QPointF(0.25, 0.25)}) << 1;
    // The line is added by repeating the first point, so the ring has one point more than the
    // hook. The copy is needed because << changes the polygon it is used on.
    QTest::newRow("bridged by a line") << hook << 1.0 << true << QPolygonF(QPolygonF(hook) << hook.first()) << 1;
    QTest::newRow("ends too far apart") << hook << 0.7 << true << hook << 0;
    // A closed dash would only run back over itself, so two points stay open and unchanged,
    // however large the threshold.
    const QPolygonF dash = poly({QPointF(0, 0), QPointF(0.5, 0)});
    QTest::newRow("two points, moved") << dash << 100.0 << false << dash << 0;
    QTest::newRow("two points, line") << dash << 100.0 << true << dash << 0;
}

void TestShapeJoining::closingOnItsOwn()
{
    QFETCH(QPolygonF, polyline);
    QFETCH(double, threshold);
    QFETCH(bool, joinWithLine);
    QFETCH(QPolygonF, expected);
    QFETCH(int, closed);
    const Joined result = closeOpenShapes(openInput({polyline}), threshold, joinWithLine);
    QCOMPARE(result.shapes, QList<QPolygonF>{expected});
    // The polyline was open on the way in, so it is counted as found whether or not it gets
    // closed.
    QCOMPARE(result.found, 1);
    QCOMPARE(result.closedByThreshold, closed);
    QCOMPARE(result.remain, 1 - closed);
}

void TestShapeJoining::joinedHalvesCloseIntoOneShape_data()
{
    QTest::addColumn<bool>("joinWithLine");
    QTest::newRow("move ends together") << false;
    QTest::newRow("join with a line") << true;
}

void TestShapeJoining::joinedHalvesCloseIntoOneShape()
{
    // Two halves of a square, 0.5 mm apart at both ends: joined, then closed
    // within the same step.
    QFETCH(bool, joinWithLine);
    const QPolygonF upper = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    const QPolygonF lower = poly({QPointF(10, 10.5), QPointF(0, 10), QPointF(0, 0.5)});
    const Joined result = closeOpenShapes(openInput({upper, lower}), 1.0, joinWithLine);
    QCOMPARE(result.found, 2);
    // Two halves went in, but the ring they form counts as one closed shape.
    QCOMPARE(result.closedByThreshold, 1);
    QCOMPARE(result.remain, 0);
    QCOMPARE(result.shapes.size(), 1);
    QVERIFY(isClosedPolyline(result.shapes.first()));

    // Drawn once round, ending where it started.
    const QPainterPath path = buildJoinedPath(result.shapes);
    const QList<QPolygonF> drawn = path.toSubpathPolygons();
    QCOMPARE(drawn.size(), 1);
    // With lines, the six points all stay and the start is repeated: 7. With moved ends, (10, 10)
    // and (10, 10.5) merge into one point, leaving five, and the first and last of these both land
    // on (0, 0.25).
    QCOMPARE(drawn.first().size(), joinWithLine ? 7 : 5);
    QCOMPARE(drawn.first().first(), drawn.first().last());
}

void TestShapeJoining::cancelledRunGivesNoShapes()
{
    // The flag is set before the call, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    const JoinInput input = openInput({poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10, 1), QPointF(20, 0)})},
                                      {closedSquare});
    const Joined result = closeOpenShapes(input, 5.0, true, &cancel);
    // Even the closed square, which needs no joining, is held back, so a cancelled run cannot be
    // taken for a partial result. The open shapes are still counted as found.
    QVERIFY(result.shapes.isEmpty());
    QCOMPARE(result.found, 2);
    QCOMPARE(result.closedByThreshold, 0);
    QCOMPARE(result.remain, 0);

    // The same input with the flag cleared shows that the flag alone made the difference: the two
    // lines join across 1 mm, and the square is passed on beside them.
    cancel = false;
    QCOMPARE(closeOpenShapes(input, 5.0, true, &cancel).shapes.size(), 2);
}

void TestShapeJoining::nothingOpen()
{
    const QPolygonF other = poly({QPointF(20, 0), QPointF(30, 0), QPointF(30, 10), QPointF(20, 0)});
    // The threshold of 50 is larger than any distance here, yet closed shapes take no part in
    // joining and come back unchanged, in their order.
    const Joined closedOnly = closeOpenShapes(openInput({}, {closedSquare, other}), 50.0, false);
    QCOMPARE(closedOnly.shapes, (QList<QPolygonF>{closedSquare, other}));
    QCOMPARE(closedOnly.found, 0);
    QCOMPARE(closedOnly.closedByThreshold, 0);
    QCOMPARE(closedOnly.remain, 0);

    const Joined empty = closeOpenShapes(JoinInput(), 50.0, false);
    QVERIFY(empty.shapes.isEmpty());
    QCOMPARE(empty.found + empty.closedByThreshold + empty.remain, 0);
}

void TestShapeJoining::joinedPathHoldsEachShapeOnce_data()
{
    QTest::addColumn<QList<QPolygonF>>("shapes");
    QTest::addColumn<QList<QPolygonF>>("drawn");

    const QPolygonF hook = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 5)});
    // The same ring in the same direction as closedSquare; only the starting corner differs.
    const QPolygonF fromAnotherCorner = poly({QPointF(10, 10), QPointF(0, 10), QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    // The first of two equal shapes is the one drawn, in its own direction; the later one is
    // dropped.
    QTest::newRow("an open shape and its reverse") << QList<QPolygonF>{hook, reversed(hook)} << QList<QPolygonF>{hook};
    QTest::newRow("a closed shape and its reverse")
        << QList<QPolygonF>{closedSquare, reversed(closedSquare)} << QList<QPolygonF>{closedSquare};
    QTest::newRow("a closed shape from another corner")
        << QList<QPolygonF>{closedSquare, fromAnotherCorner} << QList<QPolygonF>{closedSquare};
    // Equal to six decimals.
    QTest::newRow("repeated within a micrometre")
        << QList<QPolygonF>{hook, poly({QPointF(0, 0), QPointF(10.0000001, 0), QPointF(10, 5)})} << QList<QPolygonF>{hook};
    // The shifted hook partly runs over the first one along x = 10. Whole shapes are compared, not
    // segments, so both are drawn.
    const QPolygonF shifted = hook.translated(0, 1);
    QTest::newRow("different shapes") << QList<QPolygonF>{hook, shifted, closedSquare}
                                      << QList<QPolygonF>{hook, shifted, closedSquare};
    // One point, or two points 1e-10 apart, have no length to draw and are skipped.
    QTest::newRow("lone points left out")
        << QList<QPolygonF>{poly({QPointF(1, 1)}), poly({QPointF(1, 1), QPointF(1, 1 + 1e-10)}), hook}
        << QList<QPolygonF>{hook};
}

void TestShapeJoining::joinedPathHoldsEachShapeOnce()
{
    QFETCH(QList<QPolygonF>, shapes);
    QFETCH(QList<QPolygonF>, drawn);
    // Each subpath gives one polygon, so this checks number, order and points of the drawn shapes
    // together.
    QCOMPARE(buildJoinedPath(shapes).toSubpathPolygons(), drawn);
}

void TestShapeJoining::joinedPathEndsClosedShapesOnTheirStart()
{
    // Within 1e-6 mm the end is put exactly on the start.
    const QPolygonF nearlyClosed = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(5e-7, 0)});
    const QPainterPath path = buildJoinedPath({nearlyClosed});
    // Four points give four elements: the end is moved onto the start, with no extra closing
    // segment.
    QCOMPARE(path.elementCount(), 4);
    QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
    const QPainterPath::Element last = path.elementAt(3);
    QCOMPARE(last.type, QPainterPath::LineToElement);
    // The comparison is exact, so an end left at 5e-7 would fail.
    QVERIFY(last.x == 0.0 && last.y == 0.0);
}

INKVANE_TEST_MAIN(TestShapeJoining)
#include "tst_shapejoining.moc"
