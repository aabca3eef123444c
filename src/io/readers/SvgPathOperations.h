#pragma once

#include <QList>
#include <QPainterPath>
#include <QPolygonF>

class QTransform;

// Operations on finished shapes, in millimetres.

// Open polylines of every subpath; curves subdivided to a flatness of 0.002.
QList<QPolygonF> flattenSubpaths(const QPainterPath &path);

void flattenCubic(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                  QPolygonF &out, int depth = 0);

// A path holding each polygon as a closed subpath.
QPainterPath pathFromPolygons(const QList<QPolygonF> &polygons, Qt::FillRule fillRule);

// The path mapped by the transform, as QTransform::map gives it to the last
// bit, but in place: map() copies every path even for a mere translation.
void mapPathInPlace(QPainterPath &path, const QTransform &transform);

// The parts of a shape inside a clip region; an outline is cut as lines,
// anything else as an area.
QList<QPainterPath> clipShape(const QPainterPath &shape, const QPainterPath &clip, bool outline);

// Joins open paths whose ends lie closer than the tolerance, closing chains
// that come back to their start.
QList<QPainterPath> joinOpenPaths(const QList<QPainterPath> &paths, double tolerance);
