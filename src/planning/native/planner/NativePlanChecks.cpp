/*
 * Decides whether a path and a configuration can be planned at all, by a chain of tests whose
 * first failure is returned with its own category, code and message. The order matters: values are
 * tested for being finite before they are compared with zero, and the boundary mode is validated
 * before periodic motion is examined. Nothing is modified, and an empty result means that planning
 * may go on.
 */
#include "planning/native/planner/NativePlanChecks.h"

#include <cmath>
#include <initializer_list>

namespace FiberInkvane::NativePlanning {

static bool planChecksAllFinite(std::initializer_list<double> values)
{
    for (const double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Zero is refused for axis limits, whereas the optional scalar limits accept it.
static bool planChecksAxisValid(const NativeAxisLimits &limits)
{
    for (const double value : {limits.velocity, limits.acceleration, limits.jerk}) {
        if (!std::isfinite(value) || value <= 0.0)
            return false;
    }
    return true;
}

static bool planChecksOptionsValid(const NativePathPlannerConfig &c)
{
    if (!planChecksAllFinite({c.maxGridSpacing, c.minGridSpacing, c.chordTolerance, c.angleTolerance,
                              c.correctionSpeedFactor, c.correctionSpacingFactor, c.relativeTolerance,
                              c.absoluteTolerance}))
        return false;
    // Both ends are excluded: a factor of 1 would make a correction zone change nothing, and a
    // factor of 0 would bring the motion to a halt inside it.
    const auto insideUnit = [](double f) { return f > 0.0 && f < 1.0; };
    // Three grid points are the least a path can have, since the grid halves each segment: one
    // segment gives its start, middle and end. Equal spacing limits are accepted.
    return c.maxGridSpacing > 0.0 && c.minGridSpacing > 0.0 && c.maxGridSpacing >= c.minGridSpacing
        && c.chordTolerance > 0.0 && c.angleTolerance > 0.0 && c.maxGridPoints >= 3 && c.maxOutputSamples >= 2
        && c.maxSubdivisionDepth != 0 && c.maxCorrectionRounds != 0 && c.verificationOversampling != 0
        && insideUnit(c.correctionSpeedFactor) && insideUnit(c.correctionSpacingFactor)
        && c.relativeTolerance >= 0.0 && c.absoluteTolerance >= 0.0;
}

std::optional<NativePlanFailure> checkPlannerInput(const NativeGeometry::NativePath &path,
                                                   const NativePathPlannerConfig &config)
{
    using C = NativePlanCategory;
    // Comes before the other tests, so a cancelled request is reported as cancelled even when its
    // input is invalid too.
    if (isCancelRequested(config))
        return cancelledFailure();
    if (path.segments.empty())
        return makePlanFailure(C::InvalidGeometry, 1, "Native path is empty");
    // NaN compares false with everything, so it would pass the sign tests that follow, such as
    // feed <= 0.0.
    if (!planChecksAllFinite({config.feed, config.samplingPeriod, config.startVelocity, config.startAcceleration,
                              config.endVelocity, config.endAcceleration, config.maxScalarAcceleration,
                              config.maxScalarJerk}))
        return makePlanFailure(C::InvalidConfiguration, 2, "Planner configuration contains a non-finite value");
    if (config.feed <= 0.0)
        return makePlanFailure(C::InvalidConfiguration, 3, "Requested feed must be positive");
    if (config.samplingPeriod <= 0.0)
        return makePlanFailure(C::InvalidConfiguration, 4, "Sampling period must be positive");
    if (!planChecksAxisValid(config.xLimits) || !planChecksAxisValid(config.yLimits))
        return makePlanFailure(C::InvalidConfiguration, 5,
                               "Every X/Y velocity, acceleration and jerk limit must be positive");
    if (config.startVelocity < 0.0 || config.endVelocity < 0.0 || config.maxScalarAcceleration < 0.0
        || config.maxScalarJerk < 0.0)
        return makePlanFailure(C::InvalidConfiguration, 6,
                               "Scalar velocities and optional scalar limits cannot be negative");
    if (!planChecksOptionsValid(config))
        return makePlanFailure(C::InvalidConfiguration, 6, "Native planner options are outside their valid ranges");
    // In the unsigned cast a negative value turns into a large one, so a single comparison covers
    // both directions.
    if (static_cast<std::uint32_t>(config.boundaryMode) > 1)
        return makePlanFailure(C::InvalidConfiguration, 6, "Closed-path boundary mode is invalid");
    if (config.boundaryMode == NativeBoundaryMode::Periodic) {
        if (!path.isClosed())
            return makePlanFailure(C::InvalidConfiguration, 7, "Periodic boundary mode requires a closed native path");
        // The comparison is exact, without tolerance, because the end state of one lap is the
        // start state of the next.
        if (config.startVelocity != config.endVelocity || config.startAcceleration != config.endAcceleration)
            return makePlanFailure(C::InfeasibleBoundary, 8, "Periodic start/end scalar states must be exactly equal");
    }
    // The finite test is needed because a NaN length would pass the comparison. The threshold of
    // 1e-12 is also the width at which the grid treats an interval as empty.
    if (!std::isfinite(path.totalLength) || path.totalLength <= 1e-12)
        return makePlanFailure(C::InvalidGeometry, 9, "Native path has zero usable length");
    return std::nullopt;
}

} // namespace FiberInkvane::NativePlanning
