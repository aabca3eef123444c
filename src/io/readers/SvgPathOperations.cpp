/*
 * Reworks painter paths by their elements and points. Curves are split into short lines, clipping
 * cuts those lines or the areas they enclose, and a joiner links loose ends into longer chains.
 * Clipping flattens both the shape and the region first, so whatever it cuts comes back without
 * curves, while a shape wholly inside passes unchanged. Joining and affine mapping work on the
 * path elements themselves and keep curves. No state outlives a call.
 */
#include "io/readers/SvgPathOperations.h"

#include "geometry/GridCell.h"

#include <QHash>
#include <QLineF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Largest distance, in path units, that a control point may lie from the chord before the curve is
// split again; the depth limit ends the recursion for curves that never get that flat.
constexpr double flatness = 0.002;
constexpr int maxFlattenDepth = 24;

// hypot, not the kernel's sqrt form: joined paths depend on its rounding.
double hypotDistance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// Appends only the points after p0, so the caller must already have p0 as the last point of out. A
// curve lies within the hull of its control points, so control points close to the chord mean the
// curve is close to it too.
void flattenCubic(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                  QPolygonF &out, int depth)
{
    const QPointF chord = p3 - p0;
    const double d = std::hypot(chord.x(), chord.y());
    double deviation;
    // A curve that returns to its start has no chord direction and would divide by zero below, so
    // the distance of the control points from p0 is measured instead.
    if (d < 1e-12) {
        deviation = qMax(hypotDistance(c1, p0), hypotDistance(c2, p0));
    } else {
        const QPointF v1 = c1 - p0;
        const QPointF v2 = c2 - p0;
        // The cross product divided by the chord length is the perpendicular distance. With p0
        // (0,0), p3 (10,0) and c1 (3,4) it is |10*4 - 0*3| / 10 = 4.
        deviation = qMax(std::abs(chord.x() * v1.y() - chord.y() * v1.x()),
                         std::abs(chord.x() * v2.y() - chord.y() * v2.x())) / d;
    }
    if (deviation <= flatness || depth >= maxFlattenDepth) {
        out.append(p3);
        return;
    }
    // Repeated midpoints halve the curve at its parameter 0.5, and mid lies on the curve. The
    // first half is emitted before the second, which keeps the points of out in drawing order.
    const QPointF a = (p0 + c1) / 2.0;
    const QPointF b = (c1 + c2) / 2.0;
    const QPointF c = (c2 + p3) / 2.0;
    const QPointF ab = (a + b) / 2.0;
    const QPointF bc = (b + c) / 2.0;
    const QPointF mid = (ab + bc) / 2.0;
    flattenCubic(p0, a, ab, mid, out, depth + 1);
    flattenCubic(mid, bc, c, p3, out, depth + 1);
}

QList<QPolygonF> flattenSubpaths(const QPainterPath &path)
{
    QList<QPolygonF> polylines;
    QPolygonF current;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // A subpath that is only a move has no line to give and is dropped.
            if (current.size() > 1)
                polylines.append(current);
            current = QPolygonF();
            current.append(e);
            break;
        case QPainterPath::LineToElement:
            current.append(e);
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < count) {
                // This must be a copy: flattenCubic appends to current while still using its first
                // point, and a reference into the polygon could dangle once it grows.
                const QPointF start = current.isEmpty() ? QPointF() : current.last();
                flattenCubic(start, e, path.elementAt(i + 1), path.elementAt(i + 2), current);
                // A cubic takes three elements: this one holds the first control point, the next
                // two the second control point and the end.
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    if (current.size() > 1)
        polylines.append(current);
    return polylines;
}

QPainterPath pathFromPolygons(const QList<QPolygonF> &polygons, Qt::FillRule fillRule)
{
    QPainterPath path;
    path.setFillRule(fillRule);
    for (const QPolygonF &polygon : polygons) {
        if (polygon.isEmpty())
            continue;
        path.moveTo(polygon.first());
        for (int i = 1; i < polygon.size(); ++i)
            path.lineTo(polygon.at(i));
        // An open polyline gains a straight edge back to its first point here, so the result suits
        // areas and not open strokes.
        path.closeSubpath();
    }
    return path;
}

void mapPathInPlace(QPainterPath &path, const QTransform &transform)
{
    const int count = path.elementCount();
    switch (transform.type()) {
    case QTransform::TxNone:
        return;
    case QTransform::TxTranslate:
        path.translate(transform.dx(), transform.dy());
        return;
    case QTransform::TxScale:
        // The arithmetic of QTransform::map for each kind, term by term.
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // Control points are moved like any other element, which is exact because an affine
            // map of a cubic is the cubic of its mapped control points.
            path.setElementPositionAt(i, transform.m11() * e.x + transform.dx(), transform.m22() * e.y + transform.dy());
        }
        return;
    case QTransform::TxRotate:
    case QTransform::TxShear:
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // Rotation and shear mix both coordinates. For a quarter turn with m11 = 0, m12 = 1,
            // m21 = -1, m22 = 0, the point (2,0) goes to (0,2).
            path.setElementPositionAt(i, transform.m11() * e.x + transform.m21() * e.y + transform.dx(),
                                      transform.m12() * e.x + transform.m22() * e.y + transform.dy());
        }
        return;
    // Under a projection, moved control points no longer describe the mapped curve, so the general
    // mapping below takes over.
    case QTransform::TxProject:
        break;
    }
    path = transform.map(path);
}

namespace {

// Cuts each flattened segment wherever it crosses an edge of the region, keeps the pieces whose
// middle lies inside, and strings adjoining pieces into one path.
QList<QPainterPath> clipOutline(const QPainterPath &shape, const QPainterPath &clipArea,
                                const QList<QPolygonF> &clipPolygons)
{
    QVector<QLineF> edges;
    for (const QPolygonF &polygon : clipPolygons) {
        for (int i = 0; i + 1 < polygon.size(); ++i)
            edges.append(QLineF(polygon.at(i), polygon.at(i + 1)));
        // The region is filled as if closed, so its implied last side must cut lines as well;
        // otherwise a line leaving through it would be judged as one piece.
        if (polygon.size() > 2 && polygon.first() != polygon.last())
            edges.append(QLineF(polygon.last(), polygon.first()));
    }

    QList<QPainterPath> result;
    QPainterPath current;
    auto finish = [&]() {
        if (current.elementCount() > 1)
            result.append(current);
        current = QPainterPath();
    };

    QVector<double> cuts;
    for (const QPolygonF &polyline : flattenSubpaths(shape)) {
        // Each subpath starts a path of its own, even where it begins at the point the previous
        // one ended.
        finish();
        for (int i = 0; i + 1 < polyline.size(); ++i) {
            const QPointF p = polyline.at(i);
            const QPointF q = polyline.at(i + 1);
            const QLineF segment(p, q);
            // Dividing by the longer component keeps the divisor away from zero on horizontal and
            // vertical segments. From (0,0) to (10,2), a hit at (5,1) gives t = 5/10 = 0.5.
            const bool alongX = std::abs(q.x() - p.x()) > std::abs(q.y() - p.y());
            cuts.clear();
            for (const QLineF &edge : edges) {
                QPointF hit;
                if (segment.intersects(edge, &hit) != QLineF::BoundedIntersection)
                    continue;
                const double t = alongX ? (hit.x() - p.x()) / (q.x() - p.x())
                                        : (hit.y() - p.y()) / (q.y() - p.y());
                if (t > 0.0 && t < 1.0)
                    cuts.append(t);
            }
            cuts.append(0.0);
            cuts.append(1.0);
            std::sort(cuts.begin(), cuts.end());
            // No crossing lies between two neighbouring cuts, so the midpoint decides for the
            // whole piece. For a segment from x = 0 to 8 and a region from 2 to 6, the cuts are 0,
            // 0.25, 0.75 and 1, and only the piece from 2 to 6 stays.
            for (int k = 0; k + 1 < cuts.size(); ++k) {
                const QPointF from = p + cuts.at(k) * (q - p);
                const QPointF to = p + cuts.at(k + 1) * (q - p);
                if (!clipArea.contains((from + to) / 2.0)) {
                    finish();
                    continue;
                }
                if (current.elementCount() > 0 && current.currentPosition() == from) {
                    current.lineTo(to);
                } else {
                    finish();
                    current.moveTo(from);
                    current.lineTo(to);
                }
            }
        }
    }
    finish();
    return result;
}

} // namespace

QList<QPainterPath> clipShape(const QPainterPath &shape, const QPainterPath &clip, bool outline)
{
    const QRectF bounds = shape.controlPointRect();
    // The control point rectangle encloses the whole curve, so this test can spare the shape from
    // flattening.
    if (clip.contains(bounds))
        return {shape};
    // The margin gives some area to the rectangle of a horizontal or vertical line, whose height
    // or width is zero.
    if (!clip.intersects(bounds.adjusted(-1e-6, -1e-6, 1e-6, 1e-6)))
        return {};

    const QList<QPolygonF> clipPolygons = flattenSubpaths(clip);
    const QPainterPath clipArea = pathFromPolygons(clipPolygons, clip.fillRule());
    if (outline)
        return clipOutline(shape, clipArea, clipPolygons);

    const QPainterPath area = pathFromPolygons(flattenSubpaths(shape), shape.fillRule());
    const QPainterPath inside = area.intersected(clipArea);
    if (inside.isEmpty())
        return {};
    return {inside};
}

namespace {

// Entries stay in place and are only marked used, because the grids refer to them by index.
struct JoinEntry
{
    QPainterPath path;
    QPointF start;
    QPointF end;
    bool used = false;
};

} // namespace

QList<QPainterPath> joinOpenPaths(const QList<QPainterPath> &paths, double tolerance)
{
    QVector<JoinEntry> entries;
    entries.reserve(paths.size());
    for (const QPainterPath &path : paths) {
        if (path.elementCount() > 1)
            entries.append({path, path.elementAt(0), path.currentPosition(), false});
    }

    // Cells are at least twice the tolerance wide, so any end within reach lies in the same or a
    // neighbouring cell. A tolerance of 0.1 gives cells of 0.5, a tolerance of 1 gives cells of 2.
    const double cellSize = qMax(0.5, 2.0 * tolerance);
    auto cellOf = [cellSize](const QPointF &p) {
        return GridCell{qint64(std::floor(p.x() / cellSize)), qint64(std::floor(p.y() / cellSize))};
    };
    QHash<GridCell, QVector<int>> startGrid;
    QHash<GridCell, QVector<int>> endGrid;
    // A lone path could only find itself, already used, in the grids.
    for (int i = 0; entries.size() > 1 && i < entries.size(); ++i) {
        startGrid[cellOf(entries.at(i).start)].append(i);
        endGrid[cellOf(entries.at(i).end)].append(i);
    }

    QVector<int> candidates;
    auto collect = [&](const QHash<GridCell, QVector<int>> &grid, const QPointF &p) {
        const GridCell centre = cellOf(p);
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const auto it = grid.constFind(GridCell{centre.x + dx, centre.y + dy});
                if (it != grid.constEnd())
                    candidates += it.value();
            }
        }
    };

    enum class Join { None, Append, AppendReversed, Prepend };

    QList<QPainterPath> result;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).used)
            continue;
        entries[i].used = true;
        QPainterPath grown = entries.at(i).path;
        QPointF start = entries.at(i).start;
        QPointF end = entries.at(i).end;

        // Each pass attaches the nearest fitting path and looks again from the new ends; it
        // finishes because every join uses up one entry.
        for (;;) {
            candidates.clear();
            collect(startGrid, end);
            collect(endGrid, end);
            collect(endGrid, start);
            // Index order makes the earliest path win among equal distances, and removing repeats
            // covers a path found through both of its ends.
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

            int best = -1;
            Join bestJoin = Join::None;
            // The comparisons are strict, so a gap of exactly the tolerance is not bridged, and a
            // tolerance of 0 joins nothing.
            double bestDistance = tolerance;
            for (int c : candidates) {
                const JoinEntry &entry = entries.at(c);
                if (entry.used || entry.path.fillRule() != grown.fillRule())
                    continue;
                const double toStart = hypotDistance(entry.start, end);
                if (toStart < bestDistance) {
                    best = c;
                    bestJoin = Join::Append;
                    bestDistance = toStart;
                }
                const double endToEnd = hypotDistance(entry.end, end);
                if (endToEnd < bestDistance) {
                    best = c;
                    bestJoin = Join::AppendReversed;
                    bestDistance = endToEnd;
                }
                const double endToStart = hypotDistance(entry.end, start);
                if (endToStart < bestDistance) {
                    best = c;
                    bestJoin = Join::Prepend;
                    bestDistance = endToStart;
                }
            }
            if (best < 0)
                break;

            JoinEntry &chosen = entries[best];
            chosen.used = true;
            switch (bestJoin) {
            case Join::Append:
                grown.connectPath(chosen.path);
                break;
            case Join::AppendReversed:
                // Here the two ends meet, so the chosen path is turned round to continue the chain
                // from its own end.
                grown.connectPath(chosen.path.toReversed());
                break;
            case Join::Prepend: {
                QPainterPath joined = chosen.path;
                joined.connectPath(grown);
                grown = joined;
                break;
            }
            case Join::None:
                break;
            }
            start = grown.elementAt(0);
            end = grown.currentPosition();
        }

        if (hypotDistance(end, start) < tolerance) {
            // Closing a subpath leads back to the latest move only. A chain with several subpaths
            // therefore gets an explicit line to its very first point, unless it is already there.
            int subpaths = 0;
            for (int e = 0; e < grown.elementCount(); ++e) {
                if (grown.elementAt(e).isMoveTo())
                    ++subpaths;
            }
            if (subpaths == 1)
                grown.closeSubpath();
            else if (end != start)
                grown.lineTo(start);
        }
        result.append(grown);
    }
    return result;
}
