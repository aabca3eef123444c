/*
 * Builds a graph of half-edges from points and links them so that following next walks around
 * faces. nodeFor and addEdge come first; link then turns the final degrees into ranges of one
 * shared outgoing list. Both lookups go through IdTable, an open-addressed hash table that holds
 * only ids and hashes, while the keys stay in the graph's arrays. addEdge appends half-edges in
 * pairs, so h ^ 1 is the opposite direction of h.
 */
#include "geometry/FaceGraph.h"

#include "geometry/GridCell.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

quint64 edgeKey(int a, int b)
{
    // Independent of direction: (7, 3) and (3, 7) both put 3 in the high half and 7 in the low
    // half.
    return (quint64(quint32(std::min(a, b))) << 32) | quint32(std::max(a, b));
}

} // namespace

void FaceGraph::IdTable::reserve(int count)
{
    if (2 * count > m_slots.size())
        grow(count);
}

void FaceGraph::IdTable::grow(int count)
{
    // The size stays a power of two, which the masking in the probes needs. Entries are placed
    // again by their stored hashes, so no keys are read here.
    int size = 16;
    while (size < 2 * count)
        size *= 2;
    const QVector<int> oldSlots = m_slots;
    const QVector<quint64> oldHashes = m_hashes;
    m_slots = QVector<int>(size, -1);
    m_hashes = QVector<quint64>(size, 0);
    const int mask = size - 1;
    for (int i = 0; i < oldSlots.size(); ++i) {
        if (oldSlots.at(i) < 0)
            continue;
        int slot = int(oldHashes.at(i) & quint64(mask));
        while (m_slots.at(slot) >= 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = oldSlots.at(i);
        m_hashes[slot] = oldHashes.at(i);
    }
}

// Returns the id of an equal entry, or -1 after storing newId. The caller must then append the key
// at index newId, because later probes compare through it. At most half the slots are filled, so
// each probe ends at an empty one.
template<typename Equal>
int FaceGraph::IdTable::findOrInsert(quint64 hash, int newId, Equal equalsId)
{
    if (2 * (m_count + 1) > m_slots.size())
        grow(2 * (m_count + 1));
    const int mask = m_slots.size() - 1;
    int slot = int(hash & quint64(mask));
    while (m_slots.at(slot) >= 0) {
        if (m_hashes.at(slot) == hash && equalsId(m_slots.at(slot)))
            return m_slots.at(slot);
        slot = (slot + 1) & mask;
    }
    m_slots[slot] = newId;
    m_hashes[slot] = hash;
    ++m_count;
    return -1;
}

void FaceGraph::reserve(int points)
{
    m_positions.reserve(points);
    m_nodeKeys.reserve(points);
    m_degree.reserve(points);
    m_edgeKeys.reserve(points);
    halfEdges.reserve(2 * points);
    m_nodeTable.reserve(points);
    m_edgeTable.reserve(points);
}

int FaceGraph::nodeFor(const QPointF &point)
{
    // Points that round to the same hundredth share a node, and the first one's position is kept.
    // Rounding has borders: 1.234 becomes 123 but 1.236 becomes 124, so close points can still get
    // two nodes.
    const GridCell key{qRound64(point.x() * 100), qRound64(point.y() * 100)};
    const int id = m_positions.size();
    const int found = m_nodeTable.findOrInsert(gridCellHash(key), id,
                                               [this, &key](int node) { return m_nodeKeys.at(node) == key; });
    if (found >= 0)
        return found;
    m_positions.append(point);
    m_nodeKeys.append(key);
    m_degree.append(0);
    return id;
}

void FaceGraph::addEdge(int a, int b, int polyline)
{
    const quint64 key = edgeKey(a, b);
    const int edge = m_edgeKeys.size();
    // A repeated edge, in either direction, is dropped, and the first polyline keeps it.
    if (m_edgeTable.findOrInsert(mixBits(key), edge, [this, key](int e) { return m_edgeKeys.at(e) == key; }) >= 0)
        return;
    m_edgeKeys.append(key);
    const QPointF &pa = m_positions.at(a);
    const QPointF &pb = m_positions.at(b);
    halfEdges.append(HalfEdge{a, b, polyline, std::atan2(pb.y() - pa.y(), pb.x() - pa.x())});
    halfEdges.append(HalfEdge{b, a, polyline, std::atan2(pa.y() - pb.y(), pa.x() - pb.x())});
    ++m_degree[a];
    ++m_degree[b];
}

bool FaceGraph::hasJunction() const
{
    return std::any_of(m_degree.cbegin(), m_degree.cend(), [](int degree) { return degree > 2; });
}

void FaceGraph::link()
{
    const int nodes = m_positions.size();
    m_offsets = QVector<int>(nodes + 1, 0);
    // Running sums: degrees 2, 3, 1 give offsets 0, 2, 5, 6, so a node's range ends where the next
    // begins.
    for (int node = 0; node < nodes; ++node)
        m_offsets[node + 1] = m_offsets.at(node) + m_degree.at(node);
    // Filled in id order, so each node's list starts in insertion order.
    m_outgoing = QVector<int>(halfEdges.size(), -1);
    // A copy serves as write cursors, since the offsets themselves are needed again below.
    QVector<int> filled = m_offsets;
    for (int h = 0; h < halfEdges.size(); ++h)
        m_outgoing[filled[halfEdges.at(h).from]++] = h;

    next = QVector<int>(halfEdges.size(), -1);
    for (int node = 0; node < nodes; ++node) {
        int *begin = m_outgoing.data() + m_offsets.at(node);
        int *end = m_outgoing.data() + m_offsets.at(node + 1);
        std::stable_sort(begin, end, [this](int a, int b) { return halfEdges.at(a).angle < halfEdges.at(b).angle; });
        const int count = int(end - begin);
        // begin[p] ^ 1 arrives at this node and goes on along the outgoing half-edge with the next
        // smaller angle. Of three, the one arriving opposite the first leaves by the third; adding
        // count keeps the index from going negative. At a dead end, count is 1 and the walk turns
        // back along the same edge.
        for (int p = 0; p < count; ++p)
            next[begin[p] ^ 1] = begin[(p - 1 + count) % count];
    }
}
