/*
 * Adds short curved approaches and exits to a polyline or painter path. leadInArc and leadOutArc
 * derive a unit direction from the two outermost points, place a circle centre one radius to the
 * side and let arcPoints sample the circle between two directions. Neither arc contains the path's
 * own end point, so the addLeadArcs functions supply it when they put arc, path and arc together
 * in travel order.
 */
#include "geometry/LeadArcs.h"

#include "geometry/NumericHelpers.h"
#include "geometry/PolylineUtils.h"

#include <cmath>

namespace {

// The difference of two atan2 results lies within one full turn, so one step is enough. From 170°
// to -170° the raw difference is -340°, which becomes +20°, the short way round.
double wrapIntoHalfTurn(double delta)
{
    while (delta > kPi)
        delta -= kTwoPi;
    while (delta < -kPi)
        delta += kTwoPi;
    return delta;
}

// Points centre + r·(cos, sin) of the angles from + delta·i/k for i in [firstStep, lastStep].
QList<QPointF> arcPoints(const QPointF &centre, double radius, const QPointF &from, const QPointF &to,
                         int segments, int firstStep, int lastStep)
{
    // from and to only give directions as seen from the centre; the points themselves always lie
    // at the given radius.
    const double start = std::atan2(from.y() - centre.y(), from.x() - centre.x());
    const double end = std::atan2(to.y() - centre.y(), to.x() - centre.x());
    const double delta = wrapIntoHalfTurn(end - start);
    QList<QPointF> points;
    for (int i = firstStep; i <= lastStep; ++i) {
        // The product with delta is formed first, in floating point, so i / segments is never an
        // integer division.
        const double angle = start + delta * i / segments;
        points.append(QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle)));
    }
    return points;
}

QPointF elementPoint(const QPainterPath &path, int i)
{
    const QPainterPath::Element element = path.elementAt(i);
    return QPointF(element.x, element.y);
}

} // namespace

QList<QPointF> leadInArc(const QPointF &p0, const QPointF &p1, double radius, int segments, bool sideFlag)
{
    const double length = pointDistance(p0, p1);
    // Coinciding points give no direction and would make the division below fail. A segment count
    // of 0 is also a way to ask for no arc.
    if (length < 1e-6 || segments <= 0)
        return {};
    const double ux = (p1.x() - p0.x()) / length;
    const double uy = (p1.y() - p0.y()) / length;
    // For p0 = (0,0), p1 = (1,0), radius 1 and sideFlag false the centre is (0,1). The point
    // behind is seen at -135° and p0 at -90°, so the arc turns 45° and starts near (-0.707,
    // 0.293). The centre is square to the path at p0, which makes the arc tangent there.
    const QPointF centre = sideFlag ? QPointF(p0.x() + radius * uy, p0.y() - radius * ux)
                                    : QPointF(p0.x() - radius * uy, p0.y() + radius * ux);
    const QPointF behind(p0.x() - radius * ux, p0.y() - radius * uy);
    // Steps 0 … k - 1: the point of step k would be p0 itself.
    return arcPoints(centre, radius, behind, p0, segments, 0, segments - 1);
}

QList<QPointF> leadInArc(const QPointF &p0, const QPointF &p1, double radius, int segments)
{
    return leadInArc(p0, p1, radius, segments, false);
}

QList<QPointF> leadOutArc(const QPointF &last, const QPointF &beforeLast, double radius, int segments,
                          bool sideFlag)
{
    const double length = pointDistance(beforeLast, last);
    if (length < 1e-6 || segments <= 0)
        return {};
    const double ux = (last.x() - beforeLast.x()) / length;
    const double uy = (last.y() - beforeLast.y()) / length;
    // The same flag value puts the centre on the other side of the travel direction than in
    // leadInArc. Travelling along +x to (0,0) with radius 1 and false, the centre is (0,-1) and
    // the arc ends near (0.707, -0.293).
    const QPointF centre = sideFlag ? QPointF(last.x() - radius * uy, last.y() + radius * ux)
                                    : QPointF(last.x() + radius * uy, last.y() - radius * ux);
    const QPointF ahead(last.x() + radius * ux, last.y() + radius * uy);
    // Step 0 would repeat the last point, so the samples start at step 1.
    return arcPoints(centre, radius, last, ahead, segments, 1, segments);
}

QList<QPointF> leadOutArc(const QPointF &last, const QPointF &beforeLast, double radius, int segments)
{
    return leadOutArc(last, beforeLast, radius, segments, false);
}

QPolygonF addLeadArcs(const QPolygonF &polyline, double leadInRadius, double leadOutRadius, int segments,
                      bool leadInSide, bool leadOutSide)
{
    // A single point has no direction to be tangent to and is returned as it came.
    if (polyline.size() < 2)
        return polyline;
    const int n = polyline.size();
    QPolygonF result;
    for (const QPointF &p : leadInArc(polyline.at(0), polyline.at(1), leadInRadius, segments, leadInSide))
        result.append(p);
    // Each arc adds as many points as it has segments: 10 well-spaced points with 4 segments give
    // 4 + 10 + 4 = 18.
    result += polyline;
    for (const QPointF &p : leadOutArc(polyline.at(n - 1), polyline.at(n - 2), leadOutRadius, segments, leadOutSide))
        result.append(p);
    return result;
}

QPolygonF addLeadArcs(const QPolygonF &polyline, double leadInRadius, double leadOutRadius, int segments)
{
    return addLeadArcs(polyline, leadInRadius, leadOutRadius, segments, false, false);
}

QPainterPath addLeadArcsToPath(const QPainterPath &path, double leadInRadius, double leadOutRadius,
                               int segments, bool leadInSide, bool leadOutSide)
{
    const int n = path.elementCount();
    if (n <= 1)
        return path;

    const QPointF start = elementPoint(path, 0);
    // When the path opens with a curve, element 1 is its first control point, so the arc follows
    // the curve's tangent at the start.
    const QList<QPointF> leadIn = leadInArc(start, elementPoint(path, 1), leadInRadius, segments, leadInSide);
    QPainterPath result;
    if (leadIn.isEmpty()) {
        result.moveTo(start);
    } else {
        result.moveTo(leadIn.first());
        for (int i = 1; i < leadIn.size(); ++i)
            result.lineTo(leadIn.at(i));
        // The arc stops one step short of the path's start; reach it so the
        // path's first segment keeps its own course.
        result.lineTo(start);
    }

    // Element 0 has already been placed above, so copying starts at 1.
    for (int i = 1; i < n;) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.type == QPainterPath::LineToElement) {
            result.lineTo(element.x, element.y);
            ++i;
        } else if (element.type == QPainterPath::MoveToElement) {
            result.moveTo(element.x, element.y);
            ++i;
        } else if (element.type == QPainterPath::CurveToElement && i + 2 < n
                   && path.elementAt(i + 1).type == QPainterPath::CurveToDataElement
                   && path.elementAt(i + 2).type == QPainterPath::CurveToDataElement) {
            // A cubic occupies three consecutive elements, the first control point, the second and
            // the end, and they are consumed together.
            result.cubicTo(elementPoint(path, i), elementPoint(path, i + 1), elementPoint(path, i + 2));
            i += 3;
        } else {
            ++i;
        }
    }

    // If the path ends in a cubic, the element before the last is its second control point, which
    // again gives the tangent. With several subpaths the lead-in belongs to the first element and
    // the lead-out to the last.
    for (const QPointF &p : leadOutArc(elementPoint(path, n - 1), elementPoint(path, n - 2), leadOutRadius,
                                       segments, leadOutSide))
        result.lineTo(p);
    return result;
}
