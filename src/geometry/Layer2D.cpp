/*
 * Turns closed outlines into horizontal hatch segments. infillLayer copies the polygon lines at
 * the working scale, measures their extent and passes both on to hatchRows, which cuts the lines
 * at evenly spaced heights, sorts the crossings by x and pairs them. The extent travels through
 * the member fields, so it must be measured before the rows are cut. Segments are brought back to
 * polygon units before gaps and lengths are judged; hatchPolygons3D wraps the whole run for
 * callers that only want the rows.
 */
#include "geometry/Layer2D.h"

#include "geometry/DiagnosticOutput.h"
#include "geometry/NumericHelpers.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

const double kMaxRows = 10000000.0;
const double kMinSegment = 0.03;

Point3D scaled(const Point3D &p, double factor)
{
    return Point3D{p.x * factor, p.y * factor, p.z * factor};
}

Point3D unscaled(const Point3D &p, double factor)
{
    return Point3D{p.x / factor, p.y / factor, p.z / factor};
}

double distance3D(const Point3D &a, const Point3D &b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool samePoint(const Point3D &a, const Point3D &b)
{
    return nearlyEqual(a.x, b.x, 1e-4) && nearlyEqual(a.y, b.y, 1e-4) && nearlyEqual(a.z, b.z, 1e-4);
}

// Where the line p → q crosses y = c, by the same vertical-or-steep rule as
// the segment printer (x within 1e-6 or slope above 20 counts as vertical).
Point3D crossing(const Point3D &p, const Point3D &q, double c)
{
    // The vertical case must come first, because the slope below divides by the difference in x. A
    // steep line from (0,0) to (1,30) has slope 30 and reports x = 0 at every height.
    if (nearlyEqual(p.x, q.x, 1e-6))
        return Point3D{p.x, c, p.z};
    const double k = (q.y - p.y) / (q.x - p.x);
    if (std::abs(k) > 20)
        return Point3D{p.x, c, p.z};
    // A level line has no single crossing, so it yields a far-off marker that sorts behind the
    // ordinary crossings.
    if (isNearZero(k, 1e-8))
        return Point3D{1e20, 1e20, 1e20};
    return Point3D{(c - (p.y - k * p.x)) / k, c, p.z};
}

} // namespace

void Layer2D::infillLayer(double spacing)
{
    if (spacing == 0.0)
        return;
    QElapsedTimer clock;
    clock.start();

    QList<Line3D> lines;
    for (const Polygon3D &polygon : qAsConst(polygons)) {
        for (const Line3D &line : polygon.lines)
            lines.append(Line3D{scaled(line.start, scale), scaled(line.end, scale)});
    }
    writeDiagnosticOutput(formatDiagnostic("lines: %d\t", int(lines.size())));
    // Two straight lines or fewer cannot enclose an area.
    if (lines.size() <= 2)
        return;
    const qint64 collected = clock.elapsed();

    // The bounds start inside out so that the first line replaces them. Only start points are
    // measured: in a closed outline each end is the start of the next line.
    lowX = lowY = 1e20;
    highX = highY = -1e20;
    for (const Line3D &line : qAsConst(lines)) {
        lowX = std::min(lowX, line.start.x);
        highX = std::max(highX, line.start.x);
        lowY = std::min(lowY, line.start.y);
        highY = std::max(highY, line.start.y);
    }
    const qint64 measured = clock.elapsed();
    hatchRows(lines, spacing);
    const qint64 hatched = clock.elapsed();
    qDebug() << "Layer2D::infillLayer" << collected << measured - collected << hatched - measured;
    writeDiagnosticOutput(formatDiagnostic("this->infillLines %d\n", int(infillLines.size())));
}

void Layer2D::hatchRows(const QList<Line3D> &lines, double spacing)
{
    const double step = spacing * scale;
    rows.clear();
    // A height of 100 with a step of 3 gives 33 rows, the first at lowY itself and the last at
    // lowY + 96. The negated test below also stops a NaN count, and the limit is checked before
    // the conversion to int, which could not hold a huge value.
    const double rowCount = std::trunc((highY - lowY) / step);
    if (!(rowCount >= 1))
        return;
    if (rowCount > kMaxRows) {
        qWarning() << "Layer2D::infillLayer: refused" << rowCount << "hatch rows";
        return;
    }
    const int m = int(rowCount);
    for (int i = 0; i < m; ++i) {
        const double c = lowY + i * step;
        QList<Point3D> points;
        for (const Line3D &line : lines) {
            const Point3D &p = line.start;
            const Point3D &q = line.end;
            // Both ends are inclusive, so a corner lying exactly on the row is reported by both of
            // its lines.
            if ((p.y <= c && c <= q.y) || (q.y <= c && c <= p.y))
                points.append(crossing(p, q, c));
        }
        // The tolerant order is no strict weak ordering; a merge sort stays
        // within bounds whatever the comparator answers.
        std::stable_sort(points.begin(), points.end(),
                         [](const Point3D &a, const Point3D &b) { return definitelyLess(a.x, b.x, 1e-6); });

        if (points.size() % 2 != 0) {
            if (points.size() == 1) {
                writeDiagnosticOutput("TODO\n");
            } else {
                // Crossings at x = 2, 5, 5 become 2, 5 and can be paired. After a removal k stays
                // put, so a longer run of equal points shrinks to one.
                for (int k = 0; k + 1 < points.size();) {
                    if (samePoint(points.at(k), points.at(k + 1)))
                        points.removeAt(k);
                    else
                        ++k;
                }
                if (points.size() % 2 != 0)
                    writeDiagnosticOutput("TODO\n");
            }
        }
        if (points.size() == 1)
            continue;

        QList<Line3D> segments;
        for (int k = 0; k + 1 < points.size(); k += 2)
            segments.append(Line3D{unscaled(points.at(k), scale), unscaled(points.at(k + 1), scale)});
        if (segments.size() >= 2) {
            // Pairs 2–5 and 5–8 touch and become 2–8. k advances only when nothing was merged, so
            // the grown segment is tested against its next neighbour too.
            for (int k = 0; k < segments.size() - 1;) {
                if (definitelyLess(distance3D(segments.at(k).end, segments.at(k + 1).start), kMinSegment, 1e-8)) {
                    segments[k].end = segments.at(k + 1).end;
                    segments.removeAt(k + 1);
                } else {
                    ++k;
                }
            }
        }
        QList<Line3D> kept;
        for (const Line3D &segment : qAsConst(segments)) {
            if (!definitelyLess(distance3D(segment.start, segment.end), kMinSegment, 1e-8)) {
                kept.append(segment);
                infillLines.append(segment);
            }
        }
        if (!kept.isEmpty())
            rows.append(kept);
    }
}

QList<QList<Line3D>> hatchPolygons3D(const QList<Polygon3D> &polygons, double spacing)
{
    Layer2D layer;
    // At scale 10 the 1e-4 tolerance of samePoint amounts to 1e-5 in the polygons' own units.
    layer.scale = 10.0;
    layer.polygons = polygons;
    layer.infillLayer(spacing);
    return layer.rows;
}
