#pragma once

#include <QList>
#include <QPolygonF>

// One outline of a containment forest with the outlines found inside it.
struct PolygonNode
{
    QPolygonF polygon;
    QList<PolygonNode> children;
    int index = -1;

    PolygonNode() = default;
    PolygonNode(const QPolygonF &polygon, int index);
    PolygonNode(const PolygonNode &) = default;
    PolygonNode(PolygonNode &&) noexcept = default;
    PolygonNode &operator=(const PolygonNode &) = default;
    PolygonNode &operator=(PolygonNode &&) noexcept = default;
    // Releases deep nesting (thousands of concentric outlines) without deep recursion.
    ~PolygonNode();
};
