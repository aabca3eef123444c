/*
 * Geometric predicates and tour helpers for polylines, built on two notions of closure that do not
 * complement each other. The open test compares the ends almost exactly and drives the counting,
 * splitting and gap functions, while the closed test accepts ends within 0.01 and decides where a
 * tour may enter. Ends 0.005 apart therefore make a three-point polyline both open and closed. The
 * functions keep no state and leave their input polylines unchanged.
 */
#include "geometry/PolylineUtils.h"

namespace {

// At exactly zero the relative test could accept nothing but another zero, hence the absolute
// branch: 0 and 5e-13 are equal. Elsewhere the smaller magnitude sets the scale: a difference of
// 5e-10 at 1000 gives 500 <= 1000, so equal.
bool coordinatesEqual(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// Index of the vertex nearest to position among the first count vertices;
// the earlier vertex wins ties.
int nearestVertexIndex(const QPolygonF &polyline, int count, const QPointF &position)
{
    // Vertex 0 is read before the loop, so the polyline must not be empty.
    int best = 0;
    double bestDistance = pointDistance(position, polyline.at(0));
    for (int i = 1; i < count; ++i) {
        const double distance = pointDistance(position, polyline.at(i));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

bool pointsEqual(const QPointF &a, const QPointF &b)
{
    return coordinatesEqual(a.x(), b.x()) && coordinatesEqual(a.y(), b.y());
}

bool isOpenPolyline(const QPolygonF &polyline)
{
    return polyline.size() >= 2 && !pointsEqual(polyline.first(), polyline.last());
}

bool isClosedPolygon(const QPolygonF &polyline)
{
    return polyline.size() > 2 && pointDistance(polyline.first(), polyline.last()) <= 0.01;
}

int countOpenPolylines(const QList<QPolygonF> &polylines)
{
    int count = 0;
    for (const QPolygonF &polyline : polylines) {
        if (isOpenPolyline(polyline))
            ++count;
    }
    return count;
}

QList<QPolygonF> splitClosedPolylines(const QList<QPolygonF> &polylines, int *openCount)
{
    QList<QPolygonF> closed;
    int open = 0;
    for (const QPolygonF &polyline : polylines) {
        // Empty and single-point polylines are not open, so they land in the closed list too.
        if (isOpenPolyline(polyline))
            ++open;
        else
            closed.append(polyline);
    }
    if (openCount)
        *openCount = open;
    return closed;
}

QList<QLineF> openPolylineGaps(const QList<QPolygonF> &polylines)
{
    QList<QLineF> gaps;
    for (const QPolygonF &polyline : polylines) {
        if (isOpenPolyline(polyline))
            gaps.append(QLineF(polyline.last(), polyline.first()));
    }
    return gaps;
}

QPointF nearestVertex(const QPolygonF &polyline, const QPointF &position)
{
    if (polyline.isEmpty())
        return QPointF(0, 0);
    // The last vertex of a closed polyline nearly repeats the first and is left out of the search.
    // This choice must match orientFrom, so that the point returned here is where the oriented
    // copy starts.
    if (isClosedPolygon(polyline))
        return polyline.at(nearestVertexIndex(polyline, polyline.size() - 1, position));
    if (polyline.size() > 1
        && pointDistance(position, polyline.last()) < pointDistance(position, polyline.first()))
        return polyline.last();
    return polyline.first();
}

QPolygonF orientFrom(const QPolygonF &polyline, const QPointF &position)
{
    if (polyline.isEmpty())
        return polyline;
    if (isClosedPolygon(polyline)) {
        // The old end vertex is dropped and the new start repeated, so the ring closes exactly: A
        // B C A entered at B becomes B C A B.
        const int count = polyline.size() - 1;
        const int start = nearestVertexIndex(polyline, count, position);
        QPolygonF result;
        result.reserve(count + 1);
        for (int i = 0; i < count; ++i)
            result.append(polyline.at((start + i) % count));
        result.append(result.first());
        return result;
    }
    if (polyline.size() > 1
        && pointDistance(position, polyline.last()) < pointDistance(position, polyline.first())) {
        QPolygonF reversed;
        reversed.reserve(polyline.size());
        for (int i = polyline.size() - 1; i >= 0; --i)
            reversed.append(polyline.at(i));
        return reversed;
    }
    return polyline;
}

double travelLength(const QList<QPolygonF> &polylines)
{
    QPointF previous(0, 0);
    double total = 0;
    // Every polyline needs at least one point, since both its ends are read.
    for (const QPolygonF &polyline : polylines) {
        total += pointDistance(previous, polyline.first());
        previous = polyline.last();
    }
    return total + pointDistance(previous, QPointF(0, 0));
}

bool hasFiniteCoordinates(const QPolygonF &polyline)
{
    for (const QPointF &p : polyline) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

bool rectContainsWithSlack(const QRectF &outer, const QRectF &inner)
{
    const double slack = 0.05;
    return inner.left() >= outer.left() - slack
        && inner.left() + inner.width() <= outer.left() + outer.width() + slack
        && inner.top() >= outer.top() - slack
        && inner.top() + inner.height() <= outer.top() + outer.height() + slack;
}
