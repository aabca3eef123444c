#include "geometry/PolylineSimplification.h"

#include "geometry/PolylineUtils.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

double distanceToLine(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const double length = pointDistance(a, b);
    if (length == 0.0)
        return pointDistance(p, a);
    return std::abs((p.x() - a.x()) * (b.y() - a.y()) - (p.y() - a.y()) * (b.x() - a.x())) / length;
}

// The smallest rectangle around some points. A point with a coordinate that
// is not a finite number leaves no bound: distances to it are no numbers,
// or infinite, and the box must never be ruled out.
struct PointBox
{
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();
    bool finite = true;

    // Takes in the points, without a branch per point. Where a point is not
    // finite the box holds no bound, and its edges are never read.
    void addRun(const QPointF *points, int count)
    {
        constexpr double largest = std::numeric_limits<double>::max();
        bool allFinite = finite;
        for (int k = 0; k < count; ++k) {
            const double x = points[k].x();
            const double y = points[k].y();
            allFinite = allFinite & (std::abs(x) <= largest) & (std::abs(y) <= largest);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        finite = allFinite;
    }

    void add(const PointBox &other)
    {
        left = std::min(left, other.left);
        right = std::max(right, other.right);
        top = std::min(top, other.top);
        bottom = std::max(bottom, other.bottom);
        finite = finite && other.finite;
    }

    // The largest magnitude of a coordinate in the box, per axis.
    double reachX() const { return std::max(std::abs(left), std::abs(right)); }
    double reachY() const { return std::max(std::abs(top), std::abs(bottom)); }
};

constexpr double noBound = std::numeric_limits<double>::infinity();

// Both distances below are convex in the point, so over a box they are
// greatest at a corner. The float result at any point of the box can exceed
// the exact value by a few units in the last place of the terms involved;
// the bounds add a margin far above that (relative 1e-14, about 90 of
// those units, on every term), so that they are never below a distance
// that the float arithmetic gives for a point in the box.
constexpr double boundMargin = 1e-14;
constexpr double boundFloor = 1e-300; // what rounding of numbers near underflow can add

double pointBound(const PointBox &box, const QPointF &a)
{
    const double fx = std::max(std::abs(box.left - a.x()), std::abs(box.right - a.x()));
    const double fy = std::max(std::abs(box.top - a.y()), std::abs(box.bottom - a.y()));
    return std::sqrt(fx * fx + fy * fy) * (1.0 + boundMargin) + boundFloor;
}

// Folds the distances of points [from, to) into the best so far: a greater
// distance wins, an equal one wins at an earlier index.
template<typename Distance>
void scanPoints(const Distance &distance, const QPointF *points, int from, int to, double &greatest, int &index)
{
    for (int i = from; i < to; ++i) {
        const double d = distance(points[i]);
        if (d > greatest || (d == greatest && i < index)) {
            greatest = d;
            index = i;
        }
    }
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
        , m_squared(m_dx * m_dx + m_dy * m_dy)
        , m_length(std::sqrt(m_squared)) // pointDistance(a, b)
    {
    }

    // Must precede bound(). Most chords are measured without any box, and
    // the division would only lengthen their way.
    void prepareBounds() { m_reciprocal = 1.0 / m_length; }

    double operator()(const QPointF &p) const
    {
        if (m_length == 0.0)
            return pointDistance(p, m_a);
        return cross(p) / m_length;
    }

    // scanPoints with the division left out wherever the square of the
    // cross product alone shows that the distance is below the best so far.
    void scan(const QPointF *points, int from, int to, double &greatest, int &index) const
    {
        // The same test as m_length == 0.0 (a square root is zero exactly
        // when its argument is), without waiting for the root.
        if (m_squared == 0.0) {
            scanPoints(*this, points, from, to, greatest, index);
            return;
        }
        double below = squareBelow(greatest);
        for (int i = from; i < to; ++i) {
            const double c = cross(points[i]);
            if (c * c < below)
                continue;
            const double d = c / m_length;
            if (d > greatest || (d == greatest && i < index)) {
                greatest = d;
                index = i;
                below = squareBelow(greatest);
            }
        }
    }

    // At least the distance of every point of the box.
    double bound(const PointBox &box) const
    {
        if (!box.finite)
            return noBound;
        if (m_length == 0.0)
            return pointBound(box, m_a);
        // The cross product is affine in the point: its extremes over the box
        // pair the extremes of its two terms.
        const double x0 = (box.left - m_a.x()) * m_dy;
        const double x1 = (box.right - m_a.x()) * m_dy;
        const double y0 = (box.top - m_a.y()) * m_dx;
        const double y1 = (box.bottom - m_a.y()) * m_dx;
        const double cross = std::max(std::max(x0, x1) - std::min(y0, y1), std::max(y0, y1) - std::min(x0, x1));
        const double terms = std::max(std::abs(x0), std::abs(x1)) + std::max(std::abs(y0), std::abs(y1));
        if (!(terms <= std::numeric_limits<double>::max()))
            return noBound; // overflow or no number: the points' own values may be anything
        // Times the reciprocal of the length instead of divided by it: two
        // roundings more, each far inside the doubled margin, and no division
        // per box. The floor added last covers results near underflow,
        // where relative rounding no longer holds.
        return (cross * (1.0 + boundMargin) + terms * boundMargin + boundFloor) * m_reciprocal
            * (1.0 + 2.0 * boundMargin)
            + 1e-307;
    }

private:
    double cross(const QPointF &p) const
    {
        return std::abs((p.x() - m_a.x()) * m_dy - (p.y() - m_a.y()) * m_dx);
    }

    // A cross product whose square is below this gives a distance below
    // greatest. All roundings between the squares and the quotient (the
    // squares, the chord's length and its square root, the product here)
    // add up to well under 1e-15 relative, far inside the margin of 1e-14:
    // the quotient of such a cross product stays below greatest by many
    // units in the last place. Near underflow relative rounding no longer
    // holds, and past overflow nothing does: there every point is divided.
    double squareBelow(double greatest) const
    {
        constexpr double normalFloor = 1e-280;
        const double threshold = greatest * greatest * m_squared * (1.0 - 1e-14);
        if (greatest >= 1e-140 && threshold >= normalFloor && threshold <= std::numeric_limits<double>::max())
            return threshold;
        return -std::numeric_limits<double>::infinity();
    }

    QPointF m_a;
    double m_dx;
    double m_dy;
    double m_squared;
    double m_length;
    double m_reciprocal = 0.0;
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
        double t = ((p.x() - m_a.x()) * m_dx + (p.y() - m_a.y()) * m_dy) / m_squared;
        t = std::max(0.0, std::min(1.0, t));
        return pointDistance(p, QPointF(m_a.x() + t * m_dx, m_a.y() + t * m_dy));
    }

    void scan(const QPointF *points, int from, int to, double &greatest, int &index) const
    {
        scanPoints(*this, points, from, to, greatest, index);
    }

    void prepareBounds() {}

    // At least the distance of every point of the box. The rounding of the
    // projection and of the nearest point is bounded by a few units in the
    // last place of the largest coordinate around, hence the second margin.
    double bound(const PointBox &box) const
    {
        if (!box.finite)
            return noBound;
        if (m_dx == 0.0 && m_dy == 0.0)
            return pointBound(box, m_a);
        double corner = 0.0;
        for (const double x : {box.left, box.right}) {
            for (const double y : {box.top, box.bottom}) {
                const double value = (*this)(QPointF(x, y));
                if (!(value <= std::numeric_limits<double>::max()))
                    return noBound;
                corner = std::max(corner, value);
            }
        }
        const double scale = box.reachX() + box.reachY() + std::abs(m_a.x()) + std::abs(m_a.y()) + std::abs(m_dx)
            + std::abs(m_dy);
        return corner * (1.0 + boundMargin) + scale * (100.0 * boundMargin) + boundFloor;
    }

private:
    QPointF m_a;
    double m_dx;
    double m_dy;
    double m_squared;
};

// Boxes over runs of 16 points and a balanced tree of boxes over those, built
// once per polyline. The farthest-point search of a Douglas–Peucker step then
// opens only the boxes whose bound can still beat the best point found so
// far, instead of measuring every point of a long range again for each
// short piece cut off it. It finds exactly the point the plain scan finds:
// the same float distances are compared, every box that might hold a
// greater distance, or an equal one at an earlier index, is opened.
class FarthestPointSearch
{
public:
    static constexpr int leafSize = 16;
    // Ranges this short are scanned directly.
    static constexpr int directScan = 4 * leafSize;

    FarthestPointSearch(const QPointF *points, int n)
        : m_points(points)
    {
        const int leaves = std::max(1, (n + leafSize - 1) / leafSize);
        while (m_firstLeaf < leaves)
            m_firstLeaf *= 2;
        m_boxes.resize(size_t(2 * m_firstLeaf));
        for (int first = 0; first < n; first += leafSize)
            m_boxes[size_t(m_firstLeaf + first / leafSize)].addRun(m_points + first, std::min(leafSize, n - first));
        for (int node = m_firstLeaf - 1; node >= 1; --node) {
            m_boxes[size_t(node)] = m_boxes[size_t(2 * node)];
            m_boxes[size_t(node)].add(m_boxes[size_t(2 * node + 1)]);
        }
    }

    // The point of [from, to) farthest by distance, the earliest winning
    // ties, if its distance exceeds floor; -1 otherwise. Only the question
    // whether a point lies beyond the tolerance, and which, matters to a
    // Douglas–Peucker step, so points within it are never competed for.
    template<typename Distance>
    int farthest(const Distance &chord, int from, int to, double floor) const
    {
        if (to - from <= directScan) {
            double greatest = floor;
            int index = -1;
            chord.scan(m_points, from, to, greatest, index);
            return index;
        }
        Distance distance = chord;
        distance.prepareBounds();
        Search<Distance> search{distance, from, to, floor, -1};
        // The range splits into the partial leaves at its ends, scanned
        // directly, and the few largest nodes wholly inside it between them,
        // opened in the order of their bounds. A node that reaches past the
        // range would bring in the points beyond the chord's ends, which lie
        // far from it where the outline turns, and its bound would rule out
        // nothing.
        const int wholeFrom = (from + leafSize - 1) / leafSize;
        const int wholeTo = to / leafSize;
        distance.scan(m_points, from, wholeFrom * leafSize, search.greatest, search.index);
        distance.scan(m_points, wholeTo * leafSize, to, search.greatest, search.index);
        Part parts[2 * 32];
        int count = 0;
        auto add = [&](int node, int span) {
            const int first = node * span - m_firstLeaf * leafSize;
            Part part{node, first, first + span, distance.bound(m_boxes[size_t(node)])};
            // Insertion in the order of falling bounds; the list is short.
            int at = count++;
            while (at > 0 && parts[at - 1].bound < part.bound) {
                parts[at] = parts[at - 1];
                --at;
            }
            parts[at] = part;
        };
        int left = m_firstLeaf + wholeFrom;
        int right = m_firstLeaf + wholeTo;
        for (int span = leafSize; left < right; left /= 2, right /= 2, span *= 2) {
            if (left & 1)
                add(left++, span);
            if (right & 1)
                add(--right, span);
        }
        for (int i = 0; i < count; ++i)
            visit(search, parts[i].node, parts[i].first, parts[i].last, parts[i].bound);
        return search.index;
    }

private:
    struct Part
    {
        int node;
        int first;
        int last;
        double bound;
    };

    template<typename Distance>
    struct Search
    {
        const Distance &distance;
        int from;
        int to;
        double greatest;
        int index;

        // Whether a point at index first or later with a distance of at most
        // bound could replace the best so far.
        bool mayBeat(double bound, int first) const
        {
            return !(bound < greatest) && !(bound == greatest && first >= index);
        }
    };

    // The node holds the points [first, last).
    template<typename Distance>
    void visit(Search<Distance> &search, int node, int first, int last, double bound) const
    {
        const int from = std::max(first, search.from);
        const int to = std::min(last, search.to);
        if (from >= to || !search.mayBeat(bound, from))
            return;
        if (node >= m_firstLeaf) {
            search.distance.scan(m_points, from, to, search.greatest, search.index);
            return;
        }
        const int middle = first + (last - first) / 2;
        const bool left = from < middle;
        const bool right = to > middle;
        if (!left || !right) {
            const int child = left ? 2 * node : 2 * node + 1;
            visit(search, child, left ? first : middle, left ? middle : last,
                  search.distance.bound(m_boxes[size_t(child)]));
            return;
        }
        const double leftBound = search.distance.bound(m_boxes[size_t(2 * node)]);
        const double rightBound = search.distance.bound(m_boxes[size_t(2 * node + 1)]);
        // The more promising side first: its best point rules out more of the other.
        if (rightBound > leftBound) {
            visit(search, 2 * node + 1, middle, last, rightBound);
            visit(search, 2 * node, first, middle, leftBound);
        } else {
            visit(search, 2 * node, first, middle, leftBound);
            visit(search, 2 * node + 1, middle, last, rightBound);
        }
    }

    const QPointF *m_points;
    int m_firstLeaf = 1;
    std::vector<PointBox> m_boxes;
};

// Ranges up to this many points between the ends are measured point by
// point without the search.
constexpr int shortRange = 8;

// Douglas–Peucker over [start, end] of points, setting keep flags. Imported
// polylines can hold millions of points, so the left-first recursion runs on
// an explicit stack (the caller's, reused across calls). The flags of a range
// depend on its ends alone, so they come out exactly as the recursive form
// sets them. Most ranges of a fine outline hold a point or two: they are
// decided on the spot, without a search and without going on the stack.
template<typename Distance>
void reduceRange(const FarthestPointSearch &search, std::vector<char> &keep, int start, int end,
                 const QPointF *points, double tolerance, std::vector<std::pair<int, int>> &pending)
{
    // One point between: kept if beyond the tolerance. The flag is written
    // either way, a branch would mispredict half the time.
    const auto decideMiddle = [&](int first, int last) {
        keep[size_t(first + 1)] |= char(Distance(points[first], points[last])(points[first + 1]) > tolerance);
    };
    pending.clear();
    int first = start;
    int last = end;
    for (;;) {
        while (last - first > 1) {
            if (last - first == 2) {
                decideMiddle(first, last);
                break;
            }
            const Distance distance(points[first], points[last]);
            int farthest = -1;
            if (last - first <= shortRange + 1) {
                double greatest = tolerance;
                scanPoints(distance, points, first + 1, last, greatest, farthest);
            } else {
                farthest = search.farthest(distance, first + 1, last, tolerance);
            }
            if (farthest < 0)
                break;
            keep[size_t(farthest)] = 1;
            // The right part [farthest, last] continues once the left part is done.
            if (last - farthest == 2)
                decideMiddle(farthest, last);
            else if (last - farthest > 2)
                pending.emplace_back(farthest, last);
            last = farthest;
        }
        if (pending.empty())
            return;
        first = pending.back().first;
        last = pending.back().second;
        pending.pop_back();
    }
}

// The points whose flag is set; the last point's always is. Every point is
// written and the output moves on only past kept ones: half the flags of a
// fine outline are set at random, and a branch per point would mostly
// mispredict. The write for a dropped point lands on the slot the next kept
// point fills, which exists since the last point is kept.
QPolygonF keptPoints(const QPointF *in, const std::vector<char> &keep)
{
    Q_ASSERT(!keep.empty() && keep.back());
    QPolygonF result(int(std::count(keep.cbegin(), keep.cend(), 1)));
    QPointF *out = result.data();
    for (int i = 0; i < int(keep.size()); ++i) {
        *out = in[i];
        out += keep[size_t(i)];
    }
    return result;
}

double shoelaceArea(const QPointF *points, int n)
{
    if (n <= 2)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPointF &p = points[i];
        const QPointF &q = points[(i + 1) % n];
        sum += p.x() * q.y() - q.x() * p.y();
    }
    return std::abs(sum) / 2.0;
}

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

double angleBetween(const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d)
{
    return QLineF(a, b).angleTo(QLineF(c, d));
}

bool isStraightOn(double angle, double limit)
{
    return angle < limit || angle > 360.0 - limit;
}

// Phase 1 of the older road: forward-only joining, then closing or sorting.
QList<QPolygonF> joinAndCloseForward(QList<QPolygonF> polylines)
{
    QList<QPolygonF> closed;
    QList<QPolygonF> open;
    while (!polylines.isEmpty()) {
        QPolygonF polyline = polylines.takeFirst();
        bool joined = true;
        while (joined) {
            joined = false;
            for (int i = 0; i < polylines.size(); ++i) {
                const QPolygonF &candidate = polylines.at(i);
                if (candidate.isEmpty() || polyline.isEmpty())
                    continue;
                if (pointsEqual(polyline.last(), candidate.first())
                    || pointDistance(polyline.last(), candidate.first()) < 0.1) {
                    polyline += polylines.takeAt(i);
                    joined = true;
                    break;
                }
            }
        }
        const int n = polyline.size();
        if (n == 0) {
            open.append(polyline);
            continue;
        }
        const double gap = pointDistance(polyline.first(), polyline.last());
        if (n > 2 && pointsEqual(polyline.first(), polyline.last())) {
            closed.append(polyline);
        } else if (n > 2 && gap < 0.5) {
            qDebug() << "getRefinedPolygons_v115:: Nearly Closed Polygon" << n << gap
                     << polyline.first() << polyline.last();
            polyline.append(polyline.first());
            closed.append(polyline);
        } else if (n == 2 && gap < 0.5) {
            qDebug() << "getRefinedPolygons_v115:: Open Polygon --> Removed!" << n << gap;
        } else {
            qDebug() << "getRefinedPolygons_v115:: Open Polygon" << n << gap
                     << polyline.first() << polyline.last();
            open.append(polyline);
        }
    }
    return closed + open;
}

// Pass A: the shorter the span around a vertex, the larger the angle that
// still counts as "straight on".
bool removeInPassA(double span, double angle)
{
    if (span >= 1.0)
        return false;
    if (isStraightOn(angle, 2.0))
        return true;
    if (span >= 0.5)
        return false;
    if (isStraightOn(angle, 5.0))
        return true;
    if (span >= 0.2)
        return false;
    if (isStraightOn(angle, 45.0))
        return true;
    return span < 0.05;
}

void thinByAngles(QPolygonF &p)
{
    for (int j = 1; j < p.size() - 1;) {
        const double span = pointDistance(p.at(j - 1), p.at(j + 1));
        const double angle = angleBetween(p.at(j - 1), p.at(j), p.at(j), p.at(j + 1));
        if (removeInPassA(span, angle))
            p.remove(j);
        else
            ++j;
    }
    if (p.size() <= 2)
        return;
    for (int b = 1; b < p.size() - 1;) {
        const double angle = angleBetween(p.at(b - 1), p.at(b), p.at(b), p.at(b + 1));
        if (isStraightOn(angle, 2.0) || pointDistance(p.at(b - 1), p.at(b + 1)) < 0.05
            || pointDistance(p.at(b), p.at(b + 1)) < 0.05)
            p.remove(b);
        else
            ++b;
    }
    const int n = p.size();
    if (n > 2 && pointsEqual(p.first(), p.last())) {
        const double angle = angleBetween(p.at(n - 2), p.at(n - 1), p.at(0), p.at(1));
        if (isStraightOn(angle, 2.0)) {
            p.removeFirst();
            p.removeLast();
            p.append(p.first());
        }
    }
}

} // namespace

void cleanFlattenedPolyline(QPolygonF &polyline)
{
    if (polyline.size() <= 2)
        return;
    // Every read goes through the constant data of a shared copy: a write
    // access to the polyline would copy all of its points first, and
    // whenever a reduction is refused it stays as it is.
    const QPolygonF source = polyline;
    const QPointF *points = source.constData();
    const bool closed = pointDistance(points[0], points[source.size() - 1]) <= 0.001;
    // A closed outline is reduced without its repeated last point.
    const int n = closed ? source.size() - 1 : source.size();
    if (n <= 2)
        return;

    const QPointF p0 = points[0];
    int j = -1;
    for (int i = 1; i < n; ++i) {
        if (pointDistance(p0, points[i]) > 0.002) {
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
    for (int k = 0; k < n; ++k) {
        if (distanceToLine(points[k], p0, points[j]) > 0.002) {
            collinear = false;
            break;
        }
    }
    if (collinear) {
        const double length = pointDistance(p0, points[j]);
        const double ux = (points[j].x() - p0.x()) / length;
        const double uy = (points[j].y() - p0.y()) / length;
        int lowest = 0;
        int highest = 0;
        double low = 0.0;
        double high = 0.0;
        for (int k = 0; k < n; ++k) {
            const double along = (points[k].x() - p0.x()) * ux + (points[k].y() - p0.y()) * uy;
            if (k == 0 || along < low) {
                low = along;
                lowest = k;
            }
            if (k == 0 || along > high) {
                high = along;
                highest = k;
            }
        }
        const QPointF from = points[lowest];
        const QPointF to = points[highest];
        polyline = QPolygonF();
        polyline.append(from);
        if (pointDistance(from, to) > 0.001)
            polyline.append(to);
        return;
    }

    std::vector<char> keep(size_t(n), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<int, int>> pending;
    reduceRange<LineDistance>(FarthestPointSearch(points, n), keep, 0, n - 1, points, 0.01, pending);
    QPolygonF reduced = keptPoints(points, keep);
    if (reduced.size() <= 2)
        return;

    if (closed) {
        const double area = shoelaceArea(points, n);
        if (area > 1e-12 && shoelaceArea(reduced.constData(), reduced.size()) / area < 0.9)
            return;
        if (pointDistance(reduced.constFirst(), reduced.constLast()) > 0.001)
            reduced.append(reduced.constFirst());
        polyline = reduced;
        return;
    }

    if (pointDistance(reduced.constFirst(), points[0]) <= 0.005
        && pointDistance(reduced.constLast(), points[n - 1]) <= 0.005)
        polyline = reduced;
}

QPolygonF simplifyPolyline(const QPolygonF &polyline, double tolerance)
{
    if (polyline.size() <= 2)
        return polyline;
    const bool closed = pointsEqual(polyline.first(), polyline.last());
    QPolygonF working = polyline;
    if (closed)
        working.removeLast();
    const int n = working.size();
    std::vector<char> keep(size_t(n), 0);
    keep.front() = keep.back() = 1;

    const double threshold = closed ? 0.13962634015954623 : 0.314159265358979;
    double accumulated = 0.0;
    for (int i = 1; i <= n - 2; ++i) {
        accumulated += turnAt(working.at(i - 1), working.at(i), working.at(i + 1));
        if (accumulated >= threshold) {
            keep[size_t(i)] = 1;
            accumulated = 0.0;
        }
    }

    const FarthestPointSearch search(working.constData(), n);
    std::vector<std::pair<int, int>> pending;
    int anchor = 0;
    for (int i = 1; i < n; ++i) {
        if (!keep[size_t(i)])
            continue;
        if (i - anchor > 1)
            reduceRange<SegmentDistance>(search, keep, anchor, i, working.constData(), tolerance, pending);
        anchor = i;
    }

    QPolygonF result = keptPoints(working.constData(), keep);
    if (closed)
        result.append(result.first());
    return result;
}

bool isAcceptableSimplification(const QPolygonF &candidate, const QPolygonF &source, bool closed)
{
    if (candidate.size() < (closed ? 4 : 3))
        return false;
    const QRectF sourceRect = source.boundingRect();
    const QRectF candidateRect = candidate.boundingRect();
    const double sourceArea = sourceRect.width() * sourceRect.height();
    const double candidateArea = candidateRect.width() * candidateRect.height();
    // A zero-area source passes only a zero-area candidate: 0/0 is NaN, never "greater".
    if (std::abs(sourceArea - candidateArea) / sourceArea > 0.1)
        return false;
    for (int i = 1; i < candidate.size(); ++i) {
        if (pointDistance(candidate.at(i - 1), candidate.at(i)) < 1e-10)
            return false;
    }
    return true;
}

QList<QPolygonF> getRefinedPolygons_v115(QList<QPolygonF> polylines)
{
    QList<QPolygonF> result = joinAndCloseForward(std::move(polylines));
    for (QPolygonF &polyline : result) {
        if (polyline.size() > 2)
            thinByAngles(polyline);
    }
    return result;
}
