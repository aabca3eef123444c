/*
 * Measures and compares contours: bounding boxes, centroids, segment crossings and matching of
 * polygons or whole groups. The functions work on their arguments alone and keep no state between
 * calls. Integer Clipper paths go through 128-bit arithmetic, while floating-point polygons are
 * compared with small tolerances. The inside test combines the others: a centroid starts a
 * horizontal segment, a bounding box says where it must end, and the parity of the edges it
 * crosses gives the answer.
 */
#include "planning/legacy/nesting/PolygonNesting.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

// Wide enough for the products and sums of 64-bit coordinates: the centroid
// sums grow with the cube of a part's size and overflow 64 bits for parts of
// about 1.5 m.
using NestingWide = __int128;

// Tells whether numerator / denominator lies in [0, 1] without dividing, so nothing is rounded.
// The sign of the denominator turns the comparisons round: -3 over -4 passes, 3 over -4 and 5 over
// 4 do not. The denominator must not be 0; segmentsCross returns before calling this for parallel
// segments.
bool nestingBetweenZeroAnd(NestingWide numerator, NestingWide denominator)
{
    if (denominator > 0)
        return numerator >= 0 && numerator <= denominator;
    return numerator <= 0 && numerator >= denominator;
}

} // namespace

PathBounds PolygonNesting::pathBounds(const ClipperLib::Path &path)
{
    PathBounds bounds;
    // front() needs at least one point, so an empty path answers default-constructed bounds.
    if (path.empty())
        return bounds;
    bounds.minX = bounds.maxX = path.front().X;
    bounds.minY = bounds.maxY = path.front().Y;
    for (const ClipperLib::IntPoint &point : path) {
        bounds.minX = std::min(bounds.minX, point.X);
        bounds.maxX = std::max(bounds.maxX, point.X);
        bounds.minY = std::min(bounds.minY, point.Y);
        bounds.maxY = std::max(bounds.maxY, point.Y);
    }
    return bounds;
}

QVector<QPolygonF> PolygonNesting::sortByBoundingBox(const QVector<QPolygonF> &polygons)
{
    QVector<QPolygonF> sorted = polygons;
    std::sort(sorted.begin(), sorted.end(), [](const QPolygonF &a, const QPolygonF &b) {
        const QRectF ra = a.boundingRect();
        const QRectF rb = b.boundingRect();
        const double areaA = ra.width() * ra.height();
        const double areaB = rb.width() * rb.height();
        // Areas within 0.001 of each other count as equal and the width to height ratio decides: a
        // 4 x 1 box goes before a 2 x 2 box, with ratios 4 and 1.
        if (std::fabs(areaA - areaB) > 0.001)
            return areaA > areaB;
        return ra.width() / ra.height() > rb.width() / rb.height();
    });
    return sorted;
}

ClipperLib::IntPoint PolygonNesting::pathCentroid(const ClipperLib::Path &path)
{
    const std::size_t n = path.size();
    if (n == 0)
        return ClipperLib::IntPoint(0, 0);
    NestingWide sum = 0;
    NestingWide sumX = 0;
    NestingWide sumY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ClipperLib::IntPoint &a = path[i];
        const ClipperLib::IntPoint &b = path[(i + 1) % n];
        // Twice the signed area of the triangle formed by the origin and this edge. The square
        // (0,0), (2,0), (2,2), (0,2) gives sum = 8 and sumX = 24, hence area 4, denominator 24 and
        // centroid X 1. For the opposite direction both sums change sign and the quotient stays
        // the same.
        const NestingWide cross = NestingWide(a.X) * b.Y - NestingWide(b.X) * a.Y;
        sum += cross;
        sumX += (NestingWide(a.X) + b.X) * cross;
        sumY += (NestingWide(a.Y) + b.Y) * cross;
    }
    // The cast drops the fraction, so a path enclosing less than one square path unit ends up at 0
    // and must leave before the division.
    const ClipperLib::cInt area = ClipperLib::cInt(double(sum) * 0.5);
    if (area == 0)
        return path.front();
    const double denominator = double(area) * 6.0;
    return ClipperLib::IntPoint(ClipperLib::cInt(double(sumX) / denominator), ClipperLib::cInt(double(sumY) / denominator));
}

bool PolygonNesting::segmentsCross(const ClipperLib::IntPoint &p, const ClipperLib::IntPoint &q,
                                   const ClipperLib::IntPoint &s, const ClipperLib::IntPoint &e)
{
    const NestingWide rx = NestingWide(q.X) - p.X;
    const NestingWide ry = NestingWide(q.Y) - p.Y;
    const NestingWide wx = NestingWide(e.X) - s.X;
    const NestingWide wy = NestingWide(e.Y) - s.Y;
    // Cross product of both directions, 0 when they are parallel. For (0,0)-(4,0) against
    // (2,-1)-(2,3), d is 16, tNumerator 8 and uNumerator 4: they meet halfway along the first and
    // a quarter along the second.
    const NestingWide d = rx * wy - ry * wx;
    if (d == 0)
        return false;
    const NestingWide spx = NestingWide(s.X) - p.X;
    const NestingWide spy = NestingWide(s.Y) - p.Y;
    // p + t·r = s + u·w; both parameters must lie in [0, 1], compared as
    // exact fractions so that near misses beyond an end never count.
    const NestingWide tNumerator = wy * spx - wx * spy;
    const NestingWide uNumerator = ry * spx - rx * spy;
    return nestingBetweenZeroAnd(tNumerator, d) && nestingBetweenZeroAnd(uNumerator, d);
}

int PolygonNesting::countCrossings(const ClipperLib::IntPoint &p, const ClipperLib::IntPoint &q,
                                   const ClipperLib::Path &path)
{
    const std::size_t n = path.size();
    int crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (segmentsCross(p, q, path[i], path[(i + 1) % n]))
            ++crossings;
    }
    return crossings;
}

bool PolygonNesting::isCentroidInside(const ClipperLib::Path &a, const ClipperLib::Path &b)
{
    const ClipperLib::IntPoint c = pathCentroid(a);
    // One unit beyond the right edge of b is certain to be outside it, so an odd number of
    // crossings on the way there means the start is inside.
    const ClipperLib::IntPoint far(pathBounds(b).maxX + 1, c.Y);
    return countCrossings(c, far, b) % 2 == 1;
}

QPointF PolygonNesting::polygonCentroid(const QPolygonF &polygon)
{
    const int n = polygon.size();
    if (n == 0)
        return QPointF();
    double sum = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPointF &a = polygon.at(i);
        const QPointF &b = polygon.at((i + 1) % n);
        const double cross = a.x() * b.y() - b.x() * a.y();
        sum += cross;
        sumX += (a.x() + b.x()) * cross;
        sumY += (a.y() + b.y()) * cross;
    }
    const double area = 0.5 * sum;
    // Guards the division below against contours that enclose practically nothing, such as points
    // on one line.
    if (std::fabs(area) < 1e-10)
        return polygon.first();
    return QPointF(sumX / (6.0 * area), sumY / (6.0 * area));
}

bool PolygonNesting::polygonsEqual(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::fabs(a.at(i).x() - b.at(i).x()) > 0.001 || std::fabs(a.at(i).y() - b.at(i).y()) > 0.001)
            return false;
    }
    return true;
}

bool PolygonNesting::containsGroup(const QVector<PolygonGroup> &list, const PolygonGroup &group)
{
    for (const PolygonGroup &candidate : list) {
        if (!polygonsEqual(candidate.outer, group.outer) || candidate.holes.size() != group.holes.size())
            continue;
        // Holes may come in any order: each hole of the group needs a match somewhere in the
        // candidate, whereas the outer contours were compared point by point.
        const bool holesMatch = std::all_of(group.holes.begin(), group.holes.end(), [&](const QPolygonF &hole) {
            return std::any_of(candidate.holes.begin(), candidate.holes.end(),
                               [&](const QPolygonF &other) { return polygonsEqual(hole, other); });
        });
        if (holesMatch)
            return true;
    }
    return false;
}
