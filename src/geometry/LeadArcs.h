#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>

// Tangent 45° arcs of k segments that run into a path's start (ending just
// before p0) and out of its end (starting just after pL). sideFlag picks the
// side of the path the arc bends to.
QList<QPointF> leadInArc(const QPointF &p0, const QPointF &p1, double radius, int segments, bool sideFlag);
QList<QPointF> leadInArc(const QPointF &p0, const QPointF &p1, double radius, int segments);
QList<QPointF> leadOutArc(const QPointF &last, const QPointF &beforeLast, double radius, int segments,
                          bool sideFlag);
QList<QPointF> leadOutArc(const QPointF &last, const QPointF &beforeLast, double radius, int segments);

QPolygonF addLeadArcs(const QPolygonF &polyline, double leadInRadius, double leadOutRadius, int segments,
                      bool leadInSide, bool leadOutSide);
QPolygonF addLeadArcs(const QPolygonF &polyline, double leadInRadius, double leadOutRadius, int segments);

QPainterPath addLeadArcsToPath(const QPainterPath &path, double leadInRadius, double leadOutRadius,
                               int segments, bool leadInSide, bool leadOutSide);
