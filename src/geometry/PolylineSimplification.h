#pragma once

#include <QList>
#include <QPolygonF>

// First pass over a freshly flattened polyline: collapses degenerate ones to a
// point or a segment and thins the rest (0.01), refusing reductions that lose
// more than a tenth of a closed outline's area or move an open one's ends.
void cleanFlattenedPolyline(QPolygonF &polyline);

// Keeps corners found by accumulated turning (8° closed, 18° open) and the
// points farther than tolerance from the chord between kept points.
QPolygonF simplifyPolyline(const QPolygonF &polyline, double tolerance);

// Acceptance test of a simplified outline against the one it came from.
bool isAcceptableSimplification(const QPolygonF &candidate, const QPolygonF &source, bool closed);

// The older flatten-and-refine road: forward joining, closing within 0.5 and
// angle-based thinning. Consumes its input.
QList<QPolygonF> getRefinedPolygons_v115(QList<QPolygonF> polylines);
