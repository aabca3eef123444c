/*
 * Builds node-and-segment geometry from a painter path, checks it, evaluates and compares it, and
 * moves it through a QDataStream. Segments name nodes by index and loops name segments by signed
 * entry, so isValid() establishes the ranges and closed chains that pointOnSegment(),
 * appendSegment() and adjacency() use without checking again. The stream reader fills a scratch
 * network, runs isValid() on it and then hands it over. Drawing goes through appendSegment(),
 * which continues a path whose current point must already be at the end the segment is walked
 * from.
 */
#include "geometry/VectorNetwork.h"

#include <QDataStream>
#include <QPainterPath>

#include <cmath>

namespace {

bool isNonZero(const QPointF &handle)
{
    // A NaN component compares unequal to 0 and so counts as a handle.
    return handle.x() != 0.0 || handle.y() != 0.0;
}

bool isFinitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool sameDouble(double a, double b)
{
    // 0.0 and -0.0 count as the same here, while a NaN differs even from itself.
    return a == b;
}

bool samePoint(const QPointF &a, const QPointF &b)
{
    return sameDouble(a.x(), b.x()) && sameDouble(a.y(), b.y());
}

} // namespace

bool VectorSegment::isStraight() const
{
    // -0.0 counts as zero too, so negating a zero handle leaves the segment straight.
    return !isNonZero(startHandle) && !isNonZero(endHandle);
}

// Walks the elements once, with previous holding the node the pen is at. A triangle given as move
// A, line B, line C, line A yields nodes A, B, C, segments A-B, B-C, C-A and the loop {1, 2, 3}.
// An open subpath leaves its nodes and segments but no loop.
VectorNetwork VectorNetwork::fromPainterPath(const QPainterPath &path)
{
    VectorNetwork network;
    network.fillRule = path.fillRule();

    int subpathStart = -1;
    int previous = -1;
    QVector<qint32> currentLoop;

    const int count = path.elementCount();
    int i = 0;
    while (i < count) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.type == QPainterPath::MoveToElement) {
            // A move with nothing drawn after it still leaves its node behind, with no segment
            // attached.
            network.nodes.append({QPointF(element), VectorNodeKind::FreeHandles});
            subpathStart = previous = network.nodes.size() - 1;
            currentLoop.clear();
            ++i;
            continue;
        }
        // Without a move there is no node to draw from. Data elements are consumed together with
        // their curve below, so one met here stands alone and is skipped.
        if (previous < 0 || element.type == QPainterPath::CurveToDataElement) {
            ++i;
            continue;
        }

        QPointF endPoint;
        QPointF control1;
        QPointF control2;
        bool curve = false;
        int next = i + 1;
        if (element.type == QPainterPath::CurveToElement) {
            // A curve needs three elements: first control point, second control point, end point.
            // One cut short by the end of the path is dropped.
            if (i + 2 >= count) {
                ++i;
                continue;
            }
            curve = true;
            control1 = QPointF(element);
            control2 = QPointF(path.elementAt(i + 1));
            endPoint = QPointF(path.elementAt(i + 2));
            next = i + 3;
        } else {
            endPoint = QPointF(element);
        }

        // Only the last element of a subpath may close it; one that merely
        // passes through the start point earlier gets a node of its own.
        const bool mayClose = next == count || path.elementAt(next).type == QPainterPath::MoveToElement;
        int endNode = -1;
        // QPointF's equality is Qt's fuzzy point comparison.
        if (mayClose && endPoint == network.nodes.at(subpathStart).position) {
            endNode = subpathStart;
        } else {
            network.nodes.append({endPoint, VectorNodeKind::FreeHandles});
            endNode = network.nodes.size() - 1;
        }

        VectorSegment segment;
        segment.startNode = previous;
        segment.endNode = endNode;
        if (curve) {
            segment.startHandle = control1 - network.nodes.at(previous).position;
            // Taken from the path's own end point, not from the node: when the end is snapped to
            // the start node, the handle keeps its exact offset.
            segment.endHandle = control2 - endPoint;
        }
        network.segments.append(segment);
        // After the append, the size equals the new segment's index plus one, which is the entry
        // for walking it forwards.
        currentLoop.append(network.segments.size());
        // Appended nodes have higher indices than subpathStart, so this is true only when the end
        // was snapped to the start. The next element is then a move, which clears currentLoop
        // before its next use.
        if (endNode == subpathStart)
            network.loops.append(currentLoop);
        previous = endNode;
        i = next;
    }
    network.pathLoopCount = network.loops.size();
    return network;
}

// Checks ranges before anything is looked up by index, so it can be run on arbitrary field values.
// A network without nodes, segments or loops is valid.
bool VectorNetwork::isValid() const
{
    if (pathLoopCount < 0 || pathLoopCount > loops.size())
        return false;
    // The unsigned cast turns negative values into huge ones, so one comparison covers both ends
    // of the range. The node kind below is tested in the same way.
    if (quint32(fillRule) > 1)
        return false;
    for (const VectorNode &node : nodes) {
        if (!isFinitePoint(node.position) || quint32(node.kind) > 2)
            return false;
    }
    const int nodeCount = nodes.size();
    for (const VectorSegment &segment : segments) {
        if (segment.startNode < 0 || segment.startNode >= nodeCount || segment.endNode < 0
            || segment.endNode >= nodeCount)
            return false;
        if (!isFinitePoint(segment.startHandle) || !isFinitePoint(segment.endHandle))
            return false;
    }
    const qint64 segmentCount = segments.size();
    for (const QVector<qint32> &loop : loops) {
        if (loop.isEmpty())
            return false;
        int firstFrom = -1;
        int previousTo = -1;
        for (int k = 0; k < loop.size(); ++k) {
            // Widened to 64 bits because negating the smallest qint32 would overflow. An entry of
            // 0 gives index -1 and is rejected.
            const qint64 entry = loop.at(k);
            const qint64 index = (entry < 0 ? -entry : entry) - 1;
            if (index < 0 || index >= segmentCount)
                return false;
            const VectorSegment &segment = segments.at(int(index));
            // A negative entry swaps the ends: -2 walks segment 1 from its end node to its start
            // node. Each entry must leave from the node where the one before it arrived.
            const int from = entry > 0 ? segment.startNode : segment.endNode;
            const int to = entry > 0 ? segment.endNode : segment.startNode;
            if (k == 0)
                firstFrom = from;
            else if (from != previousTo)
                return false;
            previousTo = to;
        }
        // The walk has to come back to where it began. A loop with one entry therefore needs a
        // segment that starts and ends at the same node.
        if (previousTo != firstFrom)
            return false;
    }
    for (const VectorFill &fill : fills) {
        if (!isFinitePoint(fill.point))
            return false;
    }
    return true;
}

// Evaluates the segment at t, where 0 is the start node and 1 the end node. The index must be in
// range. At t = 0.5 the four Bernstein weights are 1/8, 3/8, 3/8 and 1/8.
QPointF VectorNetwork::pointOnSegment(int segment, double t) const
{
    const VectorSegment &s = segments.at(segment);
    const QPointF p0 = nodes.at(s.startNode).position;
    const QPointF p3 = nodes.at(s.endNode).position;
    const double mt = 1.0 - t;
    // Linear interpolation makes t the fraction of the length. The cubic with zero handles would
    // trace the same line unevenly: at t = 0.25 it would have covered only 0.15625 of it.
    if (s.isStraight())
        return p0 * mt + p3 * t;
    const QPointF p1 = p0 + s.startHandle;
    const QPointF p2 = p3 + s.endHandle;
    const double b0 = mt * mt * mt;
    const double b1 = 3.0 * mt * mt * t;
    const double b2 = 3.0 * mt * t * t;
    const double b3 = t * t * t;
    return QPointF(b0 * p0.x() + b1 * p1.x() + b2 * p2.x() + b3 * p3.x(),
                   b0 * p0.y() + b1 * p1.y() + b2 * p2.y() + b3 * p3.y());
}

// Adds the segment without a move, so the path's current point must already be at the start node,
// or at the end node when reversed. Walking a curve backwards swaps its control points and gives
// the same shape.
void VectorNetwork::appendSegment(QPainterPath &path, int segment, bool reversed) const
{
    const VectorSegment &s = segments.at(segment);
    const QPointF p0 = nodes.at(s.startNode).position;
    const QPointF p3 = nodes.at(s.endNode).position;
    if (s.isStraight()) {
        path.lineTo(reversed ? p0 : p3);
        return;
    }
    const QPointF p1 = p0 + s.startHandle;
    const QPointF p2 = p3 + s.endHandle;
    if (reversed)
        path.cubicTo(p2, p1, p0);
    else
        path.cubicTo(p1, p2, p3);
}

QPainterPath VectorNetwork::segmentPath(int segment, bool reversed) const
{
    QPainterPath path;
    if (segment < 0 || segment >= segments.size())
        return path;
    const VectorSegment &s = segments.at(segment);
    path.moveTo(nodes.at(reversed ? s.endNode : s.startNode).position);
    appendSegment(path, segment, reversed);
    return path;
}

// A segment that starts and ends at the node counts twice. An index that no segment names gives 0.
int VectorNetwork::nodeDegree(int node) const
{
    int degree = 0;
    for (const VectorSegment &segment : segments)
        degree += int(segment.startNode == node) + int(segment.endNode == node);
    return degree;
}

bool VectorNetwork::nodeHasHandles(int node) const
{
    for (const VectorSegment &segment : segments) {
        if ((segment.startNode == node && isNonZero(segment.startHandle))
            || (segment.endNode == node && isNonZero(segment.endHandle)))
            return true;
    }
    return false;
}

// Handles need no update because they are offsets from the node. Fill seeds are absolute points
// and stay where they are. An index out of range is ignored.
void VectorNetwork::setNodePosition(int node, QPointF position)
{
    if (node >= 0 && node < nodes.size())
        nodes[node].position = position;
}

// Lists the segments at each node in ascending order. A segment with both ends at one node appears
// twice in that node's list, so the list size equals nodeDegree(). Segment ends must be valid node
// indices.
QVector<QVector<int>> VectorNetwork::adjacency() const
{
    QVector<QVector<int>> lists(nodes.size());
    for (int s = 0; s < segments.size(); ++s) {
        lists[segments.at(s).startNode].append(s);
        lists[segments.at(s).endNode].append(s);
    }
    return lists;
}

bool operator==(const VectorNode &a, const VectorNode &b)
{
    return samePoint(a.position, b.position) && a.kind == b.kind;
}

bool operator==(const VectorSegment &a, const VectorSegment &b)
{
    return a.startNode == b.startNode && a.endNode == b.endNode && samePoint(a.startHandle, b.startHandle)
           && samePoint(a.endHandle, b.endHandle);
}

bool operator==(const VectorFill &a, const VectorFill &b)
{
    return samePoint(a.point, b.point) && a.filled == b.filled;
}

bool operator==(const VectorNetwork &a, const VectorNetwork &b)
{
    return a.pathLoopCount == b.pathLoopCount && a.fillRule == b.fillRule && a.nodes == b.nodes
           && a.segments == b.segments && a.loops == b.loops && a.fills == b.fills;
}

QDataStream &operator<<(QDataStream &stream, const VectorNetwork &network)
{
    // The version depends on the content: without fills the stream is version 1 and ends after the
    // loops, otherwise it is version 2 and a fill section follows. The reader has to make the same
    // distinction.
    const qint32 version = network.fills.isEmpty() ? 1 : 2;
    stream << version << network.fillRule << network.pathLoopCount << qint32(network.nodes.size());
    for (const VectorNode &node : network.nodes)
        stream << node.position << qint32(node.kind);
    stream << qint32(network.segments.size());
    for (const VectorSegment &segment : network.segments)
        stream << segment.startNode << segment.endNode << segment.startHandle << segment.endHandle;
    stream << qint32(network.loops.size());
    for (const QVector<qint32> &loop : network.loops) {
        stream << qint32(loop.size());
        for (qint32 entry : loop)
            stream << entry;
    }
    if (version == 2) {
        stream << qint32(network.fills.size());
        for (const VectorFill &fill : network.fills)
            stream << fill.point << fill.filled;
    }
    return stream;
}

namespace {

// Reads into a scratch network; grows it one element at a time so that a
// count read from a hostile stream never decides an allocation.
bool readNetwork(QDataStream &stream, VectorNetwork &network)
{
    const auto ok = [&stream] { return stream.status() == QDataStream::Ok; };

    qint32 version = 0;
    qint32 count = 0;
    stream >> version >> network.fillRule >> network.pathLoopCount >> count;
    // A negative count becomes a huge unsigned value and fails the limit as well. The fill rule
    // and path loop count are left for isValid() at the end.
    if (!ok() || (version != 1 && version != 2) || quint32(count) > VectorNetwork::maxStreamCount)
        return false;
    for (quint32 i = 0; i < quint32(count) && ok(); ++i) {
        VectorNode node;
        qint32 kind = 0;
        stream >> node.position >> kind;
        // The cast accepts any number. isValid() later rejects a kind outside 0 to 2.
        node.kind = VectorNodeKind(kind);
        network.nodes.append(node);
    }

    stream >> count;
    if (!ok() || quint32(count) > VectorNetwork::maxStreamCount)
        return false;
    for (quint32 i = 0; i < quint32(count) && ok(); ++i) {
        VectorSegment segment;
        stream >> segment.startNode >> segment.endNode >> segment.startHandle >> segment.endHandle;
        network.segments.append(segment);
    }

    stream >> count;
    if (!ok() || quint32(count) > VectorNetwork::maxStreamCount)
        return false;
    // Summed over all loops, so many long loops cannot each use the full limit. The check after
    // each addition stops the sum long before 64 bits could overflow, and a negative entry count
    // exceeds the limit at once.
    quint64 totalEntries = 0;
    for (quint32 i = 0; i < quint32(count) && ok(); ++i) {
        qint32 entryCount = 0;
        stream >> entryCount;
        totalEntries += quint32(entryCount);
        if (!ok() || totalEntries > VectorNetwork::maxStreamLoopEntries)
            return false;
        QVector<qint32> loop;
        for (quint32 k = 0; k < quint32(entryCount) && ok(); ++k) {
            qint32 entry = 0;
            stream >> entry;
            loop.append(entry);
        }
        network.loops.append(loop);
    }

    if (version == 2) {
        stream >> count;
        if (!ok() || quint32(count) > VectorNetwork::maxStreamCount)
            return false;
        for (quint32 i = 0; i < quint32(count) && ok(); ++i) {
            VectorFill fill;
            stream >> fill.point >> fill.filled;
            network.fills.append(fill);
        }
    }
    // The element loops stop at the first read error, so the status has to be asked once more
    // before the indices are checked.
    return ok() && network.isValid();
}

} // namespace

QDataStream &operator>>(QDataStream &stream, VectorNetwork &network)
{
    // Reading into a separate object leaves the caller's network untouched on failure. Data that
    // reads well but fails isValid() is reported as corrupt too.
    VectorNetwork read;
    if (readNetwork(stream, read))
        network = read;
    else
        stream.setStatus(QDataStream::ReadCorruptData); // keeps an error already set
    return stream;
}
