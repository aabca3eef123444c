#pragma once

#include "firmware/native/NativePathPlannerConfig.h"

#include <cstdint>
#include <functional>

// What a caller of the native contour planner asks for; toPlannerConfig
// expands it into the planner's full configuration. Nothing is validated
// here: the planner refuses what breaks its ranges.
namespace InkvaneNativePath {

struct NativePlannerSettings
{
    double feed = 0.0;
    double samplingPeriod = 0.001;
    double maxVelocityX = 0.0;
    double maxAccelerationX = 0.0;
    double maxJerkX = 0.0;
    double maxVelocityY = 0.0;
    double maxAccelerationY = 0.0;
    double maxJerkY = 0.0;
    double pathAccelerationLimit = 0.0; // 0 for none
    double pathJerkLimit = 0.0;         // 0 for none
    std::uint64_t maxGridPoints = 6000;
    std::uint64_t maxOutputSamples = 6000;
    double maxGridSpacing = 1.0; // also the length unit of a chunk's grid cost
    double minGridSpacing = 1e-4;
    double gridTolerance = 1e-4;
    double contourTolerance = 0.04;
    std::uint32_t contactLimit = 0;
    std::uint32_t maxProfileIterations = 10;
    std::uint32_t refinementPasses = 4;
    double cornerTolerance = 0.0; // 0 stops at every corner
    bool limitCornersBySegmentLength = true;
    double maxCornerVelocityJump = 0.0; // 0: the acceleration limit times the period
    double smoothingTimeSquares = 0.0;  // sum of the squared smoothing window times
    double smoothingErrorBound = 0.0;
    std::function<bool()> cancelRequested;
};

// Both axes get the same velocity, acceleration and jerk, which also become
// the path limits; everything else keeps its default.
NativePlannerSettings defaultPlannerSettings(double feed, double samplingPeriod, double maxVelocity,
                                             double maxAcceleration, double maxJerk);

// Always rest to rest, explicit boundary mode, subdivision depth 24, zone
// factors 0.82 and 0.5, tolerances 2e-8 and 1e-7, whatever the settings
// say; the cancel callback is kept and no sample consumer is set.
FirmwareMirror::NativePlanning::NativePathPlannerConfig toPlannerConfig(const NativePlannerSettings &settings);

} // namespace InkvaneNativePath
