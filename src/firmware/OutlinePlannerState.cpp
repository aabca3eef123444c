/*
 * Advances the smoothed head position one planner period per call, by command while there is a
 * target and by drain once there is none. The filter lengths are taken from t1 and t2 only in
 * resetFilters, so a change of either has no effect until that runs.
 */
#include "firmware/OutlinePlannerState.h"

#include "firmware/ReplaySink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace FirmwareMotion {

int filterSamples(double seconds)
{
    const double samples = double(float(seconds)) / kPlannerPeriod + 0.5;
    // The 16-bit cast wraps before resetFilters applies the capacity: 65536 samples become 0,
    // which then counts as 1.
    const auto length = static_cast<std::uint16_t>(static_cast<long long>(samples));
    return length == 0 ? 1 : length;
}

void PlannerState::resetFilters()
{
    const int n1 = std::min(filterSamples(t1), kFilterCapacity);
    const int n2 = std::min(filterSamples(t2), kFilterCapacity);
    x1 = MAFilter(n1);
    y1 = MAFilter(n1);
    x2 = MAFilter(n2);
    y2 = MAFilter(n2);
}

void PlannerState::command(const Vec3 &target)
{
    // Measured from the last commanded point, not from the filtered position, so the filters' lag
    // never feeds back into the velocity.
    const auto vx = float((target.x - commandedX) / kPlannerPeriod);
    const auto vy = float((target.y - commandedY) / kPlannerPeriod);
    commandedX = target.x;
    commandedY = target.y;
    x2.process(x1.process(vx));
    y2.process(y1.process(vy));
    x += x2.output * kPlannerPeriod;
    y += y2.output * kPlannerPeriod;
}

void PlannerState::drain()
{
    // Zeros push out the velocity the filters still hold, which lets the position catch up with
    // the commanded point.
    x2.process(x1.process(0.0f));
    y2.process(y1.process(0.0f));
    x += x2.output * kPlannerPeriod;
    y += y2.output * kPlannerPeriod;
}

double PlannerState::filteredSpeed() const
{
    const double vx = x2.output;
    const double vy = y2.output;
    return std::sqrt(vx * vx + vy * vy);
}

FirmwareReplay::Internal::Segment PlannerState::cutSegment(float segmentPower) const
{
    FirmwareReplay::Internal::Segment segment;
    segment.x = x;
    segment.y = y;
    segment.duration = float(kPlannerPeriod);
    segment.power = segmentPower;
    segment.refX = float(commandedX);
    segment.refY = float(commandedY);
    segment.kind = FirmwareReplay::Internal::Segment::Cut;
    return segment;
}

} // namespace FirmwareMotion
