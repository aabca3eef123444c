#pragma once

#include <cstdint>
#include <functional>

// What a planning run is asked to respect, and the bounds every stage
// derives from it the same way.
namespace FiberInkvane::NativePlanning {

struct NativeAxisLimits
{
    double velocity = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
};

enum class NativeBoundaryMode : std::uint32_t {
    Explicit = 0, // start and end states as configured
    Periodic = 1, // a closed path whose end state equals its start state
};

struct NativePathPlannerConfig
{
    double feed = 0.0;
    double samplingPeriod = 0.001;
    NativeAxisLimits xLimits;
    NativeAxisLimits yLimits;
    double startVelocity = 0.0;
    double startAcceleration = 0.0;
    double endVelocity = 0.0;
    double endAcceleration = 0.0;
    NativeBoundaryMode boundaryMode = NativeBoundaryMode::Explicit;
    double maxScalarAcceleration = 0.0; // 0: from the axis limits
    double maxScalarJerk = 0.0; // 0: half of the smaller axis jerk
    double maxGridSpacing = 2.0;
    double minGridSpacing = 0.002;
    double chordTolerance = 0.01;
    double angleTolerance = 0.08;
    std::uint64_t maxGridPoints = 120000;
    std::uint64_t maxOutputSamples = 1200000;
    std::uint32_t maxSubdivisionDepth = 24;
    std::uint32_t maxCorrectionRounds = 12;
    std::uint32_t verificationOversampling = 2;
    std::uint32_t timeLawEvaluationBudget = 512; // 0: the fixed full search
    double correctionSpeedFactor = 0.82;
    double correctionSpacingFactor = 0.5;
    double relativeTolerance = 2e-8;
    double absoluteTolerance = 1e-7;
    std::function<bool()> cancelRequested;
};

// The scalar acceleration bound A.
double scalarAccelerationBound(const NativePathPlannerConfig &config);
// The scalar jerk bound J: an unset bound takes only half the axis minimum.
double scalarJerkBound(const NativePathPlannerConfig &config);
// |value| <= limit + |limit| rel + abs with the configuration's tolerances.
bool passesLimit(double value, double limit, const NativePathPlannerConfig &config);
inline bool exceedsLimit(double value, double limit, const NativePathPlannerConfig &config)
{
    return !passesLimit(value, limit, config);
}
// True when the callback is set and asks to stop.
bool isCancelRequested(const NativePathPlannerConfig &config);

} // namespace FiberInkvane::NativePlanning
