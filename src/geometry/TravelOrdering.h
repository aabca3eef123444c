#pragma once

#include "geometry/OrderItem.h"
#include "geometry/PolygonNode.h"

#include <QList>
#include <QPair>
#include <QPolygonF>
#include <QSet>
#include <QVector>

#include <functional>

// Face relations: (inner, boundary) input positions; inner must be cut first.
using FaceRelations = QSet<QPair<int, int>>;

// (bounds left x, input position) of every closed polyline of more than one point.
using ClosedCandidates = QVector<QPair<double, int>>;

// Greedy tour from (0, 0): each step takes the polyline that can be entered
// nearest to where the last one ended, oriented from there. Empty polylines
// and polylines with non-finite coordinates are left out.
QList<QPolygonF> orderPolygonsNearestFirst(QList<QPolygonF> polylines, const std::function<bool()> &cancel);

// Cut order in which no shape comes before the shapes inside it, nearest
// shape first (distanceMode, oriented, travel-shortened) or deepest first.
// Empty when cancelled before emission or during the travel shortening.
QList<QPolygonF> getOrderedPolygons1(QList<QPolygonF> polylines, const std::function<bool()> &cancel,
                                     bool distanceMode);

// One item per node of the forest level, depth first in pre-order; a
// container waits for each of its direct children.
void collectOrderItems(const QList<PolygonNode> &level, int parent, int depth, QVector<OrderItem> &items,
                       QVector<int> &itemOfPosition);

// Emits the items in an order that respects their precedence links (step of
// getOrderedPolygons1, open for tests): output gets the emitted polylines,
// order their item indices. A cycle of links is broken by releasing one of
// its items, with a warning, and *cycleBroken set. False when cancelled.
bool emitOrderItems(QVector<OrderItem> &items, bool distanceMode, const std::function<bool()> &cancel,
                    QList<QPolygonF> &output, QVector<int> &order, bool *cycleBroken);

// Closed polylines inside regions that open polylines enclose with others.
FaceRelations findFaceRelations(const QList<QPolygonF> &polylines, const std::function<bool()> &cancel);

// Relates every closed candidate inside the face (not on its border) to every
// polyline of the border. candidates must be sorted by (x, position).
void relateFace(const QPolygonF &face, const QSet<int> &border, const QList<QPolygonF> &polylines,
                const ClosedCandidates &candidates, FaceRelations &relations);
