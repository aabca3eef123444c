#pragma once

#include <QList>
#include <QPolygonF>

class QPainterPath;

// The selection's shapes as Close Paths reads them: curves flattened
// finely, edges drawn twice kept once, pieces whose ends meet chained,
// gentle bends smoothed, and the outcome sorted into closed and open
// shapes. All lengths are scene millimetres.
struct JoinInput
{
    QList<QPolygonF> openShapes;   // each of at least 2 points
    QList<QPolygonF> closedShapes; // each ending exactly on its first point
    double suggestedThreshold = 0.1;
    double extent = 0.0; // diagonal of the union of the paths' bounds
    int subpathCount = 0;
};

// Rebuilds the paths (scene millimetres). A pure computation on its
// arguments, safe on any thread; it never looks at a cancel flag, so a
// cancelled caller lets it finish and drops the result. The suggested
// threshold is 0.02 % of the median path diagonal, within 0.001 to 0.1 mm.
JoinInput buildJoinInput(const QList<QPainterPath> &paths);

// At least 3 points whose ends lie at most 1e-6 mm apart.
bool isClosedPolyline(const QPolygonF &polyline);

// The first point, then every point farther than eps from the last one
// kept; an empty polyline stays empty.
QPolygonF removeNearDuplicatePoints(const QPolygonF &polyline, double eps);
