/*
 * Computes S-curve speed ramps, in closed form from time and by bisection from distance.
 * rampPhaseTimes splits a ramp into jerk up, constant acceleration and jerk down, and
 * rampStateInPhases integrates those phases; the public functions build on this pair. A rise is
 * tested for first, because the phase times divide by a peak acceleration that is 0 without one.
 * Nothing is stored between calls.
 */
#include "firmware/native/NativeRamp.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMirror::NativePlanning {

namespace {

struct RampPhaseTimes
{
    double jerkTime = 0.0;     // tj
    double constantTime = 0.0; // tc
    double peakAcceleration = 0.0;

    double total() const { return 2.0 * jerkTime + constantTime; }
};

// The jerk time is capped where the acceleration reaches A; a smaller rise is used up before that
// and has no constant phase. With A = J = 1 a rise of 4 gives min(2, 1) = 1 and a constant time of
// 4 / 1 - 1 = 3, total 5. v1 must exceed v0.
RampPhaseTimes rampPhaseTimes(double v0, double v1, double A, double J)
{
    const double rise = v1 - v0;
    RampPhaseTimes p;
    p.jerkTime = std::min(std::sqrt(rise / J), A / J);
    p.peakAcceleration = J * p.jerkTime;
    p.constantTime = std::max(rise / p.peakAcceleration - p.jerkTime, 0.0);
    return p;
}

bool rampRises(double v0, double v1) { return v1 - v0 > 1e-12; }

// t already clamped to [0, total].
RampState rampStateInPhases(double t, double v0, const RampPhaseTimes &p, double J)
{
    const double tj = p.jerkTime;
    const double tc = p.constantTime;
    const double ap = p.peakAcceleration;
    if (t <= tj)
        return {v0 * t + J * t * t * t / 6.0, v0 + J * t * t / 2.0, J * t};
    const double d1 = v0 * tj + J * tj * tj * tj / 6.0;
    const double v1 = v0 + J * tj * tj / 2.0;
    if (t <= tj + tc) {
        const double u = t - tj;
        return {d1 + v1 * u + ap * u * u / 2.0, v1 + ap * u, ap};
    }
    const double u = t - tj - tc;
    const double v2 = v1 + ap * tc;
    return {d1 + v1 * tc + ap * tc * tc / 2.0 + v2 * u + ap * u * u / 2.0 - J * u * u * u / 6.0,
            v2 + ap * u - J * u * u / 2.0, ap - J * u};
}

// Distance of a ramp that is known to rise, or of none.
double rampLengthFrom(double v0, double v, double A, double J)
{
    return std::fabs(v - v0) <= 1e-12 ? 0.0 : rampDistance(v0, v, A, J);
}

} // namespace

RampState rampStateAtTime(double t, double v0, double v1, double A, double J)
{
    if (!rampRises(v0, v1))
        return {0.0, v1, 0.0};
    const RampPhaseTimes p = rampPhaseTimes(v0, v1, A, J);
    const double clamped = t > 0.0 ? std::min(t, p.total()) : 0.0;
    return rampStateInPhases(clamped, v0, p, J);
}

double rampDistance(double v0, double v1, double A, double J)
{
    if (!rampRises(v0, v1))
        return 0.0;
    const RampPhaseTimes p = rampPhaseTimes(v0, v1, A, J);
    return rampStateInPhases(p.total(), v0, p, J).distance;
}

double rampDistanceOrZero(double v0, double v1, double A, double J)
{
    if (v1 <= v0 + 1e-12)
        return 0.0;
    return rampDistance(v0, v1, A, J);
}

RampState rampStateAtDistance(double d, double v0, double v1, double A, double J)
{
    // For d >= 0 this also takes ramps that do not rise, as their length is 0. Beyond the end v1
    // is held and d itself is returned as the distance.
    if (d >= rampDistance(v0, v1, A, J))
        return {d, v1, 0.0};
    if (d <= 0.0)
        return {0.0, v0, 0.0};
    // d lies strictly inside the ramp, so it rises.
    const RampPhaseTimes p = rampPhaseTimes(v0, v1, A, J);
    double lo = 0.0;
    double hi = p.total();
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        // Distance grows with time, so bisection finds the moment; it ends early once no double
        // lies between lo and hi.
        if (mid == lo || mid == hi)
            return rampStateInPhases(mid, v0, p, J);
        if (rampStateInPhases(mid, v0, p, J).distance < d)
            lo = mid;
        else
            hi = mid;
    }
    return rampStateInPhases(0.5 * (lo + hi), v0, p, J);
}

double reachableSpeed(double vFrom, double d, double vTarget, double A, double J)
{
    if (vTarget <= vFrom + 1e-12 || d <= 1e-12)
        return std::min(vFrom, vTarget);
    if (rampDistance(vFrom, vTarget, A, J) <= d + 1e-12)
        return vTarget;
    // lo always fits into d and hi does not, so returning lo errs on the slow side. With A = J =
    // 1, 10 units let a ramp from 0 reach about 4.
    double lo = vFrom;
    double hi = vTarget;
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi)
            break;
        if (rampLengthFrom(vFrom, mid, A, J) <= d)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

double peakSpeed(double v0, double v1, double d, double feed, double A, double J)
{
    const double top = std::max({feed, v0, v1});
    const auto both = [&](double v) { return rampLengthFrom(v0, v, A, J) + rampLengthFrom(v1, v, A, J); };
    if (both(top) <= d + 1e-12)
        return top;
    // If not even max(v0, v1) fits, lo never moves and that speed is returned, so v0 and v1 should
    // be reachable from each other within d.
    double lo = std::max(v0, v1);
    double hi = top;
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi)
            break;
        if (both(mid) <= d)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

std::vector<double> rampBreakpoints(double v0, double v1, double A, double J)
{
    std::vector<double> distances;
    if (!rampRises(v0, v1))
        return distances;
    const RampPhaseTimes p = rampPhaseTimes(v0, v1, A, J);
    double phases[3] = {rampStateInPhases(p.jerkTime, v0, p, J).distance,
                        rampStateInPhases(p.jerkTime + p.constantTime, v0, p, J).distance,
                        rampStateInPhases(p.total(), v0, p, J).distance};
    // Without a constant phase the first two distances coincide; sorting lets the loop compare
    // neighbours only.
    std::sort(phases, phases + 3);
    distances.reserve(3);
    for (const double d : phases) {
        if (distances.empty() || std::fabs(d - distances.back()) > 1e-12)
            distances.push_back(d);
    }
    return distances;
}

} // namespace FirmwareMirror::NativePlanning
