#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <cmath>

// Euclidean distance, computed as sqrt(dx² + dy²) like Qt's line length.
inline double pointDistance(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Fuzzy point equality: per coordinate relative 1e-12, absolute 1e-12 at zero.
bool pointsEqual(const QPointF &a, const QPointF &b);

// At least two points and first and last not pointsEqual.
bool isOpenPolyline(const QPolygonF &polyline);

// More than two points and ends within 0.01: may be entered at any vertex.
bool isClosedPolygon(const QPolygonF &polyline);

int countOpenPolylines(const QList<QPolygonF> &polylines);

// Every polyline that is not open, in order; *openCount (when given) the rest.
QList<QPolygonF> splitClosedPolylines(const QList<QPolygonF> &polylines, int *openCount = nullptr);

// For every open polyline, the line from its last point back to its first.
QList<QLineF> openPolylineGaps(const QList<QPolygonF> &polylines);

// Where travel from position should enter the polyline (at least one point).
QPointF nearestVertex(const QPolygonF &polyline, const QPointF &position);

// A copy that starts near position: rotated when closed, maybe reversed when open.
QPolygonF orientFrom(const QPolygonF &polyline, const QPointF &position);

// Jump length of a tour from (0, 0) through the polylines and back.
double travelLength(const QList<QPolygonF> &polylines);

// False when any coordinate is infinite or NaN.
bool hasFiniteCoordinates(const QPolygonF &polyline);

// inner lies within outer, allowing 0.05 on every side.
bool rectContainsWithSlack(const QRectF &outer, const QRectF &inner);
