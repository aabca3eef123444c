/*
 * Builds planner settings from one set of limits shared by both axes, and translates settings into
 * the configuration the planner reads. Values are passed on unchecked, and several configuration
 * fields get constants here that the settings cannot alter.
 */
#include "firmware/native/NativePlannerSettings.h"

namespace InkvaneNativePath {

NativePlannerSettings defaultPlannerSettings(double feed, double samplingPeriod, double maxVelocity,
                                             double maxAcceleration, double maxJerk)
{
    NativePlannerSettings settings;
    settings.feed = feed;
    settings.samplingPeriod = samplingPeriod;
    settings.maxVelocityX = maxVelocity;
    settings.maxAccelerationX = maxAcceleration;
    settings.maxJerkX = maxJerk;
    settings.maxVelocityY = maxVelocity;
    settings.maxAccelerationY = maxAcceleration;
    settings.maxJerkY = maxJerk;
    settings.pathAccelerationLimit = maxAcceleration;
    // Setting this limit matters: scalarJerk halves the axis jerk when the limit is 0, but returns
    // it in full when both are equal. A maxJerk of 50000 therefore stays 50000 and does not become
    // 25000.
    settings.pathJerkLimit = maxJerk;
    return settings;
}

FirmwareMirror::NativePlanning::NativePathPlannerConfig toPlannerConfig(const NativePlannerSettings &settings)
{
    FirmwareMirror::NativePlanning::NativePathPlannerConfig config;
    config.feed = settings.feed;
    config.samplingPeriod = settings.samplingPeriod;
    config.maxVelocityX = settings.maxVelocityX;
    config.maxAccelerationX = settings.maxAccelerationX;
    config.maxJerkX = settings.maxJerkX;
    config.maxVelocityY = settings.maxVelocityY;
    config.maxAccelerationY = settings.maxAccelerationY;
    config.maxJerkY = settings.maxJerkY;
    // With explicit boundaries and zero end states, every plan configured here starts and ends at
    // rest.
    config.startSpeed = 0.0;
    config.startAcceleration = 0.0;
    config.endSpeed = 0.0;
    config.endAcceleration = 0.0;
    config.boundaryMode = 0;
    config.scalarAccelerationLimit = settings.pathAccelerationLimit;
    config.scalarJerkLimit = settings.pathJerkLimit;
    config.maxGridSpacing = settings.maxGridSpacing;
    config.minGridSpacing = settings.minGridSpacing;
    config.chordTolerance = settings.gridTolerance;
    // Names differ between the two structures from here on; this value is used as an angle in
    // radians.
    config.angleTolerance = settings.contourTolerance;
    config.maxGridPoints = settings.maxGridPoints;
    config.maxOutputSamples = settings.maxOutputSamples;
    config.maxSubdivisionDepth = 24;
    config.maxCorrectionPasses = settings.maxProfileIterations;
    // Sets how densely verifyPlan samples each output period; short pieces still get its minimum
    // number of checks.
    config.verificationChecksPerPeriod = settings.refinementPasses;
    config.maxPieceEvaluations = settings.contactLimit;
    config.zoneSpeedFactor = 0.82;
    config.zoneSpacingFactor = 0.5;
    config.relativeTolerance = 2e-8;
    config.absoluteTolerance = 1e-7;
    config.cornerDeviation = settings.cornerTolerance;
    config.limitCornerByLength = settings.limitCornersBySegmentLength;
    config.cornerVelocityJump = settings.maxCornerVelocityJump;
    config.filterTimeSquared = settings.smoothingTimeSquares;
    config.contourErrorTolerance = settings.smoothingErrorBound;
    // Without a consumer, sampleOutput stores the samples in the status; a caller that wants them
    // streamed sets one on the returned configuration.
    config.sampleConsumer = nullptr;
    config.cancelled = settings.cancelRequested;
    return config;
}

} // namespace InkvaneNativePath
