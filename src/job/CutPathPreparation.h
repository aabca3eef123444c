#pragma once

#include "job/Preferences.h"

#include <QList>
#include <QPolygonF>

#include <functional>

// What the cut order of a block had to give up; only ever set, never cleared.
struct CutOrderFlags
{
    bool distanceOrderReplaced = false; // too many shapes for the nearest order
    bool cutOrderLeftAsDrawn = false;   // an ordering lost shapes or points
};

// The polylines without every segment cut a second time within this call
// (in either direction, measured in job units of 0.01 mm); a polyline broken
// by a removed segment continues as separate runs. Segments whose two ends
// share one job unit are kept as they are. Empty when cancel answers true.
QList<QPolygonF> prepareBlockPaths(const QList<QPolygonF> &polylines, const std::function<bool()> &cancel);

// Closed polylines (ends within 0.01 mm) and single points in their order,
// then chains of the open ones, each grown at both ends by the nearest open
// polyline whose end lies closer than 0.1 mm.
QList<QPolygonF> chainOpenPaths(const QList<QPolygonF> &polylines);

// The polylines in cut order by the switches innerFirst and reduceTravel.
// An ordering that loses a polyline or more than 2 % of the points is
// refused and the given order kept; flags may be null.
QList<QPolygonF> orderBlockPaths(const QList<QPolygonF> &polylines, const Preferences::JobOrder &order,
                                 const std::function<bool()> &cancel, CutOrderFlags *flags = nullptr);
