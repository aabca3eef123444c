#pragma once

#include <QList>
#include <QPainterPath>
#include <QPolygonF>

#include <atomic>

struct JoinInput;

// What joining the open shapes gave: the input's closed shapes followed by
// the open ones after joining and closing, with the counts the Close Paths
// dialog shows. The path is filled only for the final result.
struct Joined
{
    QList<QPolygonF> shapes;
    int found = 0;             // open shapes in the input
    int closedByThreshold = 0; // joined open shapes that ended closed
    int remain = 0;            // joined open shapes still open
    QPainterPath path;
};

// Joins the open shapes end to end, nearest free ends first, while the
// nearest pair lies within the threshold (an equal distance joins), then
// closes each shape whose own ends lie within it. joinWithLine bridges a gap
// with a straight segment; otherwise both ends move onto their midpoint. A
// set cancel flag, tested once per merge, gives no shapes. The path stays
// empty. Every merge searches all pairs again: quadratic per merge.
Joined closeOpenShapes(const JoinInput &input, double threshold, bool joinWithLine,
                       const std::atomic<bool> *cancel = nullptr);

// The shapes as one path of open subpaths (a closed shape ends on its first
// point), each shape once: a shape drawn again, reversed, or, when closed,
// from another start point, is left out.
QPainterPath buildJoinedPath(const QList<QPolygonF> &shapes);

// a followed by b, where a's last point meets b's first; points closer
// than eps are merged.
QPolygonF joinPolylines(const QPolygonF &a, const QPolygonF &b, double eps, bool joinWithLine);

// Closes a polyline of more than 2 points whose ends lie within the
// threshold.
void closeWithinThreshold(QPolygonF &polyline, double threshold, bool joinWithLine);

QPolygonF reversedPolyline(const QPolygonF &polyline);
