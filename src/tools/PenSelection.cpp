/*
 * Trims a selection to a node count: with 3 nodes, {2, 0, 5} becomes {2, 0} and active node 5
 * becomes -1.
 */
#include "tools/PenSelection.h"

PenSelection PenSelection::prunedTo(int nodeCount) const
{
    PenSelection pruned;
    pruned.nodes.reserve(nodes.size());
    for (int node : nodes) {
        if (node >= 0 && node < nodeCount)
            pruned.nodes.append(node);
    }
    if (activeNode < nodeCount) {
        pruned.activeNode = activeNode;
        pruned.pendingHandle = pendingHandle;
    }
    return pruned;
}
