#pragma once

#include "firmware/ReplaySink.h"

#include <atomic>

namespace FirmwareReplay::Internal {

// Records a work item's output instead of merging it, so that an item run on
// a pool thread can be replayed into the merger later, in job order. Written
// by one thread, read by another only after that thread has finished.
class BufferSink : public Sink
{
public:
    // The flag is the run's shared cancel flag, or null (never cancelled).
    explicit BufferSink(const std::atomic<bool> *cancelFlag = nullptr) : cancelFlag(cancelFlag) {}

    void push(const Segment &segment) override;
    // Records how many segments came before the mark: the merger replays the
    // mark just before the segment of that index, or after the last one.
    void mark(Mark &&mark) override;
    bool cancelled() const override;

    QVector<Segment> segments;      // in push order
    QVector<quint64> markPositions; // one a mark
    QVector<Mark> marks;            // in mark order
    const std::atomic<bool> *cancelFlag = nullptr;
};

} // namespace FirmwareReplay::Internal
