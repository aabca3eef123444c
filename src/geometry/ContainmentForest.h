#pragma once

#include "geometry/PolygonNode.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <functional>

// Every input outline exactly once, each inside the first larger closed
// outline that contains it. Outlines with non-finite coordinates are left
// out (and logged): they lie nowhere.
QList<PolygonNode> buildContainmentForest(const QList<QPolygonF> &polygons);

// Places node in the first node of level (or its descendants) that contains it.
void insertIntoForest(PolygonNode node, QList<PolygonNode> &level);

// Appends the forest's outlines to output, inner outlines before their
// container and, between siblings, nearest entry first, each oriented from
// where the previous one ended. Consumes the forest.
void orderForestNearestFirst(const QPointF &start, QList<PolygonNode> &forest, QList<QPolygonF> &output,
                             const std::function<bool()> &cancel);

// One level only, nearest first; children are neither visited nor reordered.
QList<PolygonNode> orderNodesNearestFirst(const QPointF &start, QList<PolygonNode> level);

// Squared distance from point to rect: 0 inside, else per axis to the nearer edge.
double squaredDistanceToRect(const QPointF &point, const QRectF &rect);

// Squared Euclidean distance.
double squaredDistance(const QPointF &a, const QPointF &b);
