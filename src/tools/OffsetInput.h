#pragma once

#include <QList>
#include <QPolygonF>
#include <QString>

class QPainterPath;
class QPointF;

// The offset tool's first stage, run once per selection off the GUI thread:
// the selection's painter paths (scene millimetres) become polylines with
// few points. Nothing here touches a scene.

// One polyline of the selection; closed when its first and last points are
// equal under Qt's fuzzy point comparison.
struct OffsetContour
{
    QPolygonF points;
    bool closed = false;
};

struct OffsetFetchResult
{
    QList<OffsetContour> contours;
    // Too big to follow every value change with a new preview: over 100,000
    // points or over 1,000 contours after point reduction.
    bool large = false;
    // Why the preparation failed (the texts of a failed busy run); empty
    // when it did not.
    QString error;
};

// The whole fetch task: buildOffsetContours, then every contour of 4 or more
// points thinned by simplifyPolyline at 0.005 mm, then the large flag. A
// failure (running out of memory) comes back as the error, never thrown.
OffsetFetchResult fetchOffsetContours(const QList<QPainterPath> &paths);

// Each path's subpaths joined where their ends meet, then walked into
// polylines; curves are flattened, polylines of fewer than 2 points
// dropped. A path that does not start with a move starts at the origin.
QList<OffsetContour> buildOffsetContours(const QList<QPainterPath> &paths);

// 0.002 × the diagonal of the points' bounding box, kept within
// 0.0001…0.01 mm. A quadratic curve passes its end point twice.
double curveFlatteningTolerance(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3);

// Append the curve's points after its start, its end point last. A piece is
// flat when the control point farther from the chord's line lies within the
// tolerance of it (of the start, for a chord under 1e-9 mm); at most 18
// halvings deep, so at most 2^18 points per curve.
void flattenCubicInto(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                      double tolerance, int depth, QPolygonF &out);
void flattenQuadraticInto(const QPointF &p0, const QPointF &c, const QPointF &p2, double tolerance,
                          int depth, QPolygonF &out);
