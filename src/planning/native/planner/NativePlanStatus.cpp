/*
 * Fills, copies and compares the plain result records of a planning run. A failure starts with
 * category, code and message from makePlanFailure, may get its diagnostics from the caller, and
 * becomes a status through statusFromFailure. Counters and sample gaps are computed on their own
 * and share no state with it.
 */
#include "planning/native/planner/NativePlanStatus.h"

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativePlanning {

// Fresh counters are a neutral starting total, because their sums and maxima all begin at 0.
void NativePlanCounters::merge(const NativePlanCounters &other)
{
    correctionRounds += other.correctionRounds;
    gridPoints += other.gridPoints;
    plannedDuration += other.plannedDuration;
    outputDuration += other.outputDuration;
    maxSpeed = std::max(maxSpeed, other.maxSpeed);
    maxAcceleration = std::max(maxAcceleration, other.maxAcceleration);
    maxJerk = std::max(maxJerk, other.maxJerk);
    maxVelocityX = std::max(maxVelocityX, other.maxVelocityX);
    maxVelocityY = std::max(maxVelocityY, other.maxVelocityY);
    maxAccelerationX = std::max(maxAccelerationX, other.maxAccelerationX);
    maxAccelerationY = std::max(maxAccelerationY, other.maxAccelerationY);
    maxJerkX = std::max(maxJerkX, other.maxJerkX);
    maxJerkY = std::max(maxJerkY, other.maxJerkY);
}

NativePlanFailure makePlanFailure(NativePlanCategory category, std::int32_t code, const char *message)
{
    // Attempt, time, arc length and the measured values stay 0 until the caller sets them; message
    // must point to a terminated string.
    NativePlanFailure failure;
    failure.category = category;
    failure.code = code;
    failure.message = message;
    return failure;
}

NativePlanFailure cancelledFailure()
{
    return makePlanFailure(NativePlanCategory::Cancelled, 31, NativePlanMessages::kCancelled);
}

NativePlanStatus statusFromFailure(const NativePlanFailure &failure)
{
    // The fields are copied one by one, so a diagnostic field added to both structs must also be
    // added here.
    NativePlanStatus status;
    status.category = failure.category;
    status.code = failure.code;
    status.message = failure.message;
    status.attempt = failure.attempt;
    status.time = failure.time;
    status.arcLength = failure.arcLength;
    status.intervalStart = failure.intervalStart;
    status.intervalEnd = failure.intervalEnd;
    status.measured = failure.measured;
    status.limit = failure.limit;
    return status;
}

NativeSampleStateGap sampleStateGap(const NativePlannerSample &a, const NativePlannerSample &b)
{
    NativeSampleStateGap gap;
    gap.position = std::hypot(a.x - b.x, a.y - b.y);
    // The scalar and vector gaps catch different breaks: at speed 5 on both sides of a reversal
    // the speeds differ by 0, but the velocity vectors differ by 10.
    gap.velocity = std::max(std::abs(a.speed - b.speed), std::hypot(a.velocityX - b.velocityX, a.velocityY - b.velocityY));
    gap.acceleration = std::max(std::abs(a.acceleration - b.acceleration),
                                std::hypot(a.accelerationX - b.accelerationX, a.accelerationY - b.accelerationY));
    return gap;
}

} // namespace FiberInkvane::NativePlanning
