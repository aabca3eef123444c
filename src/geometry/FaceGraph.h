#pragma once

#include "geometry/GridCell.h"

#include <QPointF>
#include <QVector>

// A planar graph of polyline edges, for finding the regions that open
// polylines close together with other polylines.
class FaceGraph
{
public:
    struct HalfEdge
    {
        int from = -1;
        int to = -1;
        int polyline = -1;
        double angle = 0.0;
    };

    // Expected number of points, to size the lookup tables once.
    void reserve(int points);

    // Points equal after rounding to hundredths of a millimetre share a node,
    // placed where it was first met.
    int nodeFor(const QPointF &point);
    QPointF position(int node) const { return m_positions.at(node); }
    int nodeCount() const { return m_positions.size(); }

    // Adds the edge between nodes a and b of the polyline unless an earlier
    // polyline already contributed it; twins get ids 2e and 2e + 1.
    void addEdge(int a, int b, int polyline);

    // Some node has more than two outgoing half-edges.
    bool hasJunction() const;

    // Sorts each node's outgoing half-edges by angle and links every
    // half-edge to the one that follows it around its face.
    void link();

    // A node's outgoing half-edge ids, sorted by angle once link() ran.
    const int *outgoingBegin(int node) const { return m_outgoing.constData() + m_offsets.at(node); }
    const int *outgoingEnd(int node) const { return m_outgoing.constData() + m_offsets.at(node + 1); }

    QVector<HalfEdge> halfEdges;
    QVector<int> next;

    // Open-addressing set of ids over keys kept by the caller: one lookup per
    // polyline point without an allocation each.
    class IdTable
    {
    public:
        void reserve(int count);
        // The id stored for the key, or -1 after reserving slot for newId.
        template<typename Equal>
        int findOrInsert(quint64 hash, int newId, Equal equalsId);

    private:
        void grow(int count);
        QVector<int> m_slots;
        QVector<quint64> m_hashes;
        int m_count = 0;
    };

private:
    QVector<QPointF> m_positions;
    QVector<GridCell> m_nodeKeys;
    QVector<quint64> m_edgeKeys;
    QVector<int> m_degree;
    QVector<int> m_offsets;
    QVector<int> m_outgoing;
    IdTable m_nodeTable;
    IdTable m_edgeTable;
};
