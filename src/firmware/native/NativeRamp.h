#pragma once

#include <vector>

// Symmetric jerk-limited speed ramps (S-curves), the only way the native
// planner changes speed: the acceleration rises at jerk J, may hold at most
// A, and falls back to 0. Pure functions; A and J must be positive, speeds
// are not negative. A decelerating ramp is the same ramp walked backwards
// from its slower end.
namespace FirmwareMirror::NativePlanning {

struct RampState
{
    double distance = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
};

// The state t seconds into the ramp from v0 up to v1; t is clamped to the
// ramp (negative and NaN count as 0). A ramp that does not rise by more
// than 1e-12 is (0, v1, 0) at every t.
RampState rampStateAtTime(double t, double v0, double v1, double A, double J);
// The whole ramp's length, 0 when v1 - v0 <= 1e-12.
double rampDistance(double v0, double v1, double A, double J);
// 0 when v1 <= v0 + 1e-12, else rampDistance.
double rampDistanceOrZero(double v0, double v1, double A, double J);
// The state after distance d (time found by bisection): (d, v1, 0) from the
// ramp's length on, (0, v0, 0) for d <= 0.
RampState rampStateAtDistance(double d, double v0, double v1, double A, double J);
// The fastest speed, at most vTarget, that a ramp from vFrom reaches within
// d; min(vFrom, vTarget) when the target is not higher or d <= 1e-12.
double reachableSpeed(double vFrom, double d, double vTarget, double A, double J);
// The highest speed, at most max(feed, v0, v1), from which a ramp up from v0
// and one down to v1 fit into d together.
double peakSpeed(double v0, double v1, double d, double feed, double A, double J);
// The distances at which the ramp from v0 to v1 changes phase, ascending,
// duplicates within 1e-12 dropped: three, two without a constant-acceleration
// phase, none for a ramp that does not rise.
std::vector<double> rampBreakpoints(double v0, double v1, double A, double J);

} // namespace FirmwareMirror::NativePlanning
