/*
 * Rounds, re-rounds or sharpens one corner of a path and rebuilds the path around it.
 * cornerEditPath first looks for an arc left by an earlier rounding; if it finds one, it restores
 * the sharp corner and rounds that, and otherwise it hands the click to roundPathCorner. That
 * tries a quick walk for pure polylines, then a general one over the decomposed steps, which also
 * copes with cubics. Both take the curve from cornerFillet and build a new path with winding fill.
 * The result is written only on success, so a failed call leaves the caller's path as it was.
 */
#include "document/CornerRounding.h"

#include "document/CornerFillet.h"

#include <QLineF>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace {

constexpr double pointTolerance = 1e-6;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double cross(const QPointF &a, const QPointF &b)
{
    return a.x() * b.y() - a.y() * b.x();
}

void appendStep(QPainterPath &path, const PathStep &step)
{
    switch (step.kind) {
    case 0:
        path.moveTo(step.p1);
        break;
    case 1:
        path.lineTo(step.p1);
        break;
    default:
        path.cubicTo(step.p1, step.p2, step.p3);
        break;
    }
}

// The line shortens the incoming edge to the start of the arc; the next step appended then leaves
// from the arc's end.
void appendFillet(QPainterPath &path, const CornerFillet &fillet)
{
    path.lineTo(fillet.start);
    path.cubicTo(fillet.control1, fillet.control2, fillet.end);
}

// How a single subpath ends: with a line back to its start (which rebuilding
// leaves out in favour of closing the subpath), with a cubic back to its
// start, or open.
struct Closure
{
    bool byLine = false;
    bool byCubic = false;
    bool closed() const { return byLine || byCubic; }
};

// Needs at least one step, the first being a move, as its p1 is taken for the start of the
// subpath. decomposePath ensures both when it returns true.
Closure closureOf(const QVector<PathStep> &steps)
{
    Closure closure;
    const PathStep &last = steps.constLast();
    const QPointF start = steps.constFirst().p1;
    if (last.kind == 1 && distance(last.p1, start) <= pointTolerance)
        closure.byLine = true;
    else if (last.kind == 2 && distance(last.p3, start) <= pointTolerance)
        closure.byCubic = true;
    return closure;
}

// Starts at 1 because decomposePath has already made sure that step 0 is a move. With a second
// move, neighbouring steps could belong to different subpaths, and the closing test would compare
// the wrong ends.
bool hasSingleMove(const QVector<PathStep> &steps)
{
    for (int i = 1; i < steps.size(); ++i) {
        if (steps.at(i).kind == 0)
            return false;
    }
    return true;
}

bool isPolyline(const QPainterPath &path)
{
    if (path.elementCount() <= 2 || !path.elementAt(0).isMoveTo())
        return false;
    for (int i = 1; i < path.elementCount(); ++i) {
        if (!path.elementAt(i).isLineTo())
            return false;
    }
    return true;
}

// Returns 1 for a result, 0 for a definite failure, -1 when the polyline has
// too few distinct points and the general walk must decide.
int roundPolylineCorner(const QPainterPath &path, const QPointF &click, double radius, QPainterPath &result)
{
    QVector<QPointF> points;
    points.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i)));

    // The repeated end point is dropped so that the modulo below finds true neighbours: a closed
    // square has 5 elements but n = 4. A line drawn out and back has n = 2 and goes to the general
    // walk.
    bool closed = false;
    if (distance(points.constLast(), points.constFirst()) <= pointTolerance) {
        closed = true;
        points.removeLast();
    }
    const int n = points.size();
    if (n < 3)
        return -1;

    // The two ends of an open polyline have one edge only and are no corners, so with three points
    // just index 1 can be chosen.
    const int first = closed ? 0 : 1;
    const int last = closed ? n - 1 : n - 2;
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = first; i <= last; ++i) {
        const double d = distance(points.at(i), click);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (best < 0 || !(bestDistance <= cornerCatchDistance))
        return 0;

    const QPointF v = points.at(best);
    const QPointF a = points.at((best - 1 + n) % n);
    const QPointF b = points.at((best + 1) % n);
    // Each corner may use half of an edge, so fillets at both ends of it cannot overlap: an edge
    // of length 10 gives each at most 5.
    const CornerFillet fillet = cornerFillet(v, a, b, radius, distance(v, a) / 2.0, distance(v, b) / 2.0);
    if (!fillet.valid)
        return 0;

    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    // Only a closed shape gets here. Its start point is cut away, so the outline begins at the far
    // end of the arc, runs through the other points and ends with the arc itself.
    if (best == 0) {
        out.moveTo(fillet.end);
        for (int j = 1; j < n; ++j)
            out.lineTo(points.at(j));
        appendFillet(out, fillet);
        out.closeSubpath();
    } else {
        out.moveTo(points.at(0));
        for (int j = 1; j < n; ++j) {
            if (j == best)
                appendFillet(out, fillet);
            else
                out.lineTo(points.at(j));
        }
        // When the last point was rounded, closing also draws what remains of the edge back to the
        // first point.
        if (closed)
            out.closeSubpath();
    }
    result = out;
    return 1;
}

// The nearest corner found so far, with the far ends of its two edges. farA and farB tell that an
// edge runs into a cubic there, which lets the fillet use more of that edge.
struct CornerCandidate
{
    int step = -1; // 0 stands for the start point of a path closed by a line
    QPointF corner;
    QPointF a;
    QPointF b;
    bool farA = false;
    bool farB = false;
    double distance = std::numeric_limits<double>::infinity();
};

bool roundGeneralCorner(const QPainterPath &path, const QPointF &click, double radius, QPainterPath &result)
{
    QVector<PathStep> steps;
    if (!decomposePath(path, steps) || !hasSingleMove(steps))
        return false;
    const int n = steps.size();
    const Closure closure = closureOf(steps);
    const auto isKind = [&](int index, int kind) { return index < n && steps.at(index).kind == kind; };

    CornerCandidate best;
    // The point of a closing line is the start point again; it is left to the separate test after
    // the loop, which knows its neighbours.
    const int lastStep = closure.byLine ? n - 2 : n - 1;
    for (int j = 1; j <= lastStep; ++j) {
        // A corner counts only between two lines. For the last step of an open path isKind is
        // false, being out of range, which rules out its end point.
        if (!isKind(j, 1) || !isKind(j + 1, 1))
            continue;
        const QPointF v = steps.at(j).p1;
        const double d = distance(v, click);
        if (d < best.distance) {
            best.step = j;
            best.corner = v;
            best.a = steps.at(j - 1).endPoint();
            best.b = steps.at(j + 1).p1;
            best.farA = steps.at(j - 1).kind == 2;
            best.farB = isKind(j + 2, 2);
            best.distance = d;
        }
    }
    // The start point is a corner only when the closing line meets a line as step 1. Its incoming
    // edge begins where step n - 2 ends.
    if (closure.byLine && n - 1 > 1 && isKind(1, 1)) {
        const QPointF v = steps.at(0).p1;
        const double d = distance(v, click);
        if (d < best.distance) {
            best.step = 0;
            best.corner = v;
            best.a = steps.at(n - 2).endPoint();
            best.b = steps.at(1).endPoint();
            best.farA = steps.at(n - 2).kind == 2;
            best.farB = isKind(2, 2);
            best.distance = d;
        }
    }
    if (best.step < 0 || !(best.distance <= cornerCatchDistance))
        return false;
    const double lenA = distance(best.corner, best.a);
    const double lenB = distance(best.corner, best.b);
    if (lenA <= pointTolerance || lenB <= pointTolerance)
        return false;

    // A corner with a cubic cannot be rounded, so nearly the whole edge is free. After one fillet
    // takes 5 of an edge of 10, the next may take 4.9 of the rest. The remainder keeps a line
    // between the arcs, as nearestRoundedCorner skips cubics that touch.
    const CornerFillet fillet = cornerFillet(best.corner, best.a, best.b, radius,
                                             lenA * (best.farA ? 0.98 : 0.5), lenB * (best.farB ? 0.98 : 0.5));
    if (!fillet.valid)
        return false;

    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    if (best.step == 0) {
        out.moveTo(fillet.end);
        for (int j = 1; j <= n - 2; ++j)
            appendStep(out, steps.at(j));
        appendFillet(out, fillet);
        out.closeSubpath();
    } else {
        // The closing line is left out here because closeSubpath draws it, from the arc's end if
        // the last corner was the one rounded.
        const int end = closure.byLine ? n - 1 : n;
        for (int j = 0; j < end; ++j) {
            if (j == best.step)
                appendFillet(out, fillet);
            else
                appendStep(out, steps.at(j));
        }
        if (closure.closed())
            out.closeSubpath();
    }
    result = out;
    return true;
}

QPointF cubicPoint(const QPointF &p0, const PathStep &cubic, double t)
{
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * cubic.p1 + 3.0 * u * t * t * cubic.p2 + t * t * t * cubic.p3;
}

// The arc of an earlier rounding nearest the click, as the index of its cubic
// step and the sharp corner it replaced; -1 when none lies within reach.
int nearestRoundedCorner(const QVector<PathStep> &steps, const Closure &closure, const QPointF &click,
                         QPointF &sharpCorner)
{
    const int n = steps.size();
    const int lastStep = closure.byLine ? n - 2 : n - 1;
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int j = 1; j <= lastStep; ++j) {
        const PathStep &cubic = steps.at(j);
        if (cubic.kind != 2)
            continue;
        // An arc made here lies between straight edges. A cubic next to another is taken as part
        // of a longer curve and left alone.
        if (steps.at(j - 1).kind == 2)
            continue;
        if (j + 1 < n && steps.at(j + 1).kind == 2)
            continue;
        const QPointF a = steps.at(j - 1).endPoint();
        const QPointF e = cubic.p3;
        const QPointF da = cubic.p1 - a;
        const QPointF de = cubic.p2 - e;
        const double c = cross(da, de);
        // Parallel handles have no meeting point, and the division below would blow up.
        if (std::abs(c) < 1e-12)
            continue;
        // Where the line from a through the first control meets the line
        // from e through the second: the corner the arc cut off.
        const double s = cross(e - a, de) / c;
        const QPointF x = a + da * s;
        const double rA = distance(x, a);
        const double rE = distance(x, e);
        // A fillet starts and ends equally far from its corner. Distances of 10 and 8.1 still
        // pass, 10 and 7.9 do not, which sorts out most curves of other origin.
        if (!(rA > pointTolerance) || !(rE > pointTolerance) || std::abs(rA - rE) > 0.2 * std::max(rA, rE))
            continue;
        // A click may aim at the missing corner or at the arc itself, so the nearest of the corner
        // and 17 points along the curve counts.
        double d = distance(x, click);
        for (int k = 0; k <= 16; ++k)
            d = std::min(d, distance(cubicPoint(a, cubic, k / 16.0), click));
        if (d < bestDistance) {
            bestDistance = d;
            best = j;
            sharpCorner = x;
        }
    }
    // sharpCorner may have been set even when -1 is returned, so it holds a meaning only with a
    // valid index.
    return bestDistance <= cornerCatchDistance ? best : -1;
}

// Puts the corner in place of the arc by moving the ends of the edges beside it, so both edges run
// on to the corner again.
QPainterPath sharpenedPath(const QVector<PathStep> &steps, const Closure &closure, int arc, const QPointF &corner)
{
    const int n = steps.size();
    const int end = closure.byLine ? n - 1 : n;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    // The path starts with the arc, so its start point moves to the corner and step 2 leaves from
    // there.
    if (arc == 1) {
        out.moveTo(corner);
        for (int j = 2; j < end; ++j)
            appendStep(out, steps.at(j));
    } else if (closure.byCubic && arc == n - 1) {
        // The arc ends on the start point, as rounding a start corner leaves it. The start moves
        // to the corner, and step n - 2, the shortened edge before the arc, is dropped because
        // closing draws it in full.
        out.moveTo(corner);
        for (int j = 1; j <= n - 3; ++j)
            appendStep(out, steps.at(j));
    } else {
        for (int j = 0; j < end; ++j) {
            // The line into the arc is stretched to the corner; the step after the arc needs no
            // change, since it stores only its end.
            if (j == arc - 1)
                out.lineTo(corner);
            else if (j != arc)
                appendStep(out, steps.at(j));
        }
    }
    if (closure.closed())
        out.closeSubpath();
    return out;
}

} // namespace

// A cubic fills three path elements, the first control and two data elements, hence the extra
// advance of i. On failure the steps may be partly filled.
bool decomposePath(const QPainterPath &path, QVector<PathStep> &steps)
{
    steps.clear();
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        PathStep step;
        switch (e.type) {
        case QPainterPath::MoveToElement:
            step.kind = 0;
            step.p1 = e;
            break;
        case QPainterPath::LineToElement:
            step.kind = 1;
            step.p1 = e;
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 >= count || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement
                || path.elementAt(i + 2).type != QPainterPath::CurveToDataElement)
                return false;
            step.kind = 2;
            step.p1 = e;
            step.p2 = path.elementAt(i + 1);
            step.p3 = path.elementAt(i + 2);
            i += 2;
            break;
        default:
            return false;
        }
        steps.append(step);
    }
    return steps.size() > 2 && steps.constFirst().kind == 0;
}

bool roundPathCorner(const QPainterPath &path, const QPointF &click, double radius, QPainterPath &result)
{
    if (!(std::abs(radius) > pointTolerance))
        return false;
    if (isPolyline(path)) {
        const int polyline = roundPolylineCorner(path, click, radius, result);
        // Only -1 goes on to the general walk; a definite failure ends here.
        if (polyline >= 0)
            return polyline == 1;
    }
    return roundGeneralCorner(path, click, radius, result);
}

bool cornerEditPath(const QPainterPath &path, const QPointF &click, double radius, QPainterPath &result)
{
    QVector<PathStep> steps;
    if (decomposePath(path, steps) && hasSingleMove(steps)) {
        const Closure closure = closureOf(steps);
        QPointF corner;
        const int arc = nearestRoundedCorner(steps, closure, click, corner);
        if (arc > 0) {
            const QPainterPath sharp = sharpenedPath(steps, closure, arc, corner);
            // Rounding aims at the restored corner instead of the click, so a neighbouring corner
            // nearer the click is not taken. If the radius is zero or the fillet fails, the sharp
            // path stands and still counts as an edit.
            if (!(std::abs(radius) > pointTolerance) || !roundPathCorner(sharp, corner, radius, result))
                result = sharp;
            return true;
        }
    }
    return roundPathCorner(path, click, radius, result);
}
