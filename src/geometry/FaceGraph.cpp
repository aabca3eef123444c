#include "geometry/FaceGraph.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

int FaceGraph::nodeFor(const QPointF &point)
{
    const QPair<qint64, qint64> key(qRound64(point.x() * 100), qRound64(point.y() * 100));
    const auto found = m_nodeIndex.constFind(key);
    if (found != m_nodeIndex.constEnd())
        return found.value();
    const int id = nodes.size();
    nodes.append(GraphNode{point, {}});
    m_nodeIndex.insert(key, id);
    return id;
}

void FaceGraph::addEdge(int a, int b, int polyline)
{
    const QPair<int, int> key(std::min(a, b), std::max(a, b));
    if (m_edgeTable.contains(key))
        return;
    m_edgeTable.insert(key, polyline);
    const QPointF &pa = nodes.at(a).position;
    const QPointF &pb = nodes.at(b).position;
    const int forward = halfEdges.size();
    halfEdges.append(HalfEdge{a, b, polyline, std::atan2(pb.y() - pa.y(), pb.x() - pa.x())});
    halfEdges.append(HalfEdge{b, a, polyline, std::atan2(pa.y() - pb.y(), pa.x() - pb.x())});
    nodes[a].outgoing.append(forward);
    nodes[b].outgoing.append(forward + 1);
}

void FaceGraph::link()
{
    next = QVector<int>(halfEdges.size(), -1);
    for (GraphNode &node : nodes) {
        QVector<int> &out = node.outgoing;
        std::stable_sort(out.begin(), out.end(),
                         [this](int a, int b) { return halfEdges.at(a).angle < halfEdges.at(b).angle; });
        const int count = out.size();
        for (int p = 0; p < count; ++p)
            next[out.at(p) ^ 1] = out.at((p - 1 + count) % count);
    }
}

bool FaceGraph::hasJunction() const
{
    for (const GraphNode &node : nodes) {
        if (node.outgoing.size() > 2)
            return true;
    }
    return false;
}
