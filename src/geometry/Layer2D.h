#pragma once

#include "geometry/Line3D.h"
#include "geometry/Polygon3D.h"

#include <QList>

// A self-contained hatching layer on 3D line records: crossings from line
// equations on scaled geometry, paired into hatch segments per row, merged
// across tiny gaps and cleared of tiny pieces.
class Layer2D
{
public:
    QList<Polygon3D> polygons;
    double scale = 1.0;
    double lowX = 0.0;
    double highX = 0.0;
    double lowY = 0.0;
    double highY = 0.0;
    // Every hatch segment ever made by this layer, in order.
    QList<Line3D> infillLines;
    // The segments of each non-empty row of the last run.
    QList<QList<Line3D>> rows;

    // spacing in the polygons' own (unscaled) units; 0 does nothing.
    void infillLayer(double spacing);

private:
    void hatchRows(const QList<Line3D> &lines, double spacing);
};

// The rows of a throw-away layer of scale 10 over copies of the polygons.
QList<QList<Line3D>> hatchPolygons3D(const QList<Polygon3D> &polygons, double spacing);
