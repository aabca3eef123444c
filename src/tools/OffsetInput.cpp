/*
 * Walks painter paths into polylines for offsetting. fetchOffsetContours drives the chain:
 * buildOffsetContours takes the paths in order, appendOffsetContours joins a path's subpaths and
 * grows one polyline element by element, and a move or the path's end flushes that polyline into
 * the result list. Curves go through a recursive halving that appends straight to the growing
 * polyline. The contours are then thinned and counted. No state is shared between calls; results
 * travel through the out parameters.
 */
#include "tools/OffsetInput.h"

#include "app/BusyRunner.h"
#include "document/HV_PathItem.h"
#include "geometry/PolylineSimplification.h"

#include <QPainterPath>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace {

// Tested with `>`, so a piece at depth 17 may still be halved and one at depth 18 is emitted
// whatever its shape. This is what ends the recursion for a curve that does not test flat.
constexpr int offsetInputMaxDepth = 17;
constexpr double offsetInputReduction = 0.005;
constexpr int offsetInputLargePoints = 100000;
constexpr int offsetInputLargeContours = 1000;

QPointF offsetInputMidpoint(const QPointF &a, const QPointF &b)
{
    return QPointF((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
}

double offsetInputDistance(const QPointF &a, const QPointF &b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// Distance of c from the infinite line through a and b of length `chord`.
double offsetInputLineDistance(const QPointF &c, const QPointF &a, const QPointF &b, double chord)
{
    const QPointF ab = b - a;
    const QPointF ac = c - a;
    // The cross product is the area of the parallelogram on ab and ac, and dividing by its base
    // gives the height. For a (0,0), b (4,0) and c (1,3) that is |4·3 − 0·1| / 4 = 3. The chord
    // must not be zero; both callers branch off chords under 1e-9 first.
    return std::abs(ab.x() * ac.y() - ab.y() * ac.x()) / chord;
}

// Takes the points out of the polyline and leaves it empty for the next subpath. The closed flag
// has to be read before the move empties the source.
void flushOffsetPolyline(QPolygonF &polyline, QList<OffsetContour> &out)
{
    if (polyline.size() >= 2) {
        OffsetContour contour;
        // QPointF's == is the fuzzy comparison the closed flag is defined by.
        contour.closed = polyline.first() == polyline.last();
        contour.points = std::move(polyline);
        out.append(std::move(contour));
    }
    // Also discards a lone point, and gives a moved-from polygon a defined empty state again.
    polyline = QPolygonF();
}

void appendOffsetContours(const QPainterPath &source, QList<OffsetContour> &out)
{
    const QPainterPath path = HV_PathItem::joinedClosedSubpaths(source);
    const int count = path.elementCount();
    if (count == 0)
        return;
    // Without a leading move the first polyline starts at the origin; a
    // leading move flushes this lone point away.
    QPolygonF polyline;
    polyline << QPointF(0, 0);
    // Checks the index before the type, so looking ahead from a curve at the path's end stays
    // within the elements.
    const auto isData = [&path, count](int i) {
        return i < count && path.elementAt(i).type == QPainterPath::CurveToDataElement;
    };
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element &e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            flushOffsetPolyline(polyline, out);
            polyline.append(QPointF(e.x, e.y));
            break;
        case QPainterPath::LineToElement:
            polyline.append(QPointF(e.x, e.y));
            break;
        case QPainterPath::CurveToElement: {
            // A curve element with no data after it adds nothing; the polyline goes on from its
            // last point.
            if (!isData(i + 1))
                break;
            // Never empty here: it starts at the origin or at a move.
            const QPointF start = polyline.last();
            const QPointF c1(e.x, e.y);
            const QPainterPath::Element &d1 = path.elementAt(i + 1);
            // Two data elements make a cubic, with d1 its second control point; a single one makes
            // a quadratic, with d1 its end.
            if (isData(i + 2)) {
                const QPainterPath::Element &d2 = path.elementAt(i + 2);
                const QPointF c2(d1.x, d1.y);
                const QPointF end(d2.x, d2.y);
                flattenCubicInto(start, c1, c2, end, curveFlatteningTolerance(start, c1, c2, end), 0,
                                 polyline);
                // The loop's own step passes the last data element: a cubic at 3 uses 4 and 5, i
                // becomes 5 and the walk resumes at 6.
                i += 2;
            } else {
                const QPointF end(d1.x, d1.y);
                flattenQuadraticInto(start, c1, end, curveFlatteningTolerance(start, c1, end, end), 0,
                                     polyline);
                i += 1;
            }
            break;
        }
        case QPainterPath::CurveToDataElement:
            // A data element without its curve carries no geometry.
            break;
        }
    }
    // No move follows the last polyline, so it is flushed here.
    flushOffsetPolyline(polyline, out);
}

} // namespace

double curveFlatteningTolerance(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3)
{
    const double left = std::min({p0.x(), c1.x(), c2.x(), p3.x()});
    const double right = std::max({p0.x(), c1.x(), c2.x(), p3.x()});
    const double top = std::min({p0.y(), c1.y(), c2.y(), p3.y()});
    const double bottom = std::max({p0.y(), c1.y(), c2.y(), p3.y()});
    // A 0.3 by 0.4 mm box has a diagonal of 0.5 and gets 0.001. Diagonals from 5 mm up get 0.01,
    // those up to 0.05 mm get 0.0001.
    return std::clamp(0.002 * std::hypot(right - left, bottom - top), 0.0001, 0.01);
}

void flattenCubicInto(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                      double tolerance, int depth, QPolygonF &out)
{
    const double chord = offsetInputDistance(p0, p3);
    // When start and end coincide the chord gives no direction to measure from, as in a loop, so
    // the control points' distance from the start decides.
    const bool flat = chord < 1e-9
        ? offsetInputDistance(c1, p0) <= tolerance && offsetInputDistance(c2, p0) <= tolerance
        : std::max(offsetInputLineDistance(c1, p0, p3, chord), offsetInputLineDistance(c2, p0, p3, chord))
            <= tolerance;
    if (depth > offsetInputMaxDepth || flat) {
        out.append(p3);
        return;
    }
    // De Casteljau's split at the halfway parameter: mid lies on the curve, and the two point
    // quadruples below describe its halves exactly.
    const QPointF m01 = offsetInputMidpoint(p0, c1);
    const QPointF m12 = offsetInputMidpoint(c1, c2);
    const QPointF m23 = offsetInputMidpoint(c2, p3);
    const QPointF a = offsetInputMidpoint(m01, m12);
    const QPointF b = offsetInputMidpoint(m12, m23);
    const QPointF mid = offsetInputMidpoint(a, b);
    // The first half must come first to keep the points in order. It appends mid as its own end,
    // so the second half does not add it again. Both keep the whole curve's tolerance.
    flattenCubicInto(p0, m01, a, mid, tolerance, depth + 1, out);
    flattenCubicInto(mid, b, m23, p3, tolerance, depth + 1, out);
}

void flattenQuadraticInto(const QPointF &p0, const QPointF &c, const QPointF &p2, double tolerance,
                          int depth, QPolygonF &out)
{
    const double chord = offsetInputDistance(p0, p2);
    const bool flat = chord < 1e-9 ? offsetInputDistance(c, p0) <= tolerance
                                   : offsetInputLineDistance(c, p0, p2, chord) <= tolerance;
    if (depth > offsetInputMaxDepth || flat) {
        out.append(p2);
        return;
    }
    // With p0 (0,0), c (1,2) and p2 (2,0), m0 is (0.5,1), m1 is (1.5,1) and mid, on the curve, is
    // (1,1).
    const QPointF m0 = offsetInputMidpoint(p0, c);
    const QPointF m1 = offsetInputMidpoint(c, p2);
    const QPointF mid = offsetInputMidpoint(m0, m1);
    flattenQuadraticInto(p0, m0, mid, tolerance, depth + 1, out);
    flattenQuadraticInto(mid, m1, p2, tolerance, depth + 1, out);
}

QList<OffsetContour> buildOffsetContours(const QList<QPainterPath> &paths)
{
    QList<OffsetContour> contours;
    for (const QPainterPath &path : paths)
        appendOffsetContours(path, contours);
    return contours;
}

OffsetFetchResult fetchOffsetContours(const QList<QPainterPath> &paths)
{
    OffsetFetchResult result;
    try {
        QList<OffsetContour> contours = buildOffsetContours(paths);
        qint64 points = 0;
        // Points are counted after thinning, so the large flag reflects what later work handles.
        // The closed flag stays as set when the contour was flushed.
        for (OffsetContour &contour : contours) {
            if (contour.points.size() >= 4)
                contour.points = simplifyPolyline(contour.points, offsetInputReduction);
            points += contour.points.size();
        }
        result.large = points > offsetInputLargePoints || contours.size() > offsetInputLargeContours;
        // Handed over last, so a throw during building or thinning leaves no partial contours in
        // the result.
        result.contours = std::move(contours);
    } catch (...) {
        // Only running out of memory can end up here.
        result = OffsetFetchResult();
        result.error = BusyRunnerDetail::currentExceptionText();
    }
    return result;
}
