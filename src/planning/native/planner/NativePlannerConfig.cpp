/*
 * Derives scalar bounds from the axis limits, and answers tolerance and cancellation queries
 * without changing the configuration.
 */
#include "planning/native/planner/NativePlannerConfig.h"

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativePlanning {

double scalarAccelerationBound(const NativePathPlannerConfig &config)
{
    const double axisMinimum = std::min(config.xLimits.acceleration, config.yLimits.acceleration);
    if (config.maxScalarAcceleration > 0.0 && config.maxScalarAcceleration < axisMinimum)
        return config.maxScalarAcceleration;
    return axisMinimum;
}

double scalarJerkBound(const NativePathPlannerConfig &config)
{
    // Axis jerks of 40 and 60 give 20 when no bound is set; a set bound of 50 is cut to 40.
    const double axisMinimum = std::min(config.xLimits.jerk, config.yLimits.jerk);
    if (config.maxScalarJerk <= 0.0)
        return axisMinimum / 2.0;
    if (config.maxScalarJerk < axisMinimum)
        return config.maxScalarJerk;
    return axisMinimum;
}

bool passesLimit(double value, double limit, const NativePathPlannerConfig &config)
{
    // A limit of 0 still admits values up to absoluteTolerance.
    return std::abs(value) <= limit + std::abs(limit) * config.relativeTolerance + config.absoluteTolerance;
}

bool isCancelRequested(const NativePathPlannerConfig &config)
{
    // Calling an empty std::function would throw, so it is tested first.
    return config.cancelRequested && config.cancelRequested();
}

} // namespace FiberInkvane::NativePlanning
