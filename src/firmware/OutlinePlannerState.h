#pragma once

#include "firmware/CornerCurve.h"
#include "firmware/FirmwareFilter.h"

// What the planners read and write.
namespace FirmwareReplay::Internal {
struct OutlineBlock;
struct Head;
class Sink;
struct Segment;
} // namespace FirmwareReplay::Internal

// What an outline planner carries from period to period while it cuts one
// block. The legacy planner uses every field; the combined planner has no
// step counters and no power latch.
namespace FirmwareMotion {

struct PlannerState
{
    const FirmwareReplay::Internal::OutlineBlock *block = nullptr;
    FirmwareReplay::Internal::Head *head = nullptr;
    FirmwareReplay::Internal::Sink *sink = nullptr;
    // Per axis, two moving averages in series smooth the commanded velocity.
    MAFilter x1, x2, y1, y2;
    double x = 0.0; // the filtered head position, mm
    double y = 0.0;
    double commandedX = 0.0; // the last commanded point
    double commandedY = 0.0;
    PathWindow window;
    double t1 = 0.0; // the filters' durations, s
    double t2 = 0.0;
    long stepX = 0; // the position in steps at the last step change
    long stepY = 0;
    float power = 0.0f;
    unsigned char laserOn = 0;

    // Filters of `seconds` / period samples, rounded, at least 1 and at most
    // the filters' capacity: x1 and y1 from t1, x2 and y2 from t2, emptied.
    void resetFilters();
    // One period towards `target`: its velocity through the filters, the
    // filtered velocity integrated into the position.
    void command(const Vec3 &target);
    // One period with zero commanded velocity, the commanded point kept.
    void drain();
    // |filtered velocity|, mm/s.
    double filteredSpeed() const;
    // The cut segment of the period just run.
    FirmwareReplay::Internal::Segment cutSegment(float segmentPower) const;
};

// The firmware's filter length for a duration: the integer part of
// f32(seconds) / period + 0.5 as an unsigned 16-bit number, 0 taken as 1.
int filterSamples(double seconds);

} // namespace FirmwareMotion
