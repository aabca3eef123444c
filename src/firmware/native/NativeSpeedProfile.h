#pragma once

#include "firmware/native/NativeArcLengthGrid.h"

#include <optional>
#include <vector>

// The speed and acceleration of every constraint point: contacts (points
// with a fixed speed) joined by the fastest jerk-limited ramps, one more
// contact for each point that still breaks its ceiling or its axis limits,
// until none does.
namespace FirmwareMirror::NativePlanning {

// The scalar accelerations a point admits at speed v; lo and hi are the
// bounds found so far when it admits none.
struct AccelerationInterval
{
    double lo = 0.0;
    double hi = 0.0;
    bool feasible = false;
};

// Within [-A, A], the X and Y accelerations and (for every scalar jerk up
// to J) jerks at speed v stay within the axis limits.
AccelerationInterval accelerationInterval(const ConstraintPoint &point, double v,
                                          const NativePathPlannerConfig &config);
// a lies in the interval, both ends widened by the tolerance.
bool intervalContains(const AccelerationInterval &interval, double a, const NativePathPlannerConfig &config);
// The fastest speed up to vMax at which the point admits zero acceleration;
// NaN when even standing still does not.
double zeroAccelerationSpeed(const ConstraintPoint &point, double vMax, const NativePathPlannerConfig &config);

// Writes profileSpeed and profileAcceleration of every point, and the
// prescribed speeds of the first, the last and every anchor point. In
// periodic mode the first and last ceilings become the smaller of the two;
// a start speed above the first ceiling raises it.
std::optional<PlanningError> buildSpeedProfile(const NativePathPlannerConfig &config,
                                               std::vector<ConstraintPoint> &points);

} // namespace FirmwareMirror::NativePlanning
