/*
 * Checks polyline clean-up and thinning in two ways: fixed shapes with worked-out results, and
 * bit-for-bit comparison with plain implementations kept in this file. Those plain versions work
 * on one keep flag per point, which reduceRange sets and keptPoints turns back into a polyline.
 * Random inputs come from seeded generators, so a failing round repeats on the next run. Because
 * the comparison demands identical bits, a change to a threshold, the tie rule or the order of
 * arithmetic in the tested functions has to be mirrored in the reference. Further tests cover
 * accepting a simplified candidate and refining whole lists of polylines.
 */
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/PathFlattening.h"
#include "geometry/PolylineSimplification.h"
#include "geometry/PolylineUtils.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The simplifiers as they were before the farthest-point search got its
// box tree: a plain scan per Douglas-Peucker step. The fast search must keep
// exactly the points these keep.
namespace reference {

// Measures to the infinite line through a and b, as the cross product divided by the chord length.
// When a and b coincide there is no line, so the distance to a is used and the division by zero
// avoided.
double distanceToLine(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const double length = pointDistance(a, b);
    if (length == 0.0)
        return pointDistance(p, a);
    return std::abs((p.x() - a.x()) * (b.y() - a.y()) - (p.y() - a.y()) * (b.x() - a.x())) / length;
}

// The greatest distance among points [from, to), the earliest point winning ties.
template<typename Distance>
double farthestPoint(const Distance &distance, const QPolygonF &points, int from, int to, int *index)
{
    // Starting below zero lets a point at distance 0 still be chosen. A NaN distance never
    // compares greater, so if every distance is NaN, or the range is empty, the result is -1 with
    // index -1.
    double greatest = -1.0;
    *index = -1;
    for (int i = from; i < to; ++i) {
        const double d = distance(points.at(i));
        // The strict comparison is what makes the earliest of several equal distances win; with >=
        // the last would win and other points would be kept.
        if (d > greatest) {
            greatest = d;
            *index = i;
        }
    }
    return greatest;
}

// distanceToLine with the chord's terms worked out once per chord; the
// arithmetic per point is the same, so are the results.
class LineDistance
{
public:
    LineDistance(const QPointF &a, const QPointF &b)
        : m_a(a)
        , m_dx(b.x() - a.x())
        , m_dy(b.y() - a.y())
        , m_length(pointDistance(a, b))
    {
    }

    double operator()(const QPointF &p) const
    {
        // A chord between coincident points happens when a path returns to its start; the distance
        // is then measured from that point.
        if (m_length == 0.0)
            return pointDistance(p, m_a);
        return std::abs((p.x() - m_a.x()) * m_dy - (p.y() - m_a.y()) * m_dx) / m_length;
    }

private:
    QPointF m_a;
    double m_dx;
    double m_dy;
    double m_length;
};

// Distance from the segment a–b: to the nearest point of the segment.
class SegmentDistance
{
public:
    SegmentDistance(const QPointF &a, const QPointF &b)
        : m_a(a)
        , m_dx(b.x() - a.x())
        , m_dy(b.y() - a.y())
        , m_squared(m_dx * m_dx + m_dy * m_dy)
    {
    }

    double operator()(const QPointF &p) const
    {
        if (m_dx == 0.0 && m_dy == 0.0)
            return pointDistance(p, m_a);
        // t is the position of p's projection along the segment, 0 at a and 1 at b. Clamping it
        // makes points beyond an end measure to that end: for a segment from (0, 0) to (10, 0),
        // the point (13, 4) gives t = 1.3, clamped to 1, and a distance of 5.
        double t = ((p.x() - m_a.x()) * m_dx + (p.y() - m_a.y()) * m_dy) / m_squared;
        t = std::max(0.0, std::min(1.0, t));
        return pointDistance(p, QPointF(m_a.x() + t * m_dx, m_a.y() + t * m_dy));
    }

private:
    QPointF m_a;
    double m_dx;
    double m_dy;
    double m_squared;
};

// Douglas–Peucker over [start, end] of points, setting keep flags. Imported
// polylines can hold millions of points, so the left-first recursion runs on
// an explicit stack; the flags come out exactly as the recursive form sets them.
template<typename Distance>
void reduceRange(const QPolygonF &points, std::vector<char> &keep, int start, int end, double tolerance)
{
    std::vector<std::pair<int, int>> pending;
    pending.emplace_back(start, end);
    while (!pending.empty()) {
        int first = pending.back().first;
        int last = pending.back().second;
        pending.pop_back();
        while (first + 1 < last) {
            const Distance distance(points.at(first), points.at(last));
            int farthest = -1;
            const double greatest = farthestPoint(distance, points, first + 1, last, &farthest);
            // Written as a negated comparison so that a NaN also stops the split. It also catches
            // the -1 that farthestPoint returns when nothing was found, which keeps the index -1
            // from reaching the flags as long as the tolerance is not negative.
            if (!(greatest > tolerance))
                break;
            keep[size_t(farthest)] = 1;
            // The right part [farthest, last] continues once the left part is done.
            pending.emplace_back(farthest, last);
            last = farthest;
        }
    }
}

QPolygonF keptPoints(const QPolygonF &points, const std::vector<char> &keep)
{
    QPolygonF result;
    for (int i = 0; i < points.size(); ++i) {
        if (keep[size_t(i)])
            result.append(points.at(i));
    }
    return result;
}

// Takes the outline without a repeated closing point, since the modulo joins the last point to the
// first. The absolute value makes the winding direction irrelevant: a 10 by 10 square sums to 200
// or -200 and gives 100 either way.
double shoelaceArea(const QPolygonF &points)
{
    const int n = points.size();
    if (n <= 2)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPointF &p = points.at(i);
        const QPointF &q = points.at((i + 1) % n);
        sum += p.x() * q.y() - q.x() * p.y();
    }
    return std::abs(sum) / 2.0;
}

// Returns the unsigned turn between the incoming and outgoing steps, from 0 for straight on to pi
// for a reversal. A zero-length step has no direction and counts as no turn, so repeated points
// add nothing to the running sum in simplifyPolyline.
double turnAt(const QPointF &previous, const QPointF &point, const QPointF &next)
{
    const double ex = point.x() - previous.x();
    const double ey = point.y() - previous.y();
    const double fx = next.x() - point.x();
    const double fy = next.y() - point.y();
    if ((ex == 0.0 && ey == 0.0) || (fx == 0.0 && fy == 0.0))
        return 0.0;
    return std::atan2(std::abs(ex * fy - ey * fx), ex * fx + ey * fy);
}

// Tries the outcomes in order: a single point if everything lies near the start, two extremes if
// the points are collinear, otherwise a Douglas-Peucker reduction at 0.01. The reduction is
// dropped in favour of the untouched input when it leaves too little of the shape.
void cleanFlattenedPolyline(QPolygonF &polyline)
{
    if (polyline.size() <= 2)
        return;
    // Taken before the closing point is removed, so every fallback restores the input exactly,
    // closing point included.
    const QPolygonF backup = polyline;
    const bool closed = pointDistance(polyline.first(), polyline.last()) <= 0.001;
    if (closed) {
        polyline.removeLast();
        if (polyline.size() <= 2) {
            polyline = backup;
            return;
        }
    }

    // Looks for a second point far enough from the first to give a usable direction. A nearer one
    // would make the line through both swing with rounding noise, and the collinearity test below
    // would mean little.
    const QPointF p0 = polyline.first();
    int j = -1;
    for (int i = 1; i < polyline.size(); ++i) {
        if (pointDistance(p0, polyline.at(i)) > 0.002) {
            j = i;
            break;
        }
    }
    if (j < 0) {
        polyline = QPolygonF();
        polyline.append(p0);
        return;
    }

    bool collinear = true;
    for (const QPointF &p : qAsConst(polyline)) {
        if (distanceToLine(p, p0, polyline.at(j)) > 0.002) {
            collinear = false;
            break;
        }
    }
    // Projects each point onto the direction from p0 to point j and keeps the two extremes. They
    // may lie anywhere in the sequence, so the result runs from lowest to highest projection and
    // not necessarily from the first point to the last.
    if (collinear) {
        const double length = pointDistance(p0, polyline.at(j));
        const double ux = (polyline.at(j).x() - p0.x()) / length;
        const double uy = (polyline.at(j).y() - p0.y()) / length;
        int lowest = 0;
        int highest = 0;
        double low = 0.0;
        double high = 0.0;
        for (int k = 0; k < polyline.size(); ++k) {
            const double along = (polyline.at(k).x() - p0.x()) * ux + (polyline.at(k).y() - p0.y()) * uy;
            if (k == 0 || along < low) {
                low = along;
                lowest = k;
            }
            if (k == 0 || along > high) {
                high = along;
                highest = k;
            }
        }
        const QPointF from = polyline.at(lowest);
        const QPointF to = polyline.at(highest);
        polyline = QPolygonF();
        polyline.append(from);
        if (pointDistance(from, to) > 0.001)
            polyline.append(to);
        return;
    }

    const int n = polyline.size();
    // The ends are flagged here because reduceRange marks interior points only; without this they
    // would drop out of the result.
    std::vector<char> keep(size_t(n), 0);
    keep.front() = keep.back() = 1;
    reduceRange<LineDistance>(polyline, keep, 0, n - 1, 0.01);
    const QPolygonF reduced = keptPoints(polyline, keep);
    if (reduced.size() <= 2) {
        polyline = backup;
        return;
    }

    if (closed) {
        QPolygonF outline = backup;
        if (pointDistance(outline.first(), outline.last()) <= 0.001)
            outline.removeLast();
        const double area = shoelaceArea(outline);
        // A closed shape must keep at least 90 % of its area. The check on 1e-12 comes first, so
        // an outline with practically no area is not used as a divisor.
        if (area > 1e-12 && shoelaceArea(reduced) / area < 0.9) {
            polyline = backup;
            return;
        }
        polyline = reduced;
        // The closing point was removed before the reduction, so the loop is closed again with an
        // exact copy of its first point.
        if (pointDistance(polyline.first(), polyline.last()) > 0.001)
            polyline.append(polyline.first());
        return;
    }

    if (pointDistance(reduced.first(), backup.first()) > 0.005
        || pointDistance(reduced.last(), backup.last()) > 0.005)
        polyline = backup;
    else
        polyline = reduced;
}

// Works in two passes over the same flags. The first marks anchors where enough turning has built
// up, whatever the size of the bend; the second thins the stretches between neighbouring anchors
// by distance. Polylines of up to two points come back unchanged.
QPolygonF simplifyPolyline(const QPolygonF &polyline, double tolerance)
{
    if (polyline.size() <= 2)
        return polyline;
    const bool closed = pointsEqual(polyline.first(), polyline.last());
    QPolygonF working = polyline;
    // With the duplicate gone, the start and the last distinct point of a loop are both flagged as
    // ends. The last one therefore survives even on a straight side.
    if (closed)
        working.removeLast();
    const int n = working.size();
    std::vector<char> keep(size_t(n), 0);
    keep.front() = keep.back() = 1;

    // The limits are radians: about 8 degrees for closed polylines and 18 degrees for open ones,
    // so loops keep more of their vertices.
    const double threshold = closed ? 0.13962634015954623 : 0.314159265358979;
    double accumulated = 0.0;
    for (int i = 1; i <= n - 2; ++i) {
        // Turns are summed regardless of direction and the sum restarts after each anchor. On an
        // open polyline with turns of 0.2 at each vertex, the sums are 0.2 and 0.4, so every
        // second vertex becomes an anchor.
        accumulated += turnAt(working.at(i - 1), working.at(i), working.at(i + 1));
        if (accumulated >= threshold) {
            keep[size_t(i)] = 1;
            accumulated = 0.0;
        }
    }

    int anchor = 0;
    for (int i = 1; i < n; ++i) {
        if (!keep[size_t(i)])
            continue;
        // The flags set here lie strictly between anchor and i, which the loop has already passed.
        // They are thus never mistaken for anchors, and thinning one stretch does not affect the
        // next.
        if (i - anchor > 1)
            reduceRange<SegmentDistance>(working, keep, anchor, i, tolerance);
        anchor = i;
    }

    QPolygonF result = keptPoints(working, keep);
    if (closed)
        result.append(result.first());
    return result;
}

} // namespace reference

// Equal to the last bit, NaN included.
bool sameBits(const QPolygonF &a, const QPolygonF &b)
{
    // The == of QPointF is approximate and fails for NaN, so the raw bytes are compared instead.
    // This also tells 0.0 from -0.0. The sizes are checked first, which keeps memcmp within both
    // buffers.
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QPointF)) == 0;
}

// Polylines of the kinds that stress the farthest-point search.
QPolygonF randomPolyline(QRandomGenerator &random, int kind)
{
    const int n = 200 + int(random.bounded(3000));
    QPolygonF p;
    switch (kind) {
    case 0: { // a long serpentine of small waves
        const double amplitude = 0.005 + random.bounded(0.5);
        for (int i = 0; i < n; ++i)
            p << QPointF(i * 0.05, amplitude * std::sin(i * 0.3) + 0.2 * std::sin(i * 0.001));
        break;
    }
    case 1: { // near-collinear runs with noise around the tolerance
        double x = 0, y = 0;
        const double angle = random.bounded(6.28);
        for (int i = 0; i < n; ++i) {
            x += std::cos(angle) * 0.1;
            y += std::sin(angle) * 0.1;
            // Each coordinate is shifted by up to 0.015 either way, so the distances from the run
            // fall on both sides of the 0.01 tolerance.
            p << QPointF(x + (random.bounded(0.03) - 0.015), y + (random.bounded(0.03) - 0.015));
        }
        break;
    }
    case 2: { // repeated points and back-tracking
        QPointF at(random.bounded(100.0), random.bounded(100.0));
        for (int i = 0; i < n; ++i) {
            p << at;
            // About one point in three is doubled, giving zero-length steps and sometimes chords
            // whose ends coincide.
            if (random.bounded(3) == 0)
                p << at;
            at += QPointF(random.bounded(0.2) - 0.1, random.bounded(0.2) - 0.1);
        }
        break;
    }
    case 3: { // bumps within a few units in the last place of the tolerances
        const double angle = random.bounded(6.28);
        const double tolerances[] = {0.001, 0.01, 0.3};
        for (int i = 0; i < n; ++i) {
            double height = 0.0;
            if (i % 3 == 1) {
                height = tolerances[random.bounded(3)];
                // step runs from -3 to 3 and is counted down to zero, moving the height by one
                // representable double each time. A draw of -2 lowers it twice, 0 leaves it at the
                // tolerance itself. This exercises both sides of the greater-than test.
                for (int step = int(random.bounded(7)) - 3; step != 0; step += step > 0 ? -1 : 1)
                    height = std::nextafter(height, step > 0 ? 1.0 : 0.0);
                height = random.bounded(2) ? height : -height;
            }
            const double along = i * 0.07;
            p << QPointF(along * std::cos(angle) - height * std::sin(angle),
                         along * std::sin(angle) + height * std::cos(angle));
        }
        break;
    }
    case 5: { // subdivided cubic waves: mostly steps over one to eight points
        const double swing = 0.02 + random.bounded(0.6);
        const double width = 0.1 + random.bounded(0.8);
        p << QPointF(0, 0);
        // The loop is bounded by the number of points and not by i, because the number of points a
        // curve adds depends on how far flattenCubic subdivides it.
        for (int i = 0; p.size() < n; ++i) {
            const double x = i * width;
            const double y = (i % 2 ? -swing : swing) * (0.8 + random.bounded(0.4));
            const QPointF start = p.constLast(); // p grows while the curve is subdivided
            flattenCubic(start, QPointF(x + 0.3 * width, y), QPointF(x + 0.7 * width, y), QPointF(x + width, 0), 0.01,
                         0, p);
        }
        break;
    }
    default: { // a lattice zigzag: many points at exactly equal distances
        for (int i = 0; i < n; ++i)
            p << QPointF(i, (i % 4 == 1) ? 1.0 : (i % 4 == 3 ? -1.0 : 0.0)) * 0.25;
        break;
    }
    }
    if (random.bounded(2) == 0)
        p << p.first(); // closed
    return p;
}

} // namespace

// Qt Test runs each private slot as a test; one whose name ends in _data supplies the rows for the
// slot of the same name without that ending.
class TestPolylineSimplification : public QObject
{
    Q_OBJECT
private slots:
    void cleanCollapsesToPoint();
    void cleanCollapsesSliverToExtremes();
    void cleanStraightOpenLine();
    void cleanTwelveGon_data();
    void cleanTwelveGon();
    void cleanKeepsOpenEnds();
    void cleanLeavesShortPolylines();
    void simplifySquareWithMidpoints();
    void simplifyOpenCorners_data();
    void simplifyOpenCorners();
    void simplifyTwoPoints();
    void simplifyLongPolyline();
    void acceptableSimplification_data();
    void acceptableSimplification();
    void refinedJoinsForwardOnly();
    void refinedClosesAndRemoves();
    void refinedPassA_data();
    void refinedPassA();
    void fastSearchKeepsThePlainScansPoints_data();
    void fastSearchKeepsThePlainScansPoints();
    void fastSearchWithNonFiniteCoordinates();
};

void TestPolylineSimplification::cleanCollapsesToPoint()
{
    // The last point is about 0.0007 from the first, so the shape counts as closed. No other point
    // is more than 0.002 away from the first, which leaves just that one.
    QPolygonF p = poly({QPointF(1, 1), QPointF(1.001, 1), QPointF(1, 1.0015), QPointF(1.0005, 1.0005)});
    cleanFlattenedPolyline(p);
    QCOMPARE(p, poly({QPointF(1, 1)}));
}

void TestPolylineSimplification::cleanCollapsesSliverToExtremes()
{
    // A closed sliver whose points are collinear within 0.002.
    QPolygonF p = poly({QPointF(2, 0), QPointF(5, 0.0005), QPointF(9, 0), QPointF(0, -0.0005), QPointF(2, 0)});
    cleanFlattenedPolyline(p);
    // Measured from (2, 0), the points project to about 0, 3, 7 and -2, so the extremes are the
    // fourth and the third point, in that order.
    QCOMPARE(p, poly({QPointF(0, -0.0005), QPointF(9, 0)}));
}

void TestPolylineSimplification::cleanStraightOpenLine()
{
    QPolygonF p;
    for (int i = 0; i < 50; ++i)
        p.append(QPointF(i * 0.5, i * 0.25));
    cleanFlattenedPolyline(p);
    QCOMPARE(p, poly({QPointF(0, 0), QPointF(24.5, 12.25)}));
}

void TestPolylineSimplification::cleanTwelveGon_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("expectedPoints");
    // At 0.03 the reduction would keep about 73 % of the area: refused.
    QTest::newRow("r 0.03 unchanged") << 0.03 << 13;
    // Dropping a single vertex of this 12-gon moves the outline by about 0.0067, below 0.01;
    // dropping two neighbours would move it by about 0.013. Four single vertices go, leaving 8 and
    // the closing point with about 91 % of the area.
    QTest::newRow("r 0.05 reduced") << 0.05 << 9;
}

void TestPolylineSimplification::cleanTwelveGon()
{
    QFETCH(double, radius);
    QFETCH(int, expectedPoints);
    const QPolygonF source = circle(QPointF(0, 0), radius, 12);
    QPolygonF p = source;
    cleanFlattenedPolyline(p);
    QCOMPARE(p.size(), expectedPoints);
    QCOMPARE(p.first(), p.last());
    if (expectedPoints == source.size())
        QCOMPARE(p, source);
    for (const QPointF &point : qAsConst(p))
        QVERIFY(source.contains(point));
}

void TestPolylineSimplification::cleanKeepsOpenEnds()
{
    // An open zigzag well above the tolerance keeps its exact ends.
    QPolygonF p;
    for (int i = 0; i <= 20; ++i)
        p.append(QPointF(i * 0.1, (i % 2) * 0.05 + i * 0.0001));
    const QPolygonF source = p;
    cleanFlattenedPolyline(p);
    QCOMPARE(p.first(), source.first());
    QCOMPARE(p.last(), source.last());
}

void TestPolylineSimplification::cleanLeavesShortPolylines()
{
    QPolygonF two = poly({QPointF(0, 0), QPointF(0, 0.0001)});
    cleanFlattenedPolyline(two);
    QCOMPARE(two.size(), 2);
    // Closed with only two distinct points left: left as it was.
    QPolygonF degenerate = poly({QPointF(0, 0), QPointF(3, 3), QPointF(0, 0)});
    cleanFlattenedPolyline(degenerate);
    QCOMPARE(degenerate, poly({QPointF(0, 0), QPointF(3, 3), QPointF(0, 0)}));
}

void TestPolylineSimplification::simplifySquareWithMidpoints()
{
    const QPolygonF square = poly({QPointF(0, 0), QPointF(5, 0), QPointF(10, 0), QPointF(10, 5), QPointF(10, 10),
                                   QPointF(5, 10), QPointF(0, 10), QPointF(0, 5), QPointF(0, 0)});
    // The midpoints (5, 0), (10, 5) and (5, 10) disappear, but (0, 5) stays: it is the last point
    // once the closing one is removed, and that end is always kept.
    QCOMPARE(simplifyPolyline(square, 0.01), poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10),
                                                   QPointF(0, 5), QPointF(0, 0)}));
}

void TestPolylineSimplification::simplifyOpenCorners_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("legLength");
    QTest::addColumn<bool>("cornerKept");
    // An 18 degree turn reaches the open limit and is kept at any size. At 10 degrees only
    // distance counts: the corner lies leg * sin(5 degrees) off the chord, about 0.004 for a leg
    // of 0.05 and 0.087 for a leg of 1, against a tolerance of 0.01.
    QTest::newRow("18 degrees, tiny") << 18.0 << 0.01 << true;
    QTest::newRow("10 degrees, within tolerance") << 10.0 << 0.05 << false;
    QTest::newRow("10 degrees, beyond tolerance") << 10.0 << 1.0 << true;
}

void TestPolylineSimplification::simplifyOpenCorners()
{
    QFETCH(double, degrees);
    QFETCH(double, legLength);
    QFETCH(bool, cornerKept);
    const double angle = degrees * M_PI / 180;
    const QPointF corner(legLength, 0);
    const QPointF end(corner.x() + legLength * std::cos(angle), legLength * std::sin(angle));
    // Straight runs before and after, so the corner lies between anchors.
    const QPolygonF p = poly({QPointF(0, 0), QPointF(legLength / 2, 0), corner,
                              (corner + end) / 2, end});
    const QPolygonF simplified = simplifyPolyline(p, 0.01);
    QCOMPARE(simplified.contains(corner), cornerKept);
    QCOMPARE(simplified.first(), p.first());
    QCOMPARE(simplified.last(), p.last());
}

void TestPolylineSimplification::simplifyTwoPoints()
{
    // The two equal points would look like a closed polyline and lose one of them if the size were
    // not checked first.
    const QPolygonF p = poly({QPointF(0, 0), QPointF(0, 0)});
    QCOMPARE(simplifyPolyline(p, 100), p);
    const QPolygonF q = poly({QPointF(1, 2), QPointF(3, 4)});
    QCOMPARE(simplifyPolyline(q, 100), q);
}

void TestPolylineSimplification::simplifyLongPolyline()
{
    // A long, gently curving polyline: the thinning must stay within tolerance
    // and run without deep recursion.
    QPolygonF p;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        p.append(QPointF(1000 * t, 50 * std::sin(t * 3)));
    }
    const QPolygonF simplified = simplifyPolyline(p, 0.05);
    QVERIFY(simplified.size() > 2);
    QVERIFY(simplified.size() < n / 10);
    QCOMPARE(simplified.first(), p.first());
    QCOMPARE(simplified.last(), p.last());
}

void TestPolylineSimplification::acceptableSimplification_data()
{
    QTest::addColumn<QPolygonF>("candidate");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("acceptable");
    const QPolygonF square = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)});
    QTest::newRow("same") << square << true << true;
    QTest::newRow("closed three points") << poly({QPointF(0, 0), QPointF(10, 10), QPointF(0, 0)}) << true << false;
    QTest::newRow("open three points") << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}) << false << true;
    // Widths of 8.9 and 9.1 against the source's 10 bracket the permitted shrinkage between 9 %
    // and 11 %.
    QTest::newRow("11 % smaller box")
        << poly({QPointF(0, 0), QPointF(8.9, 0), QPointF(8.9, 10), QPointF(0, 10), QPointF(0, 0)}) << true << false;
    QTest::newRow("9 % smaller box")
        << poly({QPointF(0, 0), QPointF(9.1, 0), QPointF(9.1, 10), QPointF(0, 10), QPointF(0, 0)}) << true << true;
    QTest::newRow("repeated point")
        << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)})
        << true << false;
}

void TestPolylineSimplification::acceptableSimplification()
{
    QFETCH(QPolygonF, candidate);
    QFETCH(bool, closed);
    QFETCH(bool, acceptable);
    const QPolygonF source = poly({QPointF(0, 0), QPointF(5, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10),
                                   QPointF(0, 0)});
    QCOMPARE(isAcceptableSimplification(candidate, source, closed), acceptable);
}

void TestPolylineSimplification::refinedJoinsForwardOnly()
{
    const QRegularExpression openMessage("getRefinedPolygons_v115:: Open Polygon .*");
    // Each ignoreMessage call absorbs one message, and the test fails if it never arrives. Two
    // calls therefore also require that exactly two polylines are reported as open.
    QTest::ignoreMessage(QtDebugMsg, openMessage);
    QTest::ignoreMessage(QtDebugMsg, openMessage);
    const QPolygonF first = poly({QPointF(0, 0), QPointF(10, 0), QPointF(20, 0)});
    const QPolygonF forward = poly({QPointF(20.05, 0), QPointF(30, 0), QPointF(40, 5)});
    const QPolygonF reversed = poly({QPointF(100, 100), QPointF(70, 50), QPointF(40, 5)});
    // The end (20, 0) meets the start (20.05, 0), so those two join. The third touches the joined
    // end only with its own last point; joining it would mean reversing it, so it stays separate.
    const QList<QPolygonF> result = getRefinedPolygons_v115({first, forward, reversed});
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).first(), QPointF(0, 0));
    QCOMPARE(result.at(0).last(), QPointF(40, 5));
    QCOMPARE(result.at(1).first(), QPointF(100, 100));
}

void TestPolylineSimplification::refinedClosesAndRemoves()
{
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^getRefinedPolygons_v115:: Nearly Closed Polygon 4 0\\.3 .*"));
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^getRefinedPolygons_v115:: Open Polygon --> Removed! 2 0\\.4$"));
    const QPolygonF nearlyClosed = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0.3, 0)});
    const QPolygonF scrap = poly({QPointF(50, 50), QPointF(50.4, 50)});
    // The first polyline has a gap of 0.3 and gets closed onto its starting point; the second, two
    // points 0.4 apart, is dropped.
    const QList<QPolygonF> result = getRefinedPolygons_v115({nearlyClosed, scrap});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.at(0).first(), result.at(0).last());
    QCOMPARE(result.at(0).first(), QPointF(0, 0));
}

void TestPolylineSimplification::refinedPassA_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("kept");
    // The turn needed to keep a vertex depends on the span: between 30 and 60 degrees at 0.1, but
    // between 1.5 and 4 degrees at 0.7.
    QTest::newRow("span 0.1, 30 degrees") << 0.1 << 30.0 << false;
    QTest::newRow("span 0.1, 60 degrees") << 0.1 << 60.0 << true;
    QTest::newRow("span 0.7, 4 degrees") << 0.7 << 4.0 << true;
    QTest::newRow("span 0.7, 1.5 degrees") << 0.7 << 1.5 << false;
}

void TestPolylineSimplification::refinedPassA()
{
    QFETCH(double, span);
    QFETCH(double, angle);
    QFETCH(bool, kept);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getRefinedPolygons_v115:: Open Polygon .*"));
    // A symmetric vertex: the chord between its neighbours is span long and
    // the path turns by angle degrees there.
    const double half = angle / 2 * M_PI / 180;
    // Half the span is the leg's horizontal part, hence the division by the cosine. For span 0.1
    // and 60 degrees the leg is about 0.058 and the vertex sits at about (0.05, -0.029).
    const double leg = span / 2 / std::cos(half);
    const QPointF before(0, 0);
    const QPointF vertex(leg * std::cos(half), -leg * std::sin(half));
    const QPointF after(span, 0);
    // Long straight runs far away keep pass B's neighbour tests off the vertex.
    const QPolygonF p = poly({QPointF(-5, -5), before, vertex, after, QPointF(span + 5, -5)});
    const QList<QPolygonF> result = getRefinedPolygons_v115({p});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.at(0).contains(vertex), kept);
}

void TestPolylineSimplification::fastSearchKeepsThePlainScansPoints_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("serpentine") << 0;
    QTest::newRow("near-collinear") << 1;
    QTest::newRow("repeated points") << 2;
    QTest::newRow("at the tolerance") << 3;
    // Kind 4 has no case of its own in randomPolyline and reaches the lattice zigzag through the
    // default branch.
    QTest::newRow("equal distances") << 4;
    QTest::newRow("subdivided waves") << 5;
}

void TestPolylineSimplification::fastSearchKeepsThePlainScansPoints()
{
    QFETCH(int, kind);
    // A fixed seed per kind makes each run use the same data. The generator lives across the
    // rounds, so every round gets a different polyline.
    QRandomGenerator random(quint32(1000 + kind));
    for (int round = 0; round < 12; ++round) {
        const QPolygonF input = randomPolyline(random, kind);
        QPolygonF cleaned = input;
        QPolygonF expected = input;
        cleanFlattenedPolyline(cleaned);
        reference::cleanFlattenedPolyline(expected);
        QVERIFY2(sameBits(cleaned, expected), qPrintable(QStringLiteral("clean, round %1").arg(round)));
        for (const double tolerance : {0.001, 0.01, 0.3}) {
            QVERIFY2(sameBits(simplifyPolyline(input, tolerance), reference::simplifyPolyline(input, tolerance)),
                     qPrintable(QStringLiteral("simplify %1, round %2").arg(tolerance).arg(round)));
        }
    }
}

void TestPolylineSimplification::fastSearchWithNonFiniteCoordinates()
{
    QRandomGenerator random(77);
    QPolygonF input = randomPolyline(random, 0);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300};
    // Writes to points 100, 400 and 700, so the polyline from this seed must have at least 701
    // points. Changing the seed or the draws in randomPolyline can make it shorter.
    for (int i = 0; i < 3; ++i)
        input[100 + 300 * i] = QPointF(bad[i], 1.0);
    QPolygonF cleaned = input;
    QPolygonF expected = input;
    cleanFlattenedPolyline(cleaned);
    reference::cleanFlattenedPolyline(expected);
    QVERIFY(sameBits(cleaned, expected));
    QVERIFY(sameBits(simplifyPolyline(input, 0.01), reference::simplifyPolyline(input, 0.01)));
}

INKVANE_TEST_MAIN(TestPolylineSimplification)
#include "tst_polylinesimplification.moc"
