#pragma once

#include <QPainterPath>
#include <QPointF>

// Circular arcs for the DXF reader, as cubic curves of at most 90 degrees.

// A sweep brought to at most one full turn; 0 for a sweep that is not finite.
double reducedSweep(double sweep);

// Appends the arc about centre from angle a0 to a1 (radians) to the path's
// current point; no move to the arc's start is made.
void addArcAsCubics(QPainterPath &path, const QPointF &centre, double radius, double a0, double a1);

// Appends the arc of a polyline segment from a to b with the given bulge
// (tangent of a quarter of the included angle; negative is clockwise).
void addBulgeArc(QPainterPath &path, const QPointF &a, const QPointF &b, double bulge);

// Number of sample points, start included, for a sampled arc: 2 per unit of
// arc length, 8 to 120.
int sampledArcPointCount(double sweepTimesRadius);
