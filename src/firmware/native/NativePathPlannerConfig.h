#pragma once

#include "firmware/native/NativePlannerSample.h"

#include <cstdint>
#include <functional>

// The complete configuration of the native outline planner. Nothing is
// checked here: the planner validates a configuration before it uses it.
namespace FirmwareMirror::NativePlanning {

struct NativePathPlannerConfig
{
    double feed = 0.0;           // the ceiling of every path speed
    double samplingPeriod = 0.0; // output cadence
    double maxVelocityX = 0.0;
    double maxAccelerationX = 0.0;
    double maxJerkX = 0.0;
    double maxVelocityY = 0.0;
    double maxAccelerationY = 0.0;
    double maxJerkY = 0.0;
    double startSpeed = 0.0;
    double startAcceleration = 0.0;
    double endSpeed = 0.0;
    double endAcceleration = 0.0;
    std::uint32_t boundaryMode = 0; // 0 explicit start and end states, 1 periodic (closed paths)
    double scalarAccelerationLimit = 0.0; // 0 for none
    double scalarJerkLimit = 0.0;         // 0 or less: half the smaller axis jerk
    double maxGridSpacing = 1.0;
    double minGridSpacing = 1e-4;
    double chordTolerance = 1e-4;
    double angleTolerance = 0.04; // rad
    std::uint64_t maxGridPoints = 6000;
    std::uint64_t maxOutputSamples = 6000;
    std::uint32_t maxSubdivisionDepth = 24;
    std::uint32_t maxCorrectionPasses = 10;
    std::uint32_t verificationChecksPerPeriod = 4;
    std::uint32_t maxPieceEvaluations = 0; // 0: the fixed candidate search
    double zoneSpeedFactor = 0.82;
    double zoneSpacingFactor = 0.5;
    double relativeTolerance = 2e-8;
    double absoluteTolerance = 1e-7;
    double cornerDeviation = 0.0; // 0 or less stops at every corner
    bool limitCornerByLength = true;
    double cornerVelocityJump = 0.0; // 0: scalar acceleration times the period
    double filterTimeSquared = 0.0;     // with contourErrorTolerance, 0 disables
    double contourErrorTolerance = 0.0; // the contour-error corner cap
    std::function<bool(const NativePlannerSample &)> sampleConsumer; // false stops the plan
    std::function<bool()> cancelled;
};

// A: the smaller axis acceleration, lowered to scalarAccelerationLimit when
// that is set and smaller.
double scalarAcceleration(const NativePathPlannerConfig &config);
// J: scalarJerkLimit when set and below the smaller axis jerk, that minimum
// when it is not below, half of it when scalarJerkLimit is not positive.
double scalarJerk(const NativePathPlannerConfig &config);
// The slack every limit test grants: |limit| * relative + absolute.
double toleranceOf(double limit, const NativePathPlannerConfig &config);
// |value| <= limit + its slack.
bool withinTolerance(double value, double limit, const NativePathPlannerConfig &config);
// False while no callback is set.
bool cancellationRequested(const NativePathPlannerConfig &config);
// A copy whose only change is scalarJerkLimit.
NativePathPlannerConfig withScalarJerkLimit(const NativePathPlannerConfig &config, double jerk);

} // namespace FirmwareMirror::NativePlanning
