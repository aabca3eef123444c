#pragma once

#include "firmware/native/NativeStepCommand.h"

#include <cstdint>
#include <deque>

namespace InkvaneNativePath {
struct NativeStopDecision;
}

namespace FirmwareReplay::Internal {

class Sink;

// The final firmware's motion queue as its native contour planner fills it:
// step commands wait in 511 entries, and only an entry pushed out by a new
// command (or the drain at the contour's end) becomes replay output. So the
// head runs up to 511 commands behind the planner, and the planner's pacing
// answers (room, buffered time, what it must keep) come from this queue.
// One queue per contour; it belongs to one thread.
class NativeQueue
{
public:
    static constexpr int kCapacity = 511;

    // Before the first entry leaves, the last position is the start, the
    // head's position after the travel to the contour.
    NativeQueue(Sink &sink, double maxPower, double minPower, double startX, double startY);

    // The streamer's step sink (the user pointer is the queue). Positions
    // are held in single-precision steps, negatives clamped to 0; a command
    // of 0 µs counts 1 µs; the power is the speed ratio, within [0.01, 1],
    // of the maximum power, whole percent, at least the whole minimum.
    // False once the sink is cancelled.
    static bool onStepCommand(const InkvaneNativePath::NativeStepCommand &command, void *queue);

    // Free entries, 0 when full.
    std::uint64_t queueRoom() const;
    // Motion still buffered, s.
    double queuedTime() const;
    bool cancelled() const;
    // A stopped stream ends the contour.
    static InkvaneNativePath::NativeStopDecision stopDecision();
    // The oldest queued entry's source index; with none queued the last
    // command's (max u64, no limit, before any).
    std::uint64_t retainFrom() const;

    // Every queued entry leaves, oldest first.
    void drain();

    int size() const { return int(m_entries.size()); }
    std::uint64_t queuedTicks() const { return m_queuedTicks; }     // 0.1 µs
    std::uint64_t consumedTicks() const { return m_consumedTicks; } // 0.1 µs
    // Where the last entry that left the queue ends, or the start.
    double lastX() const { return m_lastX; }
    double lastY() const { return m_lastY; }

private:
    struct Entry
    {
        double x;
        double y;
        std::uint64_t duration; // 0.1 µs ticks
        std::uint64_t sourceIndex;
        std::uint8_t power; // whole percent
    };
    static_assert(sizeof(Entry) == 40, "the firmware's queue entry");

    bool push(const InkvaneNativePath::NativeStepCommand &command);
    void emitOldest();

    Sink &m_sink;
    double m_maxPower;
    double m_minPower;
    std::deque<Entry> m_entries;
    std::uint64_t m_queuedTicks = 0;
    std::uint64_t m_consumedTicks = 0;
    std::int64_t m_lastSourceIndex = -1;
    double m_lastX;
    double m_lastY;
    float m_power = 0.0f;
    bool m_laserOn = false;
};

} // namespace FirmwareReplay::Internal
