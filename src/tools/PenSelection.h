#pragma once

#include <QPointF>
#include <QVector>

// The pen's node selection: the selected nodes in the order they were
// selected, the node the next placed point connects from, and that node's
// outgoing handle, the start handle of the next segment drawn from it.
struct PenSelection
{
    QVector<int> nodes;
    int activeNode = -1;
    QPointF pendingHandle;

    // Without indices outside 0..nodeCount-1 (order kept); an active node
    // beyond the count goes with its handle.
    PenSelection prunedTo(int nodeCount) const;
};
