/*
 * Evaluates a cubic Bezier span and moves its parameter forward in time. Position and derivatives
 * are all weighted sums of the four control points, and only the weights differ. stepAlongSpan
 * builds on predictedStep, which turns a speed into a change of parameter, and adds the guarantees
 * that the parameter never runs backwards or past the end.
 */
#include "planning/legacy/profiles/BezierSpan.h"

#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// A radius that stands for a straight stretch.
constexpr double kStraightRadius = 100000;
constexpr double kMinimumSpeedOfParameter = 1e-12;
// The square of the floor above, because it is compared with a squared length.
constexpr double kMinimumCorrectionGain = 1e-24;

trajectoryPlanner::Point2D weightedSum(const BezierSpan &span, double w0, double w1, double w2, double w3)
{
    using trajectoryPlanner::scaleVec;
    return scaleVec(span.P3, w3) + scaleVec(span.P2, w2) + scaleVec(span.P1, w1) + scaleVec(span.P0, w0);
}

} // namespace

trajectoryPlanner::Point2D BezierSpan::pointAt(double u) const
{
    const double u2 = u * u;
    const double u3 = u2 * u;
    // The weights add up to 1; at u = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    return weightedSum(*this, 3 * u2 - u3 - 3 * u + 1, 3 * u3 - 6 * u2 + 3 * u, 3 * u2 - 3 * u3, u3);
}

trajectoryPlanner::Point2D BezierSpan::derivativeAt(double u) const
{
    const double u2 = u * u;
    // These weights add up to 0; at u = 0 they leave 3 * (P1 - P0).
    return weightedSum(*this, -3 * u2 + 6 * u - 3, 9 * u2 - 12 * u + 3, -9 * u2 + 6 * u, 3 * u2);
}

trajectoryPlanner::Point2D BezierSpan::secondDerivativeAt(double u) const
{
    return weightedSum(*this, -6 * u + 6, 18 * u - 12, -18 * u + 6, 6 * u);
}

double BezierSpan::radiusAt(double u) const
{
    const trajectoryPlanner::Point2D d1 = derivativeAt(u);
    const trajectoryPlanner::Point2D d2 = secondDerivativeAt(u);
    const double cross = d1.x * d2.y - d1.y * d2.x;
    if (trajectoryPlanner::isZeroWithin(cross, 1e-8))
        return kStraightRadius;
    // Positive where the span turns from the x axis towards the y axis, negative the other way.
    return d1.norm * d1.norm * d1.norm / cross;
}

double BezierSpan::predictedStep(double u, double speed, double dt, bool clampToEnd) const
{
    const double k1 = speed / std::max(kMinimumSpeedOfParameter, derivativeAt(u).norm);
    double up = u + dt * k1;
    if (clampToEnd)
        up = std::min(up, 1.0);
    const double k2 = speed / std::max(kMinimumSpeedOfParameter, derivativeAt(up).norm);
    // Averages the rates at the start and at the predicted point.
    double un = u + (k1 + k2) * (dt * 0.5);
    if (clampToEnd)
        un = std::min(un, 1.0);

    // Stretch or shrink the step so that its chord is about speed * dt long.
    const trajectoryPlanner::Point2D chord = pointAt(un) - pointAt(u);
    const trajectoryPlanner::Point2D g = derivativeAt(un);
    const double G = g.x * g.x + g.y * g.y;
    if (G >= kMinimumCorrectionGain) {
        const double S = 2 * (g.x * chord.x + g.y * chord.y);
        const double D = speed * dt;
        // Solves |chord + g * d| = D for the change d, taking the larger root. With g = (2, 0),
        // chord = (1, 0) and D = 2: G = 4, S = 4, disc = 64, d = 0.5.
        const double disc = S * S - 4 * G * (chord.norm * chord.norm - D * D);
        if (disc >= 0)
            un += (std::sqrt(disc) - S) / (2 * G);
    }
    return un;
}

double stepAlongSpan(const BezierSpan &span, double u, double speed, double &leftover, double dt)
{
    // std::max keeps u when the step is NaN.
    const double next = std::min(std::max(u, span.predictedStep(u, speed, dt, true)), 1.0);
    leftover = next == 1.0 ? trajectoryPlanner::distanceBetween(span.pointAt(u), span.P3) : 0.0;
    return next;
}
