#pragma once

#include <QList>
#include <QPolygonF>

#include <atomic>

// The shape-combining computations of the vector tools, on closed polygons
// in millimetres. They touch no document and may run on any thread; Clipper
// throws for coordinates beyond its range, which the callers catch.

// One operand's polygons per entry, in selection order: the first entry is
// A, the rest together are B. operation takes BooleanPopup::Operation's
// values: 0 unite, 1 intersect, 2 A - B, 3 B - A, 4 exclude. Intersect
// stops as soon as its running result is empty or `cancel` is set; an
// unknown operation gives nothing.
QList<QPolygonF> combineShapes(int operation, const QList<QList<QPolygonF>> &operands,
                               const std::atomic<bool> &cancel);

// The outer contours of the polygons united under the non-zero rule: holes
// are dropped, islands lying inside holes are kept. Each comes back closed.
QList<QPolygonF> outerBoundary(const QList<QPolygonF> &polygons);
