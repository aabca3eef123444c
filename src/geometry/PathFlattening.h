#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>

// Polylines for the laser: curves at 0.01, pieces whose ends meet joined,
// closed polylines first, nearly closed ones closed, scraps dropped, each
// cleaned and simplified. The two integer arguments are accepted for older
// callers and ignored.
QList<QPolygonF> flattenPath(const QPainterPath &path, int = 0, int = 0);

// One polyline per subpath in path order, with a curve tolerance that scales
// with each curve and a simplification relative to each polyline's size.
QList<QPolygonF> flattenPathAdaptive(const QPainterPath &path);

// Append the points after p0 up to and including the end point.
void flattenCubic(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                  double tolerance, int depth, QPolygonF &out);
void flattenQuadratic(const QPointF &p0, const QPointF &c, const QPointF &p2,
                      double tolerance, int depth, QPolygonF &out);

// The tail of flattenPath over its raw polylines (consumed).
QList<QPolygonF> joinFlattenedPolylines(QList<QPolygonF> polylines);

// The final form of one flattenPathAdaptive polyline.
QPolygonF finishAdaptivePolyline(QPolygonF polyline);

// The older road: curves sampled at 100 points, refined twice by
// getRefinedPolygons_v115.
QList<QPolygonF> flattenPathSampled(const QPainterPath &path);

// The per-curve tolerances of flattenPathAdaptive: 0.006 × the larger of the
// control polygon's length and the chord, kept within [0.0002, 0.05].
double adaptiveCubicTolerance(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3);
double adaptiveQuadraticTolerance(const QPointF &p0, const QPointF &c, const QPointF &p2);
