#pragma once

#include "firmware/ReplaySink.h"

#include <QtGlobal>

#include <atomic>

namespace FirmwareReplay::Internal {

// Records a work item's output instead of merging it, so that an item run on
// a pool thread can be replayed into the merger later, in job order. Written
// by one thread, read by another only after that thread has finished.
class BufferSink : public Sink
{
public:
    // The flag is the run's shared cancel flag, or null (never cancelled).
    // The room, when given, is what every sink of a batch may still hold
    // together, in segments: a sink that finds it spent lets go of what it
    // holds, drops everything that follows and asks its planner to stop.
    explicit BufferSink(const std::atomic<bool> *cancelFlag = nullptr, std::atomic<qint64> *room = nullptr)
        : cancelFlag(cancelFlag), m_room(room)
    {
    }

    void push(const Segment &segment) override;
    // Records how many segments came before the mark: the merger replays the
    // mark just before the segment of that index, or after the last one.
    void mark(Mark &&mark) override;
    // The room is taken in pieces, so that the sinks of a batch, each on its
    // own thread, do not meet at one counter on every millisecond they plan.
    // A piece is as large as what the sink already holds, from the first to
    // the last of these sizes: a batch of hundreds of short items holds
    // little more of the room than its output.
    static constexpr qint64 firstRoomPiece = 64;
    static constexpr qint64 roomPiece = 4096;

    // True once the run is cancelled or the room is spent.
    bool cancelled() const override;
    // The room was spent: what the sink recorded is gone.
    bool overflowed() const { return m_overflowed; }

    QVector<Segment> segments;      // in push order
    QVector<quint64> markPositions; // one a mark
    QVector<Mark> marks;            // in mark order
    const std::atomic<bool> *cancelFlag = nullptr;

private:
    bool takeRoom();

    std::atomic<qint64> *m_room = nullptr;
    qint64 m_taken = 0; // segments of the room this sink holds
    bool m_overflowed = false;
};

} // namespace FirmwareReplay::Internal
