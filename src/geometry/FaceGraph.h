#pragma once

#include <QHash>
#include <QPair>
#include <QPointF>
#include <QVector>

// A planar graph of polyline edges, for finding the regions that open
// polylines close together with other polylines.
class FaceGraph
{
public:
    struct GraphNode
    {
        QPointF position; // where the node was first met
        QVector<int> outgoing;
    };

    struct HalfEdge
    {
        int from = -1;
        int to = -1;
        int polyline = -1;
        double angle = 0.0;
    };

    // Points equal after rounding to hundredths of a millimetre share a node.
    int nodeFor(const QPointF &point);

    // Adds the edge between nodes a and b of the polyline unless an earlier
    // polyline already contributed it; twins get ids 2e and 2e + 1.
    void addEdge(int a, int b, int polyline);

    // Sorts each node's outgoing half-edges by angle and links every
    // half-edge to the one that follows it around its face.
    void link();

    bool hasJunction() const;

    QVector<GraphNode> nodes;
    QVector<HalfEdge> halfEdges;
    QVector<int> next;

private:
    QHash<QPair<qint64, qint64>, int> m_nodeIndex;
    QHash<QPair<int, int>, int> m_edgeTable;
};
