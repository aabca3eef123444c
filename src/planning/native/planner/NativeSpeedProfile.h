#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanGrid.h"
#include "planning/native/planner/NativePlannerConfig.h"

#include <vector>

// A speed and acceleration for every constraint point, under the ceilings,
// meeting the prescribed speeds and changing along jerk-limited ramps.
namespace FiberInkvane::NativePlanning {

struct NativeRampState
{
    double distance = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
};

struct NativeAccelerationWindow
{
    double lo = 0.0;
    double hi = 0.0;
    bool feasible = true;
};

// The state at time t of the jerk-limited ramp from v0 up to v1.
NativeRampState rampState(double t, double v0, double v1, double amax, double jmax);
// The path the whole ramp from v0 up to v1 needs; 0 unless v1 > v0.
double rampDistance(double v0, double v1, double amax, double jmax);
NativeRampState rampStateAtDistance(double ds, double v0, double v1, double amax, double jmax);
// The largest speed up to vcap a ramp from v0 reaches within ds.
double reachableSpeed(double v0, double ds, double vcap, double amax, double jmax);
// The largest speed a ramp up from vA and one down to vB reach within ds.
double peakSpeed(double vA, double vB, double ds, double vcap, double amax, double jmax);
// Where the ramp's acceleration changes phase, as distances from its start.
std::vector<double> rampBreakpoints(double v0, double v1, double amax, double jmax);

// The scalar accelerations both axes allow at the point moving at speed v.
NativeAccelerationWindow accelerationWindow(const NativeConstraintPoint &point, double v,
                                            const NativePathPlannerConfig &config);
bool windowContains(const NativeAccelerationWindow &window, double a, const NativePathPlannerConfig &config);
// The largest speed up to v at which the point can be passed without
// accelerating; NaN when not even standing still qualifies.
double zeroAccelerationSpeed(const NativeConstraintPoint &point, double v, const NativePathPlannerConfig &config);

NativeStageResult insertRampBreakpoints(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                       const std::vector<double> &anchors, std::vector<double> &grid);
NativeStageResult solveSpeedProfile(std::vector<NativeConstraintPoint> &points, const NativePathPlannerConfig &config);

} // namespace FiberInkvane::NativePlanning
