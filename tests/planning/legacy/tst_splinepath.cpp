/*
 * Checks a spline planner on small paths of zero to four points whose results can be worked out by
 * hand. makePath supplies each path with the same limits, and some cases then change single limits
 * before they ask for samples. Three lists are compared: samples at equal arc length, the smoothed
 * and pruned list, and entries one time step apart. All of them close with an entry back on the
 * first path point, so the end of the path is found one entry earlier. Further cases call the span
 * geometry, the single step, the smoothing and the pruning directly.
 */
#include "common/GeometryStdoutCapture.h"
#include "common/TestMain.h"

#include "planning/legacy/profiles/SplinePath.h"

#include <cmath>
#include <stdexcept>

using trajectoryPlanner::Point2D;

namespace {

// With these limits the ramps are short: vMax / aMax = 100 / 1e6 = 0.0001 and aMax / jMax = 1e6 /
// 1e8 = 0.01. A case that needs the limits to bind lowers the fields on the returned copy.
SplinePath makePath(const std::vector<Point2D> &points)
{
    SplinePath path;
    path.points = points;
    path.vMax = 100;
    path.aMax = 1e6;
    path.jMax = 1e8;
    path.maxDeviation = 0.1;
    path.contourErrorTolerance = 0.1;
    return path;
}

// Compares the coordinates one by one and ignores norm. A NaN coordinate makes the result false,
// so it cannot pass as a match.
bool samePoint(const Point2D &p, double x, double y, double tolerance = 1e-9)
{
    return std::abs(p.x - x) < tolerance && std::abs(p.y - y) < tolerance;
}

QByteArray describe(const Point2D &p)
{
    return QByteArray::number(p.x, 'g', 17) + ", " + QByteArray::number(p.y, 'g', 17);
}

// Leaves norm unchecked. An empty list counts as finite, so the size needs its own check.
bool allFinite(const std::vector<VelocityPoint> &entries)
{
    for (const VelocityPoint &entry : entries) {
        for (double value : {entry.position.x, entry.position.y, entry.velocity.x, entry.velocity.y}) {
            if (!std::isfinite(value))
                return false;
        }
    }
    return true;
}

} // namespace

// Qt Test runs the private slots as cases; a slot ending in _data fills the table for the case of
// the same name.
class TestSplinePath : public QObject
{
    Q_OBJECT
private slots:
    void straightPathArcLengthSamples();
    void straightPathTimedSamples();
    void cornerSpansKeepTheirHandlesNearTheChord();
    void cornerIsSlowerThanTheStraights();
    void stepAlongSpanStopsAtTheEnd();
    void zeroLengthSpanEndsItsWalk();
    void walkWithoutSpeedEnds_data();
    void walkWithoutSpeedEnds();
    void onePointPath();
    void outOfRangeAccessThrows();
    void smoothingIsInPlace();
    void pruningKeepsTurns();
};

void TestSplinePath::straightPathArcLengthSamples()
{
    const SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0)});
    const std::vector<VelocityPoint> raw = path.arcLengthSamples();
    // 10 mm at 0.01 per sample: index 0 is the start at rest, 1 to 999 lie on the path at full
    // speed, and 1000 is the closing entry.
    QCOMPARE(raw.size(), std::size_t(1001));
    QVERIFY(samePoint(raw.front().position, 0, 0) && raw.front().velocity.norm == 0.0);
    QVERIFY(samePoint(raw.back().position, 0, 0) && raw.back().velocity.norm == 0.0);
    for (std::size_t k = 1; k < 1000; ++k) {
        QVERIFY2(samePoint(raw[k].position, 0.01 * double(k), 0), describe(raw[k].position).constData());
        QVERIFY2(samePoint(raw[k].velocity, 100, 0), describe(raw[k].velocity).constData());
    }

    GeometryStdoutCapture capture;
    const std::vector<VelocityPoint> points = path.velocityPoints();
    const QByteArray printed = capture.finish();
    // T1 is 100 / 1e6 and T2 is 1e6 / 1e8. The size is printed twice, first for the 1001 raw
    // samples and then for the list that is returned.
    QVERIFY2(printed.startsWith("T1:  0.0001\tT2:  0.0100\tvMax:100.0000\taMax:1000000.0000\tjMax:100000000.0000\n"
                                "velocityPoints: Size: 1001\nvelocityPoints: Size: "),
             printed.constData());
    QVERIFY(printed.endsWith(QByteArray::number(qulonglong(points.size())) + "\n"));
    // The cruise in the middle collapses; the ramps at both ends stay.
    QVERIFY2(points.size() > 2 && points.size() < 200, QByteArray::number(qulonglong(points.size())).constData());
    QVERIFY(samePoint(points.front().position, 0, 0));
    QVERIFY(samePoint(points.back().position, 0, 0));
    QVERIFY(allFinite(points));
    // 13 of the 25 entries around the first one are at 100 mm/s, the rest absent.
    QVERIFY(std::abs(points.front().velocity.x - 12.0 * 100 / 25) < 1e-9);
}

void TestSplinePath::straightPathTimedSamples()
{
    const SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0)});
    GeometryStdoutCapture capture;
    const std::vector<VelocityPoint> points = path.timedVelocityPoints();
    const QByteArray printed = capture.finish();
    // The second number in a bracket is 1 / (2 * pi * T), so 0.0001 gives 1591.5494 and 0.01 gives
    // 15.9155.
    QVERIFY2(printed.startsWith("T1:[  0.0001\t1591.5494]\tT2:[  0.0100\t 15.9155]\tvMax:100.0000"), printed.constData());

    // At 100 mm/s a step of 0.001 s covers 0.1 mm, so 10 mm take 100 steps; the start and closing
    // entries make it 102.
    QCOMPARE(points.size(), std::size_t(102));
    QVERIFY(samePoint(points.front().position, 0, 0));
    for (std::size_t k = 1; k <= 100; ++k) {
        QVERIFY2(samePoint(points[k].position, 0.1 * double(k), 0), describe(points[k].position).constData());
        QVERIFY2(samePoint(points[k].velocity, 100, 0, 1e-6), describe(points[k].velocity).constData());
    }
    QVERIFY(samePoint(points.back().position, 0, 0));
    QCOMPARE(points.back().velocity.norm, 0.0);
}

void TestSplinePath::cornerSpansKeepTheirHandlesNearTheChord()
{
    const SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0), Point2D(10, 10)});
    const std::unique_ptr<BezierSpan> first = path.bezierSpan(0, path.limits());
    QVERIFY(samePoint(first->P0, 0, 0));
    QVERIFY2(samePoint(first->P1, 10.0 / 3, 0), describe(first->P1).constData());
    // A third of the tangent (10, 10) would put this handle at (6.67, -3.33), far off the chord.
    // It is shortened along the tangent until it is 0.1 off, which gives (9.9, -0.1). P1 lies on
    // the chord and keeps its full third, 10 / 3.
    QVERIFY2(samePoint(first->P2, 9.9, -0.1), describe(first->P2).constData());
    QVERIFY(samePoint(first->P3, 10, 0));
    QVERIFY(first->velocityRecords.empty() && first->arcTable.empty());

    const std::unique_ptr<BezierSpan> second = path.bezierSpan(1, path.limits());
    QVERIFY2(samePoint(second->P1, 10.1, 0.1), describe(second->P1).constData());
    QVERIFY2(samePoint(second->P2, 10, 20.0 / 3), describe(second->P2).constData());

    // The central tangent is not halved.
    QVERIFY(samePoint(path.tangentAt(1), 10, 10));
    // The last point has one neighbour, so its tangent is the last chord, (10, 10) - (10, 0).
    QVERIFY(samePoint(path.tangentAt(2), 0, 10));
}

void TestSplinePath::cornerIsSlowerThanTheStraights()
{
    SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0), Point2D(10, 10)});
    path.aMax = 1000;
    path.jMax = 1e5;
    const std::vector<VelocityPoint> timed = path.timedVelocityPoints();
    QVERIFY(allFinite(timed));
    double slowest = 1e9;
    double fastest = 0;
    // The closing entry stands still and would make slowest 0 whatever the corner does, so both
    // ends are left out.
    for (std::size_t k = 1; k + 1 < timed.size(); ++k) {
        slowest = std::min(slowest, timed[k].velocity.norm);
        fastest = std::max(fastest, timed[k].velocity.norm);
    }
    QVERIFY2(fastest < 100 + 1e-6, QByteArray::number(fastest).constData());
    QVERIFY2(slowest < 50, QByteArray::number(slowest).constData());
    QVERIFY(samePoint(timed[timed.size() - 2].position, 10, 10, 0.2));

    const std::vector<VelocityPoint> sampled = path.velocityPoints();
    QVERIFY(allFinite(sampled));
    QVERIFY(samePoint(sampled.back().position, 0, 0));
}

void TestSplinePath::stepAlongSpanStopsAtTheEnd()
{
    const SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0)});
    const std::unique_ptr<BezierSpan> span = path.bezierSpan(0, path.limits());

    double leftover = -1;
    // The control points are evenly spaced, so x is 10 * u. From x = 5 the step of 100 * 0.001 =
    // 0.1 leads to 5.1. leftover starts at -1 to show that the call writes it.
    const double middle = stepAlongSpan(*span, 0.5, 100, leftover, 0.001);
    QCOMPARE(leftover, 0.0);
    QVERIFY2(std::abs(span->pointAt(middle).x - 5.1) < 1e-9,
             QByteArray::number(span->pointAt(middle).x, 'g', 17).constData());

    // 0.05 short of the end, a step covers 0.1.
    const double u = 0.995;
    const double start = span->pointAt(u).x;
    QCOMPARE(stepAlongSpan(*span, u, 100, leftover, 0.001), 1.0);
    // The start is x = 9.95. The parameter stops at 1 and leftover holds the 0.05 up to the end,
    // which here is also the part of the step that does not fit.
    QCOMPARE(leftover, 10.0 - start);

    // Standing still keeps the parameter.
    QCOMPARE(stepAlongSpan(*span, 0.25, 0, leftover, 0.001), 0.25);
    QCOMPARE(leftover, 0.0);
}

void TestSplinePath::zeroLengthSpanEndsItsWalk()
{
    // The middle span's four control points coincide: B' is 0 all along it.
    const SplinePath path = makePath({Point2D(0, 0), Point2D(5, 0), Point2D(5, 0), Point2D(10, 0)});
    const std::unique_ptr<BezierSpan> degenerate = path.bezierSpan(1, path.limits());
    QCOMPARE(degenerate->derivativeAt(0.5).norm, 0.0);

    const std::vector<VelocityPoint> timed = path.timedVelocityPoints();
    QVERIFY(allFinite(timed));
    // Exactly what the straight path gives: the empty span adds no entry.
    QCOMPARE(timed.size(), std::size_t(102));
    // A step lost or repeated at the joints at x = 5 would shift the later entries by 0.1 and fail
    // here.
    for (std::size_t k = 1; k <= 100; ++k)
        QVERIFY2(samePoint(timed[k].position, 0.1 * double(k), 0, 1e-6), describe(timed[k].position).constData());

    const std::vector<VelocityPoint> sampled = path.velocityPoints();
    QVERIFY(allFinite(sampled));
}

void TestSplinePath::walkWithoutSpeedEnds_data()
{
    QTest::addColumn<double>("vMax");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -5.0;
}

void TestSplinePath::walkWithoutSpeedEnds()
{
    // At no speed a step would never advance the parameter.
    QFETCH(double, vMax);
    SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0), Point2D(10, 10)});
    path.vMax = vMax;
    const std::vector<VelocityPoint> timed = path.timedVelocityPoints();
    // Just the start and closing entries remain, although the path has two spans.
    QCOMPARE(timed.size(), std::size_t(2));
    QVERIFY(samePoint(timed[0].position, 0, 0) && samePoint(timed[1].position, 0, 0));
}

void TestSplinePath::onePointPath()
{
    const SplinePath path = makePath({Point2D(2, 3)});
    for (const std::vector<VelocityPoint> &entries : {path.velocityPoints(), path.timedVelocityPoints()}) {
        QCOMPARE(entries.size(), std::size_t(2));
        QVERIFY(samePoint(entries[0].position, 2, 3) && samePoint(entries[1].position, 2, 3));
        QCOMPARE(entries[0].velocity.norm, 0.0);
        QCOMPARE(entries[1].velocity.norm, 0.0);
    }
}

void TestSplinePath::outOfRangeAccessThrows()
{
    const SplinePath path = makePath({Point2D(0, 0), Point2D(10, 0), Point2D(10, 10)});
    QVERIFY_EXCEPTION_THROWN(path.tangentAt(3), std::out_of_range);
    // Three points make spans 0 and 1, while tangents exist up to index 2.
    QVERIFY_EXCEPTION_THROWN(path.bezierSpan(2, path.limits()), std::out_of_range);
    QVERIFY(samePoint(path.tangentAt(2), 0, 10));

    const SplinePath single = makePath({Point2D(1, 1)});
    // A tangent needs a neighbouring point, so a single point has none even at index 0. The sample
    // lists still work for such a path, as onePointPath shows.
    QVERIFY_EXCEPTION_THROWN(single.tangentAt(0), std::out_of_range);

    const SplinePath empty = makePath({});
    QVERIFY_EXCEPTION_THROWN(empty.velocityPoints(), std::out_of_range);
    QVERIFY_EXCEPTION_THROWN(empty.timedVelocityPoints(), std::out_of_range);
    QVERIFY_EXCEPTION_THROWN(empty.arcLengthSamples(), std::out_of_range);
}

// The window reaches 12 entries to either side, and the sum is divided by 25 even where entries
// are missing. Entry 0 sees 13 ones, 13 / 25 = 0.52; entry 1 sees 0.52 and 13 ones, 13.52 / 25 =
// 0.5408.
void TestSplinePath::smoothingIsInPlace()
{
    std::vector<VelocityPoint> entries(100);
    for (VelocityPoint &entry : entries)
        entry.velocity = Point2D(1, 0);
    SplinePath::smoothVelocities(entries);
    QVERIFY(std::abs(entries[0].velocity.x - 0.52) < 1e-12);
    // The already smoothed entry 0 feeds entry 1.
    QVERIFY(std::abs(entries[1].velocity.x - 0.5408) < 1e-12);
    QVERIFY(std::abs(entries[85].velocity.x - 0.9999) < 1e-4);
    // The last window holds 13 entries, 12 of them already smoothed, so the end drops below the
    // 0.52 of the start.
    QVERIFY(std::abs(entries[99].velocity.x - 0.3989) < 1e-4);
    QCOMPARE(entries[50].velocity.norm, entries[50].velocity.x);
}

void TestSplinePath::pruningKeepsTurns()
{
    // Same velocity everywhere; the path turns at every entry but runs
    // straight through entries 4 to 6.
    std::vector<VelocityPoint> zigzag;
    const double ys[] = {0, 1, 0, 1, 1, 1, 1, 0};
    for (int k = 0; k < 8; ++k)
        zigzag.push_back({Point2D(k, ys[k]), Point2D(5, 5)});
    SplinePath::pruneVelocityPoints(zigzag);
    // Entries 4 and 5 go. Entries 3 and 6 end the straight run, so the path turns there and they
    // stay.
    QCOMPARE(zigzag.size(), std::size_t(6));
    const double xs[] = {0, 1, 2, 3, 6, 7};
    for (std::size_t k = 0; k < zigzag.size(); ++k)
        QCOMPARE(zigzag[k].position.x, xs[k]);

    // A change of speed keeps an entry on a straight line.
    std::vector<VelocityPoint> line;
    for (int k = 0; k < 5; ++k)
        line.push_back({Point2D(k, 0), Point2D(k == 2 ? 2 : 1, 0)});
    SplinePath::pruneVelocityPoints(line);
    // Entry 1 goes because it is as fast as entry 0. Entry 3 stays, though entry 4 has the same
    // speed, because entry 2 before it is faster.
    QCOMPARE(line.size(), std::size_t(4));
    QCOMPARE(line[1].position.x, 2.0);

    std::vector<VelocityPoint> pair{{Point2D(0, 0), Point2D()}, {Point2D(1, 0), Point2D()}};
    SplinePath::pruneVelocityPoints(pair);
    QCOMPARE(pair.size(), std::size_t(2));
}

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it,
// or its meta-object code would be missing at link time.
INKVANE_TEST_MAIN(TestSplinePath)
#include "tst_splinepath.moc"
