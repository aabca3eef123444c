#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The outcome of a planning run: category, code, fixed message, the
// diagnostics of the place that failed, and on success the samples.
namespace FiberInkvane::NativePlanning {

enum class NativePlanCategory : std::int32_t {
    Ok = 0,
    InvalidConfiguration = 1,
    InvalidGeometry = 2,
    InfeasibleBoundary = 3,
    GridLimit = 4,
    ProfileFailure = 5,
    SamplingFailure = 6,
    NotConverged = 7,
    OutputLimit = 8,
    Cancelled = 9,
};

struct NativePlannerSample
{
    double time = 0.0;
    double arcLength = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
    double x = 0.0;
    double y = 0.0;
    double velocityX = 0.0;
    double velocityY = 0.0;
    double accelerationX = 0.0;
    double accelerationY = 0.0;
    double jerkX = 0.0;
    double jerkY = 0.0;
    std::uint64_t segmentIndex = 0;
};

struct NativePlanCounters
{
    std::int32_t correctionRounds = 0;
    std::int64_t gridPoints = 0;
    double plannedDuration = 0.0;
    double outputDuration = 0.0;
    double maxSpeed = 0.0;
    double maxAcceleration = 0.0;
    double maxJerk = 0.0;
    double maxVelocityX = 0.0;
    double maxVelocityY = 0.0;
    double maxAccelerationX = 0.0;
    double maxAccelerationY = 0.0;
    double maxJerkX = 0.0;
    double maxJerkY = 0.0;

    // Totals of plans run one after another: counts and durations add up,
    // maxima take the larger.
    void merge(const NativePlanCounters &other);
};

struct NativePlanStatus
{
    NativePlanCategory category = NativePlanCategory::Ok;
    std::int32_t code = 0;
    std::string message;
    std::int32_t attempt = 0;
    double time = 0.0;
    double arcLength = 0.0;
    double intervalStart = 0.0;
    double intervalEnd = 0.0;
    double measured = 0.0;
    double limit = 0.0;
    NativePlanCounters counters;
    std::vector<NativePlannerSample> samples;
};

// A stage's failure, or a finding of the time law or of verification (whose
// category is then unused): the status fields up to limit.
struct NativePlanFailure
{
    NativePlanCategory category = NativePlanCategory::Ok;
    std::int32_t code = 0;
    std::string message;
    std::int32_t attempt = 0;
    double time = 0.0;
    double arcLength = 0.0;
    double intervalStart = 0.0;
    double intervalEnd = 0.0;
    double measured = 0.0;
    double limit = 0.0;
};

NativePlanFailure makePlanFailure(NativePlanCategory category, std::int32_t code, const char *message);
NativePlanFailure cancelledFailure();
// The status that carries the failure's fields, without counters or samples.
NativePlanStatus statusFromFailure(const NativePlanFailure &failure);

struct NativeSampleStateGap
{
    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
};

// How far b is from continuing a, in position, velocity and acceleration.
NativeSampleStateGap sampleStateGap(const NativePlannerSample &a, const NativePlannerSample &b);

namespace NativePlanMessages {
inline constexpr const char *kSuccess = "Native path plan verified successfully";
inline constexpr const char *kCancelled = "Native path planning was cancelled";
} // namespace NativePlanMessages

} // namespace FiberInkvane::NativePlanning
