#pragma once

namespace trajectoryPlanner {

// A blend between two corner middles: duration `T` (−1: infeasible), the
// ratios at which each axis switches its jerk, and the jerks before and
// after the switch.
struct OverlappingParams
{
    double T = 0.0;
    double kx = 0.0;
    double ky = 0.0;
    double Jx1 = 0.0;
    double Jy1 = 0.0;
    double Jx2 = 0.0;
    double Jy2 = 0.0;
};

} // namespace trajectoryPlanner
