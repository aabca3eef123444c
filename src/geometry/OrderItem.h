#pragma once

#include <QPolygonF>
#include <QRectF>
#include <QSet>

// One polyline of a constrained travel ordering with its precedence links.
struct OrderItem
{
    QPolygonF polygon;
    // Items that must come after this one.
    QSet<int> successors;
    // Items that must come before this one and have not been emitted yet.
    int pendingCount = 0;
    // Nesting depth in the containment forest, 0 for a root.
    int depth = 0;
    // Position of the polyline in the input list.
    int polygonIndex = -1;
    QRectF bounds;
};
