/*
 * Computes a symmetric speed profile for a straight line and samples it in the plane. plan()
 * stores the clamped limits and the length, then derives the direction, the phase times and the
 * phase table in that order, since the table is built from the durations and jerks of the step
 * before. evaluate() finds the phase with phaseAt(), integrates the phases before it in full and
 * the current one in part. Jerk is a signed number along the line until it is scaled by the
 * direction.
 */
#include "planning/legacy/profiles/JerkLimitedSegment.h"

#include <algorithm>
#include <cmath>

namespace {

// The limits are used as divisors, so they must stay above 0. As the first argument of std::max
// the floor also replaces a NaN limit, because the comparison with NaN is false.
constexpr double kSegmentLimitFloor = 0.001;
constexpr double kSegmentCubeRoot = 0.3333333333333333;

struct SegmentKinematics
{
    trajectoryPlanner::Point2D position;
    trajectoryPlanner::Point2D velocity;
    trajectoryPlanner::Point2D acceleration;
};

// Exact integration of constant jerk j over d seconds.
void integrateSegmentPhase(SegmentKinematics &state, const trajectoryPlanner::Point2D &j, double d)
{
    // Copies from the beginning of the phase: the velocity and acceleration updates must not see
    // values already advanced.
    const trajectoryPlanner::Point2D v = state.velocity;
    const trajectoryPlanner::Point2D a = state.acceleration;
    state.position = state.position + trajectoryPlanner::scaleVec(v, d) + trajectoryPlanner::scaleVec(a, d * d / 2)
        + trajectoryPlanner::scaleVec(j, d * d * d / 6);
    state.velocity = v + trajectoryPlanner::scaleVec(a, d) + trajectoryPlanner::scaleVec(j, d * d / 2);
    state.acceleration = a + trajectoryPlanner::scaleVec(j, d);
}

} // namespace

void JerkLimitedSegment::plan(const trajectoryPlanner::Point2D &start, const trajectoryPlanner::Point2D &end, double vMax, double aMax, double jMax)
{
    this->start = trajectoryPlanner::Point2D(start.x, start.y);
    this->end = trajectoryPlanner::Point2D(end.x, end.y);
    this->vMax = std::max(kSegmentLimitFloor, vMax);
    this->aMax = std::max(kSegmentLimitFloor, aMax);
    this->jMax = std::max(kSegmentLimitFloor, jMax);
    length = trajectoryPlanner::distanceBetween(this->start, this->end);
    computeDirection();
    computePhaseTimes();
    buildPhaseTable();
}

void JerkLimitedSegment::computeDirection()
{
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no heading; the x axis stands in so that nothing is divided by
    // 0.
    direction = len < 1e-12 ? trajectoryPlanner::Point2D(1.0, 0.0) : trajectoryPlanner::Point2D(dx / len, dy / len);
}

void JerkLimitedSegment::computePhaseTimes()
{
    const double V = vMax;
    const double A = aMax;
    const double J = jMax;
    const double L = length;

    // First guess: both limits are reached. V = 10, A = 5, J = 10, L = 50 gives Tj = 0.5, Ta =
    // 1.5, Tv = 2.5; speeding up and braking take 12.5 each and the cruise 25. The signs of Ta and
    // Tv then choose the case.
    double Tj = A / J;
    double Ta = V / A - A / J;
    double Tv = L / V - V / A - A / J;
    double peak = V;

    // Vp solves Vp * (Vp / A + A / J) = L, the distance without a cruise. With A = 5, J = 10 and L
    // = 7.5 the root is 125, so Vp = 100 / 20 = 5 and Ta = 0.5.
    if (Ta >= 0 && Tv < 0) {
        // The acceleration limit is reached, the speed limit is not.
        const double Vp = (-A * A + std::sqrt(4 * A * J * J * L + A * A * A * A)) / (2 * J);
        Tv = 0;
        peak = Vp;
        const double accelerating = Vp / A - A / J;
        if (accelerating >= 0) {
            Ta = accelerating;
            Tj = A / J;
        } else {
            // Not even A is reached. Four equal jerk ramps cover 2 * J * Tj³, and r = J * Tj is
            // the peak acceleration. J = 10 and L = 0.16 give r = 2, Tj = 0.2 and peak = 0.4.
            Ta = 0;
            const double r = std::pow(0.5 * L * J * J, kSegmentCubeRoot);
            Tj = r / J;
            peak = r * r / J;
        }
    } else if (Ta < 0 && Tv >= 0) {
        // The speed limit comes before the acceleration limit.
        Ta = 0;
        Tj = std::sqrt(V * J) / J;
        // Equals L / V - 2 * Tj. It cannot be negative here beyond rounding: the case requires L /
        // V >= V / A + A / J, and that sum is at least 2 * sqrt(V / J).
        Tv = L / V - V / std::sqrt(V * J) - Tj;
        peak = V;
    } else if (Ta < 0 && Tv < 0) {
        // Neither limit is reached: a pure jerk profile, unless its top
        // speed would pass the speed limit.
        Ta = 0;
        Tv = 0;
        const double r = std::pow(0.5 * L * J * J, kSegmentCubeRoot);
        peak = r * r / J;
        Tj = r / J;
        // The negative first Tv assumed ramps up to A, so a cruise may still exist. V = 1, A = 5,
        // J = 4, L = 1.2 starts with Tv = -0.25, but the pure jerk peak is about 1.13; capped at
        // V, Tj = 0.5 and Tv = 0.2.
        if (r * r / J > V) {
            peak = V;
            Tj = std::sqrt(J * V) / J;
            Tv = L / V - V / std::sqrt(J * V) - Tj;
        }
    }

    durations[0] = Tj;
    durations[1] = Ta;
    durations[2] = Tj;
    durations[3] = Tv;
    durations[4] = Tj;
    durations[5] = Ta;
    durations[6] = Tj;
    jerk = J;
    negativeJerk = -J;
    peakSpeed = peak;
    totalTime = Tj + Ta + Tj + Tv + Tj + Ta + Tj;
}

void JerkLimitedSegment::buildPhaseTable()
{
    const double phaseJerks[7] = {jerk, 0.0, negativeJerk, 0.0, negativeJerk, 0.0, jerk};
    double begin = 0.0;
    for (int k = 0; k < 7; ++k) {
        phases[k].start = begin;
        // Each phase begins where the one before it ends, which the search in phaseAt() relies on.
        phases[k].duration = std::max(durations[k], 0.0);
        phases[k].jerk = phaseJerks[k];
        begin += phases[k].duration;
    }
}

int JerkLimitedSegment::phaseAt(double t) const
{
    int lo = 0;
    int hi = 6;
    for (;;) {
        const int mid = (lo + hi) / 2;
        const SegmentPhase &phase = phases[mid];
        // A phase of zero length can never match, so the search passes over it to a neighbour.
        if (phase.start <= t && t < phase.start + phase.duration)
            return mid;
        if (t < phase.start) {
            if (lo + hi <= 1)
                return 6;
            hi = mid - 1;
            if (hi < lo)
                return 6;
        } else {
            lo = mid + 1;
            if (lo > hi)
                return 6;
        }
    }
}

SegmentSample JerkLimitedSegment::evaluate(double timeMs) const
{
    const double t = timeMs / 1000;
    SegmentSample sample;
    if (t <= 0) {
        sample.position = start;
        sample.jerk = trajectoryPlanner::scaleVec(direction, jerk);
        sample.phase = 1;
        return sample;
    }
    // Answers the stored end point, free of integration rounding; velocity and acceleration keep
    // their zero defaults.
    if (t >= totalTime) {
        sample.position = end;
        sample.time = totalTime;
        sample.phase = 7;
        return sample;
    }

    const int k = phaseAt(t);
    SegmentKinematics state{start, trajectoryPlanner::Point2D(), trajectoryPlanner::Point2D()};
    double elapsed = 0.0;
    for (int i = 0; i < k; ++i) {
        integrateSegmentPhase(state, trajectoryPlanner::scaleVec(direction, phases[i].jerk), phases[i].duration);
        elapsed += phases[i].duration;
    }
    const double tau = t - phases[k].start;
    const trajectoryPlanner::Point2D phaseJerk = trajectoryPlanner::scaleVec(direction, phases[k].jerk);
    integrateSegmentPhase(state, phaseJerk, tau);

    sample.phaseTime = tau;
    sample.position = state.position;
    sample.velocity = state.velocity;
    sample.acceleration = state.acceleration;
    sample.jerk = phaseJerk;
    sample.time = elapsed + tau;
    sample.phase = k + 1;
    return sample;
}

trajectoryPlanner::Point2D JerkLimitedSegment::peakVelocity() const
{
    return trajectoryPlanner::Point2D(std::abs(direction.x * peakSpeed), std::abs(direction.y * peakSpeed));
}
