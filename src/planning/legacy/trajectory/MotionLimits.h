/*
 * Bundles three limits, zero until set, for passing around together.
 */
#pragma once

namespace trajectoryPlanner {

struct MotionLimits
{
    double Vmax = 0.0;
    double Amax = 0.0;
    double Jmax = 0.0;
};

} // namespace trajectoryPlanner
