/*
 * Turns one planner configuration into the scalar acceleration and jerk bounds, the limit test
 * with its slack and the cancellation poll that output sampling and plan verification rely on.
 */
#include "firmware/native/NativePathPlannerConfig.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMirror::NativePlanning {

double scalarAcceleration(const NativePathPlannerConfig &config)
{
    const double axes = std::min(config.maxAccelerationX, config.maxAccelerationY);
    const double limit = config.scalarAccelerationLimit;
    // A NaN limit fails both comparisons and falls back to the axis minimum, as zero does.
    return limit > 0.0 && limit < axes ? limit : axes;
}

double scalarJerk(const NativePathPlannerConfig &config)
{
    const double axes = std::min(config.maxJerkX, config.maxJerkY);
    const double limit = config.scalarJerkLimit;
    if (limit > 0.0 && limit < axes)
        return limit;
    if (limit >= axes)
        return axes;
    // Axis jerks of 80000 and 50000 give 25000 here, while a limit of 60000 has already returned
    // 50000 above.
    return 0.5 * axes;
}

double toleranceOf(double limit, const NativePathPlannerConfig &config)
{
    return std::fabs(limit) * config.relativeTolerance + config.absoluteTolerance;
}

bool withinTolerance(double value, double limit, const NativePathPlannerConfig &config)
{
    // A NaN value compares false and so counts as over the limit.
    return std::fabs(value) <= limit + toleranceOf(limit, config);
}

bool cancellationRequested(const NativePathPlannerConfig &config)
{
    return config.cancelled && config.cancelled();
}

NativePathPlannerConfig withScalarJerkLimit(const NativePathPlannerConfig &config, double jerk)
{
    NativePathPlannerConfig copy = config;
    copy.scalarJerkLimit = jerk;
    return copy;
}

} // namespace FirmwareMirror::NativePlanning
