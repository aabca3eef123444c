#pragma once

#include <QPointF>

// Which drawing-tool modes draw shapes, and the Shift constraint each mode
// puts on the pointer. Modes: 1 line, 2 rectangle, 3 ellipse, 4 polygon and
// 10 freehand draw; every other mode does not.

// True for the modes that draw a shape while the pointer is dragged.
bool isShapeDrawingMode(int mode);

// The drawing item's shape kind of a mode: 0 line, 1 rectangle, 2 ellipse,
// 3 polygon, 4 pen; 0 for a mode that draws no shape.
int shapeKindForDrawingMode(int mode);

// The point with Shift held: lines and polygons keep their length on the
// nearest 45 degree direction from the start, rectangles become the square
// in the quadrant of the drag; other modes leave the point as it is.
QPointF snappedDrawingPoint(int mode, const QPointF &start, const QPointF &point);
