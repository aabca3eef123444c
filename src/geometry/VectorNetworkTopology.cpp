/*
 * Edits which nodes and segments exist while keeping the loops in step. An edit rewrites the path
 * loops at the front of the list itself; the derived cycles behind them are updated in place by a
 * split or thrown away and found again by rebuildLoops(). The larger edits are made of the smaller
 * ones: removeNodesHealing() tries dissolveNode() before removeNodes(), and roundCorner() splits
 * both segments, dissolves the corner and bends what is left. The functions expect a valid
 * network, since stored indices are used unchecked.
 */
#include "geometry/VectorNetwork.h"

#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

int segmentOf(qint32 entry)
{
    return (entry < 0 ? -entry : entry) - 1;
}

// The inverse of segmentOf(): segment 4 walked backwards is -5, and segmentOf(-5) is 4. The offset
// by one lets segment 0 carry a sign.
qint32 entryFor(int segment, bool forwards)
{
    return forwards ? segment + 1 : -(segment + 1);
}

double vectorLength(const QPointF &v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

} // namespace

// Keeps the path loops and derives the other cycles anew. Take a square path loop A-B, B-C, C-D,
// D-A with the diagonal A-C as segment 4. The search from A reaches B, D and C by segments 0, 3
// and 4, so segments 1 and 2 close cycles: {2, -5, 1} and {3, 4, 5}. Both use the diagonal, so
// both are added.
void VectorNetwork::rebuildLoops()
{
    if (loops.size() > pathLoopCount)
        loops.resize(pathLoopCount);

    QSet<int> pathSegments;
    for (const QVector<qint32> &loop : qAsConst(loops)) {
        for (qint32 entry : loop)
            pathSegments.insert(segmentOf(entry));
    }

    const QVector<QVector<int>> lists = adjacency();
    const int nodeCount = nodes.size();
    QVector<int> parent(nodeCount, -1);
    QVector<int> parentSegment(nodeCount, -1);
    QVector<int> depth(nodeCount, 0);
    QVector<bool> visited(nodeCount, false);
    QVector<bool> treeSegment(segments.size(), false);

    // Breadth-first spanning forest; every segment outside it closes one
    // fundamental cycle.
    QVector<int> queue;
    queue.reserve(nodeCount);
    // A new root is needed for each connected part. Isolated nodes become trees of their own and
    // yield no cycle.
    for (int root = 0; root < nodeCount; ++root) {
        if (visited.at(root))
            continue;
        visited[root] = true;
        queue.clear();
        queue.append(root);
        for (int head = 0; head < queue.size(); ++head) {
            const int current = queue.at(head);
            for (int s : lists.at(current)) {
                const VectorSegment &segment = segments.at(s);
                const int other = current == segment.startNode ? segment.endNode : segment.startNode;
                // A segment back to a visited node stays out of the tree. This also covers a
                // segment with both ends at one node and a second segment between the same two
                // nodes.
                if (visited.at(other))
                    continue;
                visited[other] = true;
                parent[other] = current;
                parentSegment[other] = s;
                depth[other] = depth.at(current) + 1;
                treeSegment[s] = true;
                queue.append(other);
            }
        }
    }

    for (int e = 0; e < segments.size(); ++e) {
        if (treeSegment.at(e))
            continue;
        QVector<qint32> cycle{entryFor(e, true)};
        QVector<qint32> side;
        int n = segments.at(e).endNode;
        int p = segments.at(e).startNode;
        // Closes the cycle from the segment's end back to its start through the tree. The deeper
        // of the two nodes climbs until both meet at a common ancestor, which exists because the
        // segment itself puts them in the same tree. Equal nodes at the outset give a cycle of one
        // entry.
        while (n != p) {
            if (depth.at(n) >= depth.at(p)) {
                const int q = parentSegment.at(n);
                cycle.append(entryFor(q, n == segments.at(q).startNode));
                n = parent.at(n);
            } else {
                const int q = parentSegment.at(p);
                side.append(entryFor(q, p != segments.at(q).startNode));
                p = parent.at(p);
            }
        }
        // side was collected upwards from the start node, but the cycle walks that branch
        // downwards, so it is added in reverse. Its signs were already chosen for the downward
        // direction.
        std::copy(side.crbegin(), side.crend(), std::back_inserter(cycle));
        // A cycle made up wholly of path loop segments is left out, because the path loops already
        // describe those outlines under the network's fill rule.
        const bool coveredByPaths = std::all_of(cycle.cbegin(), cycle.cend(), [&](qint32 entry) {
            return pathSegments.contains(segmentOf(entry));
        });
        if (!coveredByPaths)
            loops.append(cycle);
    }
}

// Returns the node at t, creating it if needed. A t practically at an end returns the existing end
// node and changes nothing. The new node and segment go to the end of their lists, so existing
// indices stay valid.
int VectorNetwork::splitSegment(int segment, double t)
{
    if (segment < 0 || segment >= segments.size())
        return -1;
    if (t <= 1e-6)
        return segments.at(segment).startNode;
    if (t >= 0.999999)
        return segments.at(segment).endNode;

    const QPointF split = pointOnSegment(segment, t);
    const int newNode = nodes.size();
    const int newSegment = segments.size();
    // The new node's two handles lie on the curve's tangent there, on opposite sides, which fits
    // MirrorAngle.
    nodes.append({split, VectorNodeKind::MirrorAngle});

    VectorSegment &first = segments[segment];
    VectorSegment second;
    second.startNode = newNode;
    second.endNode = first.endNode;
    if (!first.isStraight()) {
        // de Casteljau at t: both halves trace the original curve.
        const QPointF p0 = nodes.at(first.startNode).position;
        const QPointF p3 = nodes.at(first.endNode).position;
        const QPointF p1 = p0 + first.startHandle;
        const QPointF p2 = p3 + first.endHandle;
        const QPointF q0 = p0 + t * (p1 - p0);
        const QPointF q1 = p1 + t * (p2 - p1);
        const QPointF q2 = p2 + t * (p3 - p2);
        const QPointF r0 = q0 + t * (q1 - q0);
        const QPointF r1 = q1 + t * (q2 - q1);
        // The outer handles shrink in proportion: at t = 0.25 the start handle keeps a quarter of
        // its length and the far end handle three quarters.
        first.startHandle = q0 - p0;
        first.endHandle = r0 - split;
        second.startHandle = r1 - split;
        second.endHandle = q2 - p3;
    }
    // Must follow the curve arithmetic, which still reads the old end node. The append comes last
    // because it may move the list's storage and leave the reference first dangling.
    first.endNode = newNode;
    segments.append(second);

    const qint32 forwards = segment + 1;
    // The new half follows the old one when walked forwards and precedes it backwards. Splitting
    // segment 1 of three turns {1, 2, 3} into {1, 2, 4, 3} and {-3, -2, -1} into {-3, -4, -2, -1}.
    // Derived cycles are covered too, so no rebuild is needed.
    for (QVector<qint32> &loop : loops) {
        if (!loop.contains(forwards) && !loop.contains(-forwards))
            continue;
        QVector<qint32> updated;
        updated.reserve(loop.size() + 1);
        for (qint32 entry : qAsConst(loop)) {
            if (entry == forwards) {
                updated << forwards << newSegment + 1;
            } else if (entry == -forwards) {
                updated << -(newSegment + 1) << -forwards;
            } else {
                updated << entry;
            }
        }
        loop = updated;
    }
    return newNode;
}

// Removes the nodes and the segments that touch them, then renumbers the rest. Duplicates and
// indices out of range do no harm, as they merely set a flag or are skipped. Fill seeds are
// positions, not indices, and stay.
void VectorNetwork::removeNodes(const QVector<int> &removed)
{
    QVector<bool> gone(nodes.size(), false);
    for (int n : removed) {
        if (n >= 0 && n < nodes.size())
            gone[n] = true;
    }

    QVector<int> nodeIndex(nodes.size(), -1);
    QVector<VectorNode> keptNodes;
    for (int n = 0; n < nodes.size(); ++n) {
        if (gone.at(n))
            continue;
        // Maps old indices to new ones: removing node 1 of four gives 0, -1, 1, 2.
        nodeIndex[n] = keptNodes.size();
        keptNodes.append(nodes.at(n));
    }

    QVector<int> segmentIndex(segments.size(), -1);
    QVector<VectorSegment> keptSegments;
    for (int s = 0; s < segments.size(); ++s) {
        VectorSegment segment = segments.at(s);
        if (gone.at(segment.startNode) || gone.at(segment.endNode))
            continue;
        segment.startNode = nodeIndex.at(segment.startNode);
        segment.endNode = nodeIndex.at(segment.endNode);
        segmentIndex[s] = keptSegments.size();
        keptSegments.append(segment);
    }

    QVector<QVector<qint32>> keptLoops;
    // A path loop that lost a segment is dropped, not shortened, because it would no longer close.
    // Its remaining segments then stop counting as path segments, so rebuildLoops() may find
    // cycles through them.
    for (int l = 0; l < pathLoopCount; ++l) {
        QVector<qint32> loop;
        bool whole = true;
        for (qint32 entry : loops.at(l)) {
            const int index = segmentIndex.at(segmentOf(entry));
            if (index < 0) {
                whole = false;
                break;
            }
            loop.append(entryFor(index, entry > 0));
        }
        if (whole)
            keptLoops.append(loop);
    }

    nodes = keptNodes;
    segments = keptSegments;
    loops = keptLoops;
    pathLoopCount = loops.size();
    rebuildLoops();
}

// Removes a node between two segments and joins them into one that keeps the handles at the far
// ends. Returns false, with nothing changed, unless exactly two segments meet there.
bool VectorNetwork::dissolveNode(int node)
{
    if (node < 0 || node >= nodes.size())
        return false;
    QVector<int> touching;
    for (int s = 0; s < segments.size(); ++s) {
        if (segments.at(s).startNode == node || segments.at(s).endNode == node)
            touching.append(s);
    }
    if (touching.size() != 2)
        return false;

    const int kept = touching.at(0);
    const int merged = touching.at(1);
    const VectorSegment &m = segments.at(kept);
    const VectorSegment &o = segments.at(merged);
    const int keptFar = m.startNode == node ? m.endNode : m.startNode;
    const int mergedFar = o.startNode == node ? o.endNode : o.startNode;
    const QPointF mergedFarHandle = o.startNode == node ? o.endHandle : o.startHandle;
    // Refuses a segment with both ends at this node, and two segments leading to the same far
    // node, which would merge into a segment from that node to itself.
    if (keptFar == node || mergedFar == node || keptFar == mergedFar)
        return false;

    VectorSegment &target = segments[kept];
    // Replacing just the end at the node keeps the segment's direction, so the signs of its loop
    // entries remain right.
    if (target.startNode == node) {
        target.startNode = mergedFar;
        target.startHandle = mergedFarHandle;
    } else {
        target.endNode = mergedFar;
        target.endHandle = mergedFarHandle;
    }

    for (QVector<qint32> &loop : loops) {
        QVector<qint32> updated;
        updated.reserve(loop.size());
        for (qint32 entry : qAsConst(loop)) {
            const int s = segmentOf(entry);
            if (s == merged)
                continue;
            // Entries above the merged segment move down by one in magnitude: with merged = 2,
            // entry 4 becomes 3 and -4 becomes -3. The kept index is the lower of the two and does
            // not shift.
            updated.append(s > merged ? (entry > 0 ? entry - 1 : entry + 1) : entry);
        }
        loop = updated;
    }
    segments.remove(merged);

    // No segment touches the node any more, so this takes out the node alone, renumbers the others
    // and rebuilds the cycles.
    removeNodes({node});
    return true;
}

void VectorNetwork::removeNodesHealing(const QVector<int> &removed)
{
    QVector<int> order = removed;
    std::sort(order.begin(), order.end(), std::greater<int>());
    // A repeated index would hit the node that moved into the freed place.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    // Highest index first, so the lower indices still to come stay valid.
    for (int n : qAsConst(order)) {
        if (n < 0 || n >= nodes.size())
            continue;
        // Falls back to cutting when joining is refused. Removing nodes 2 and 1 of a triangle
        // dissolves 2, which leaves two segments between 0 and 1. Node 1 then takes both with it,
        // and node 0 remains alone.
        if (!dissolveNode(n))
            removeNodes({n});
    }
}

// Replaces a corner between two segments by an arc-like curve and returns the indices of its two
// end nodes, or an empty list with the network unchanged. The other negated comparisons in this
// function likewise reject NaN.
QVector<int> VectorNetwork::roundCorner(int node, double radius)
{
    if (node < 0 || node >= nodes.size() || !(radius > 0.0))
        return {};
    QVector<int> touching;
    for (int s = 0; s < segments.size(); ++s) {
        if (segments.at(s).startNode == node || segments.at(s).endNode == node)
            touching.append(s);
    }
    if (touching.size() != 2)
        return {};

    const QPointF corner = nodes.at(node).position;
    QPointF direction[2];
    double segmentLength[2];
    for (int k = 0; k < 2; ++k) {
        const VectorSegment &segment = segments.at(touching.at(k));
        if (segment.startNode == node && segment.endNode == node)
            return {};
        const bool atStart = segment.startNode == node;
        QPointF tangent = atStart ? segment.startHandle : segment.endHandle;
        if (tangent.x() == 0.0 && tangent.y() == 0.0)
            tangent = nodes.at(atStart ? segment.endNode : segment.startNode).position - corner;
        const double tangentLength = vectorLength(tangent);
        if (!(tangentLength >= 1e-12))
            return {};
        direction[k] = tangent / tangentLength;

        double total = 0.0;
        QPointF previous = pointOnSegment(touching.at(k), 0.0);
        // The length is approximated by 16 chords, which is exact for a straight segment apart
        // from rounding.
        for (int j = 1; j <= 16; ++j) {
            const QPointF point = pointOnSegment(touching.at(k), j / 16.0);
            total += vectorLength(point - previous);
            previous = point;
        }
        segmentLength[k] = total;
    }

    const double dot = QPointF::dotProduct(direction[0], direction[1]);
    // Rounding can push dot past 1, where acos() has no result. The angle test below also rejects
    // segments that nearly fold back on each other or run nearly straight on.
    if (dot > 1.0 || !(dot > -1.0))
        return {};
    const double theta = std::acos(dot);
    if (theta < 0.001 || theta > 3.1405926535897932)
        return {};
    // Distance from the corner to where an arc of this radius touches both sides, limited to half
    // the shorter segment. At a right angle with radius 10 it is 10, but with segments of 12 and
    // 30 it becomes 6, which also reduces the arc radius to 6.
    const double distance =
        std::min(radius / std::tan(theta / 2.0), 0.5 * std::min(segmentLength[0], segmentLength[1]));
    if (!(distance >= 1e-9))
        return {};

    const VectorNetwork before = *this;
    int ends[2];
    for (int k = 0; k < 2; ++k) {
        // These limits lie well inside the ones at which splitSegment() returns an existing end
        // node, so two new nodes are certain here.
        const double s = std::max(std::min(distance / segmentLength[k], 0.9999), 1e-4);
        const bool atStart = segments.at(touching.at(k)).startNode == node;
        ends[k] = splitSegment(touching.at(k), atStart ? s : 1.0 - s);
        nodes[ends[k]].kind = VectorNodeKind::FreeHandles;
    }
    // Copied now, because dissolving the corner renumbers the nodes.
    const QPointF endPosition[2] = {nodes.at(ends[0]).position, nodes.at(ends[1]).position};
    if (!dissolveNode(node)) {
        *this = before; // cannot happen after the checks above; never leave half an edit
        return {};
    }
    // Both fillet ends were appended after the corner node, which is gone now.
    const int end0 = ends[0] - 1;
    const int end1 = ends[1] - 1;

    const double arcRadius = distance * std::tan(theta / 2.0);
    // The usual cubic approximation of a circular arc that turns by pi - theta. At a right angle
    // the factor is about 0.5523, so an arc radius of 6 gives handles of about 3.31.
    const double handleLength = 4.0 / 3.0 * std::tan((pi - theta) / 4.0) * arcRadius;
    QPointF handle[2];
    for (int k = 0; k < 2; ++k) {
        const QPointF towardsCorner = corner - endPosition[k];
        const double towardsLength = vectorLength(towardsCorner);
        handle[k] = towardsLength <= 1e-12 ? QPointF() : towardsCorner * handleLength / towardsLength;
    }
    // The joined segment may run either way, depending on how the original two were directed, so
    // both orders are tried.
    for (VectorSegment &segment : segments) {
        if (segment.startNode == end0 && segment.endNode == end1) {
            segment.startHandle = handle[0];
            segment.endHandle = handle[1];
            break;
        }
        if (segment.startNode == end1 && segment.endNode == end0) {
            segment.startHandle = handle[1];
            segment.endHandle = handle[0];
            break;
        }
    }
    return {end0, end1};
}

// Adds a transformed copy of the other network and returns the offset to add to its node indices.
// This network's own fill rule stays in force.
int VectorNetwork::append(const VectorNetwork &other, const QTransform &transform)
{
    const int nodeOffset = nodes.size();
    const int segmentOffset = segments.size();

    for (const VectorNode &node : other.nodes)
        nodes.append({transform.map(node.position), node.kind});

    const auto mapHandle = [&](const QPointF &nodePosition, const QPointF &handle) {
        if (handle.x() == 0.0 && handle.y() == 0.0)
            return QPointF(); // straight ends stay straight whatever the transform
        // The difference of two mapped points cancels the translation, which must not affect an
        // offset.
        return transform.map(nodePosition + handle) - transform.map(nodePosition);
    };
    for (const VectorSegment &segment : other.segments) {
        VectorSegment mapped;
        mapped.startNode = segment.startNode + nodeOffset;
        mapped.endNode = segment.endNode + nodeOffset;
        mapped.startHandle = mapHandle(other.nodes.at(segment.startNode).position, segment.startHandle);
        mapped.endHandle = mapHandle(other.nodes.at(segment.endNode).position, segment.endHandle);
        segments.append(mapped);
    }

    // The derived cycles must go first: the other network's path loops have to follow this one's
    // directly, since pathLoopCount marks a prefix of the list.
    if (loops.size() > pathLoopCount)
        loops.resize(pathLoopCount);
    for (int l = 0; l < other.pathLoopCount; ++l) {
        QVector<qint32> loop;
        loop.reserve(other.loops.at(l).size());
        // Shifts the magnitude and keeps the sign: with three segments already here, 2 becomes 5
        // and -2 becomes -5.
        for (qint32 entry : other.loops.at(l))
            loop.append(entry > 0 ? entry + segmentOffset : entry - segmentOffset);
        loops.append(loop);
    }
    pathLoopCount = loops.size();

    for (const VectorFill &fill : other.fills)
        fills.append({transform.map(fill.point), fill.filled});

    rebuildLoops();
    return nodeOffset;
}
