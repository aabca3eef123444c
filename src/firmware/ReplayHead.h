#pragma once

#include <QtGlobal>

namespace FirmwareReplay {
struct Machine;
}

namespace FirmwareReplay::Internal {

class Sink;

// The simulated machine head that the replay and every planner copy move.
// It stands on the motor step grid, checks travel targets against the bed
// and plans travel with the firmware's travel planner. A value: the replay
// gives each parallel work item a copy of its own.
struct Head
{
    double x = 0.0; // mm, always on the step grid
    double y = 0.0;
    double originX = 0.0; // where the job's origin lies on the machine, mm
    double originY = 0.0;
    double bedWidth = 0.0; // the bed check runs only when both are above 0
    double bedHeight = 0.0;
    qint32 outOfBedCount = 0; // travel targets outside the bed so far
    double firstOutX = 0.0;   // the first of them, as requested
    double firstOutY = 0.0;
    bool stopped = false; // the machine would stop the job here
    bool coarse = false;  // travel as one segment (the job preview)

    Head() = default;
    // At (0, 0) with the machine's origin and bed.
    explicit Head(const Machine &machine, bool coarse = false);

    // The one way to plan a travel move. A target on the head's own step
    // numbers is no move: nothing is pushed or counted. Otherwise a target
    // outside the bed (more than 0.01 mm before its near edges, or past its
    // far edges) is counted and still travelled to. The move runs at
    // min(machine travel speed, speed), a requested speed not above 0
    // counting as 1 mm/s, with the machine's travel acceleration and jerk;
    // `combined` picks the final firmware's copy of the travel planner. The
    // head ends on the target rounded to the step grid, and only the move's
    // first segment carries `first`.
    void moveTo(double targetX, double targetY, double speed, const Machine &limits, bool combined,
                Sink &sink);
    // For seconds above 0, one standstill at the current position.
    void dwell(double seconds, Sink &sink);
};

// What the travel planner's piece callback writes with.
struct SegmentContext
{
    Sink *sink = nullptr;
    quint8 kind = 0;
    quint8 first = 1; // cleared once the first piece is out
};

// The piece callback handed to the travel planners: pushes an unpowered
// segment of the context's kind ending at (x, y), its own reference point.
void emitSegment(void *context, double x, double y, double seconds);

} // namespace FirmwareReplay::Internal
