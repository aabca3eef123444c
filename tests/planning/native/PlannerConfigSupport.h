/*
 * Supplies tests with a complete planner configuration in which only the speed settings follow the
 * requested feed; the other values are fixed, and both ends are at rest.
 */
#pragma once

#include "planning/native/planner/NativePlannerConfig.h"

#include <algorithm>
#include <cmath>

namespace PlannerConfigTest {

namespace plan = FiberInkvane::NativePlanning;

// The configuration the path timing estimate plans with at a given feed.
inline plan::NativePathPlannerConfig defaultConfig(double requestedFeed = 100.0)
{
    // NaN is tested first because std::max(NaN, 0.1) returns its first argument, the NaN. Zero and
    // negative feeds rise to 0.1, while 100 stays 100.
    const double feed = std::isnan(requestedFeed) ? 0.1 : std::max(requestedFeed, 0.1);
    plan::NativePathPlannerConfig c;
    c.feed = feed;
    c.samplingPeriod = 0.001;
    // The feed caps each axis as well as the path speed.
    c.xLimits = {feed, 5000.0, 50000.0};
    c.yLimits = {feed, 5000.0, 50000.0};
    c.startVelocity = 0.0;
    c.startAcceleration = 0.0;
    c.endVelocity = 0.0;
    c.endAcceleration = 0.0;
    c.boundaryMode = plan::NativeBoundaryMode::Explicit;
    c.maxScalarAcceleration = 5000.0;
    c.maxScalarJerk = 50000.0;
    c.maxGridSpacing = 2.0;
    c.minGridSpacing = 0.002;
    c.chordTolerance = 0.01;
    c.angleTolerance = 0.08;
    c.maxGridPoints = 120000;
    c.maxOutputSamples = 1200000;
    c.maxSubdivisionDepth = 24;
    c.maxCorrectionRounds = 12;
    c.verificationOversampling = 2;
    c.timeLawEvaluationBudget = 512;
    c.correctionSpeedFactor = 0.82;
    c.correctionSpacingFactor = 0.5;
    c.relativeTolerance = 2e-8;
    c.absoluteTolerance = 1e-7;
    c.cancelRequested = {};
    return c;
}

} // namespace PlannerConfigTest
