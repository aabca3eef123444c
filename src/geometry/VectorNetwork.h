#pragma once

#include <QMetaType>
#include <QPointF>
#include <QVector>
#include <QtGlobal>

class QDataStream;
class QPainterPath;
class QString;
class QTransform;

// What dragging one handle at a node does to the node's other handle.
enum class VectorNodeKind : qint32 {
    FreeHandles = 0,          // the other handles stay as they are
    MirrorAngle = 1,          // the only other handle turns opposite, keeping its length
    MirrorAngleAndLength = 2, // the only other handle becomes the exact opposite
};

struct VectorNode
{
    QPointF position;
    VectorNodeKind kind = VectorNodeKind::FreeHandles;
};
Q_DECLARE_TYPEINFO(VectorNode, Q_MOVABLE_TYPE);

// Handles are offsets from their own node, so moving a node carries its
// control points along. All four components exactly 0 means a straight line.
struct VectorSegment
{
    qint32 startNode = 0;
    qint32 endNode = 0;
    QPointF startHandle;
    QPointF endHandle;

    bool isStraight() const;
};
Q_DECLARE_TYPEINFO(VectorSegment, Q_MOVABLE_TYPE);

// A seed fills (or empties) the one region of the loops that holds its point.
struct VectorFill
{
    QPointF point;
    bool filled = true;
};
Q_DECLARE_TYPEINFO(VectorFill, Q_MOVABLE_TYPE);

// The editable node-and-segment geometry behind pen-drawn vectors. A plain
// value: the vectors are implicitly shared, so a copy for an undo step is
// cheap. Loop entries are +(i + 1) for segment i walked forwards and
// -(i + 1) for it walked backwards; the first pathLoopCount loops are the
// subpaths the network was built from, the rest are derived cycles.
class VectorNetwork
{
public:
    QVector<VectorNode> nodes;
    QVector<VectorSegment> segments;
    QVector<QVector<qint32>> loops;
    qint32 pathLoopCount = 0;
    qint32 fillRule = 0; // Qt::FillRule: 0 odd-even, 1 winding
    QVector<VectorFill> fills;

    // Limits of what the stream reader accepts.
    static constexpr quint32 maxStreamCount = 1000000;
    static constexpr quint64 maxStreamLoopEntries = 2000000;

    // Bound on the work of one fill outline, counted in path elements that
    // its loop tests and area operations handle; the cycle union and the
    // seed regions each get this much. A network within the stream limits
    // can ask for far more, so a stage past the bound is left out (with a
    // message) instead of stalling the document or tool that shows it.
    static constexpr qint64 maxOutlineWork = 1000000;

    static VectorNetwork fromPainterPath(const QPainterPath &path);

    bool isValid() const;

    QPointF pointOnSegment(int segment, double t) const;
    void appendSegment(QPainterPath &path, int segment, bool reversed) const;
    QPainterPath segmentPath(int segment, bool reversed) const;
    int nodeDegree(int node) const;
    bool nodeHasHandles(int node) const;
    void setNodePosition(int node, QPointF position);

    // Topology edits; all but splitSegment and append renumber indices.
    void rebuildLoops();
    int splitSegment(int segment, double t);
    void removeNodes(const QVector<int> &nodes);
    bool dissolveNode(int node);
    void removeNodesHealing(const QVector<int> &nodes);
    QVector<int> roundCorner(int node, double radius);
    int append(const VectorNetwork &other, const QTransform &transform);

    // Regions, hit testing and derived paths.
    int hitTestSegment(const QPointF &point, const QTransform &transform, double tolerance,
                       double *tOut) const;
    QPainterPath loopsPath(QString *errorString = nullptr) const;
    QPainterPath fillRegionAt(const QPointF &point) const;
    QPainterPath outlinePath(QString *errorString = nullptr) const;
    bool toggleFillAt(const QPointF &point);
    QPainterPath strokePath() const;

    // Handle shaping; nodes, segments and loops stay as they are.
    void makeCorner(int node);
    void makeSmooth(int node);
    void setSegmentHandle(int segment, bool atStart, const QPointF &handle, bool free);
    void bendSegment(int segment, double t, const QPointF &target);

private:
    class WorkBudget;

    QVector<QVector<int>> adjacency() const;
    QPainterPath loopPath(const QVector<qint32> &loop) const;
    QPainterPath regionAt(const QPointF &point, WorkBudget *budget) const;
};

// Exact comparisons (not Qt's fuzzy point equality): an edit that moves a
// node by the smallest amount still makes a different network.
bool operator==(const VectorNode &a, const VectorNode &b);
bool operator==(const VectorSegment &a, const VectorSegment &b);
bool operator==(const VectorFill &a, const VectorFill &b);
bool operator==(const VectorNetwork &a, const VectorNetwork &b);
inline bool operator!=(const VectorNode &a, const VectorNode &b) { return !(a == b); }
inline bool operator!=(const VectorSegment &a, const VectorSegment &b) { return !(a == b); }
inline bool operator!=(const VectorFill &a, const VectorFill &b) { return !(a == b); }
inline bool operator!=(const VectorNetwork &a, const VectorNetwork &b) { return !(a == b); }

Q_DECLARE_METATYPE(VectorNetwork)

QDataStream &operator<<(QDataStream &stream, const VectorNetwork &network);
// Replaces the network only when the whole stream form was read and is valid;
// otherwise the stream's status tells why (ReadCorruptData or ReadPastEnd).
QDataStream &operator>>(QDataStream &stream, VectorNetwork &network);

