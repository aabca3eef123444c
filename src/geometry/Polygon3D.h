#pragma once

#include "geometry/Line3D.h"
#include "geometry/Point3D.h"

#include <QList>
#include <QPolygonF>

// One outline of the layer hatching engine: its vertices and, when closed, its edges.
struct Polygon3D
{
    QList<Line3D> lines;
    QList<Point3D> points;
};

// Every vertex at z = 0; edges only when the outline closes within 1e-4, so
// an open outline takes no part in hatching.
Polygon3D makePolygon3D(const QPolygonF &outline);

// Diagnostic tables on standard output.
void printPoints(const QList<Point3D> &points);
void printLines(const QList<Line3D> &lines);
