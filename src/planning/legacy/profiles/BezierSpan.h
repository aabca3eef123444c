#pragma once

#include "planning/legacy/trajectory/Point2D.h"

#include <utility>
#include <vector>

// The speed at one moment of a walk along a span.
struct SpanVelocityRecord
{
    double time = 0.0;
    trajectoryPlanner::Point2D velocity;
};

// One cubic Bezier span of a SplinePath, from vertex P0 to vertex P3. The
// evaluations take the parameter u in [0, 1] and recompute every norm.
struct BezierSpan
{
    trajectoryPlanner::Point2D pointAt(double u) const;
    trajectoryPlanner::Point2D derivativeAt(double u) const;
    trajectoryPlanner::Point2D secondDerivativeAt(double u) const;
    // Signed radius of curvature; 100000 where the span is straight.
    double radiusAt(double u) const;

    // The parameter one step of dt seconds at `speed` further on: a
    // predictor-corrector step of du/dt = speed / |B'(u)| whose chord is then
    // corrected towards speed * dt. |B'| is floored at 1e-12, and the
    // correction is skipped where it has no real solution, so the answer is
    // always a number. With clampToEnd the prediction stays within the span.
    // The answer may lie below u; callers keep the parameter monotone.
    double predictedStep(double u, double speed, double dt, bool clampToEnd) const;

    trajectoryPlanner::Point2D P0;
    trajectoryPlanner::Point2D P1;
    trajectoryPlanner::Point2D P2;
    trajectoryPlanner::Point2D P3;
    std::vector<SpanVelocityRecord> velocityRecords;
    // (parameter, arc length) pairs.
    std::vector<std::pair<double, double>> arcTable;
};

// The parameter one time step further along the span, never before u and at
// most 1. When the step reaches the span's end, `leftover` is the distance
// from B(u) to P3 that the step started with; otherwise it is 0.
double stepAlongSpan(const BezierSpan &span, double u, double speed, double &leftover, double dt);
