#include "geometry/PolygonNode.h"

PolygonNode::PolygonNode(const QPolygonF &polygon, int index)
    : polygon(polygon)
    , index(index)
{
}

PolygonNode::~PolygonNode()
{
    QList<PolygonNode> pending;
    pending.swap(children);
    // A list still shared with a copy is released by that copy's owner; only
    // subtrees owned here alone are taken apart level by level.
    while (!pending.isEmpty() && pending.isDetached()) {
        PolygonNode node = pending.takeLast();
        // Copies share the grandchildren lists, so clearing the originals
        // leaves each list owned by its copy in pending alone.
        if (node.children.isDetached())
            pending.append(node.children);
        node.children.clear();
    }
}
