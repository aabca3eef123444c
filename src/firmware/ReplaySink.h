#pragma once

#include <QPointF>
#include <QVector>

// What every planner copy, the replay head and the scan-line replay put out,
// and the interface they put it into.
namespace FirmwareReplay::Internal {

// One timed piece of head motion, in time order. The field order and widths
// are what the readers of the replay rely on.
struct Segment
{
    enum Kind : quint8 { Travel = 0, Cut = 1, FillLine = 2, ImageLine = 3 };

    double x = 0.0; // end point, job coordinates, mm
    double y = 0.0;
    float duration = 0.0f; // s; at or below 0 the segment only moves the current position
    float power = 0.0f;    // percent, 0 = laser off
    // The commanded point for outline planner segments; the end point itself
    // for travel, standstill and scan-line segments.
    float refX = 0.0f;
    float refY = 0.0f;
    quint8 kind = Travel;
    quint8 first = 0; // 1 on the first segment of a planned move
    quint8 dwell = 0; // 1 for a standstill
};

// Announces the path that the following segments are meant to follow.
struct Mark
{
    Mark() = default;
    Mark(QVector<QPointF> path, quint8 pathKind, qint32 block, qint32 item)
        : points(std::move(path)), kind(pathKind), blockIndex(block), itemIndex(item)
    {
    }

    QVector<QPointF> points; // a cut outline, or the two ends of a scan line, mm
    quint8 kind = Segment::Cut; // 1 cut, 2 fill line, 3 image line
    qint32 blockIndex = 0;
    qint32 itemIndex = 0; // contour or scan row inside the block
};

// A sink is used by one thread at a time.
class Sink
{
public:
    virtual ~Sink() = default;
    // One segment, in time order.
    virtual void push(const Segment &segment) = 0;
    // The path of the segments that follow; takes the point list over.
    virtual void mark(Mark &&mark) = 0;
    // True once the run's cancel flag is set: planners poll it while they
    // work and stop early.
    virtual bool cancelled() const = 0;
};

} // namespace FirmwareReplay::Internal

Q_DECLARE_TYPEINFO(FirmwareReplay::Internal::Segment, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(FirmwareReplay::Internal::Mark, Q_MOVABLE_TYPE);
