/*
 * Shapes the Bezier handles at nodes: clears them, lays them out smoothly, sets one while its
 * partner follows, or bends a segment through a point. Handles are stored on the segments but the
 * mirroring rule on the node, so most of the work starts by collecting the segment ends that meet
 * at a node. handleOf() then gives write access to the handle of one such end.
 */
#include "geometry/VectorNetwork.h"

#include <cmath>

namespace {

// One end of a segment at a node: the segment and whether it is its start.
struct SegmentEnd
{
    int segment;
    bool atStart;
};

double lengthOf(const QPointF &v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

// A segment that starts and ends at the node contributes two ends, so its two handles are treated
// like those of two different segments.
QVector<SegmentEnd> segmentEnds(const QVector<VectorSegment> &segments, int node)
{
    QVector<SegmentEnd> ends;
    for (int s = 0; s < segments.size(); ++s) {
        if (segments.at(s).startNode == node)
            ends.append({s, true});
        if (segments.at(s).endNode == node)
            ends.append({s, false});
    }
    return ends;
}

QPointF &handleOf(QVector<VectorSegment> &segments, const SegmentEnd &end)
{
    VectorSegment &segment = segments[end.segment];
    return end.atStart ? segment.startHandle : segment.endHandle;
}

} // namespace

// A segment becomes straight by this only if the handle at its far end is zero as well.
void VectorNetwork::makeCorner(int node)
{
    if (node < 0 || node >= nodes.size())
        return;
    for (const SegmentEnd &end : segmentEnds(segments, node))
        handleOf(segments, end) = QPointF();
    nodes[node].kind = VectorNodeKind::FreeHandles;
}

void VectorNetwork::makeSmooth(int node)
{
    const QVector<SegmentEnd> ends = segmentEnds(segments, node);
    // This also covers an index out of range: no segment of a valid network names such a node, so
    // nodes.at() below is not reached.
    if (ends.isEmpty())
        return;

    const QPointF position = nodes.at(node).position;
    QVector<QPointF> towardsNeighbour;
    towardsNeighbour.reserve(ends.size());
    for (const SegmentEnd &end : ends) {
        const VectorSegment &segment = segments.at(end.segment);
        towardsNeighbour.append(nodes.at(end.atStart ? segment.endNode : segment.startNode).position - position);
    }

    QVector<QPointF> directions = towardsNeighbour;
    if (ends.size() == 2) {
        // Collinear handles along the line between the two neighbours.
        const QPointF through = towardsNeighbour.at(0) - towardsNeighbour.at(1);
        directions = {through, -through};
    }
    // Each handle is a third as long as the distance to its own neighbour. With the node at (0, 0)
    // and neighbours at (-30, 0) and (0, 40), through is (-30, -40) with length 50, giving (-6,
    // -8) and about (8, 10.67). With one end, or more than two, a handle points straight at its
    // neighbour. A direction of no length gives a zero handle.
    for (int k = 0; k < ends.size(); ++k) {
        const double directionLength = lengthOf(directions.at(k));
        handleOf(segments, ends.at(k)) = directionLength <= 1e-12
                                             ? QPointF()
                                             : directions.at(k) * (lengthOf(towardsNeighbour.at(k)) / 3.0)
                                                   / directionLength;
    }
    nodes[node].kind = ends.size() == 2 ? VectorNodeKind::MirrorAngle : VectorNodeKind::FreeHandles;
}

void VectorNetwork::setSegmentHandle(int segment, bool atStart, const QPointF &handle, bool free)
{
    if (segment < 0 || segment >= segments.size())
        return;
    const SegmentEnd chosen{segment, atStart};
    handleOf(segments, chosen) = handle;
    const int node = atStart ? segments.at(segment).startNode : segments.at(segment).endNode;
    // Dragging freely changes the node's kind for good, so later drags do not mirror either.
    if (free)
        nodes[node].kind = VectorNodeKind::FreeHandles;
    const VectorNodeKind kind = nodes.at(node).kind;
    if (kind == VectorNodeKind::FreeHandles)
        return;

    QVector<SegmentEnd> others;
    for (const SegmentEnd &end : segmentEnds(segments, node)) {
        if (end.segment != chosen.segment || end.atStart != chosen.atStart)
            others.append(end);
    }
    // Mirroring needs exactly one partner. At an open end or a branching node the chosen handle
    // moves alone, although the kind stays.
    if (others.size() != 1)
        return;
    QPointF &other = handleOf(segments, others.constFirst());
    if (kind == VectorNodeKind::MirrorAngleAndLength) {
        other = -handle;
    } else if (kind == VectorNodeKind::MirrorAngle) {
        const double handleLength = lengthOf(handle);
        // A handle of no length has no direction to mirror, so the partner stays as it was.
        // Otherwise it keeps its own length: handle (3, 4) and a partner of length 10 give (-6,
        // -8).
        if (handleLength > 1e-12)
            other = -handle * (lengthOf(other) / handleLength);
    }
}

// Moves both handles so that the curve point at t lands on target while the end nodes stay put.
// The segment index must be in range.
void VectorNetwork::bendSegment(int segment, double t, const QPointF &target)
{
    VectorSegment &s = segments[segment];
    // Handles of a third of the chord trace the same line at the same pace, so the point at t does
    // not jump before the bend is applied.
    if (s.isStraight()) {
        const QPointF chord = nodes.at(s.endNode).position - nodes.at(s.startNode).position;
        s.startHandle = chord / 3.0;
        s.endHandle = -chord / 3.0;
    }
    // Near the ends the curve hardly moves with the handles: keep away from them.
    if (t > 0.95)
        t = 0.95;
    else if (!(t > 0.05))
        t = 0.05;

    // b1 and b2 say how far the point at t moves per unit of each handle. Sharing delta as b1/norm
    // and b2/norm makes the two effects add up to exactly delta. At t = 0.5 both weights are
    // 0.375, each handle moves by 4/3 of delta, and 0.375 * 4/3 * 2 = 1. At t = 0.05 the start
    // handle already moves about 7.4 times delta.
    const double b1 = 3.0 * (1.0 - t) * (1.0 - t) * t;
    const double b2 = 3.0 * (1.0 - t) * t * t;
    const double norm = b1 * b1 + b2 * b2;
    const QPointF delta = target - pointOnSegment(segment, t);
    s.startHandle += delta * (b1 / norm);
    s.endHandle += delta * (b2 / norm);
    // The partner handles in neighbouring segments were not moved along, so a mirroring kind would
    // no longer describe these nodes.
    nodes[s.endNode].kind = VectorNodeKind::FreeHandles;
    nodes[s.startNode].kind = VectorNodeKind::FreeHandles;
}
