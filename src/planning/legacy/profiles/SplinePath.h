#pragma once

#include "planning/legacy/profiles/BezierSpan.h"
#include "planning/legacy/trajectory/Point2D.h"

#include <memory>
#include <vector>

// The limits a span is built and sampled with.
struct PathLimits
{
    double vMax = 0.0;
    double aMax = 0.0;
    double jMax = 0.0;
    double maxDeviation = 0.0;
    double contourErrorTolerance = 0.0;
};

// A position on a sampled path with the velocity that reaches it.
struct VelocityPoint
{
    trajectoryPlanner::Point2D position;
    trajectoryPlanner::Point2D velocity;
};

// A polyline seen as a chain of cubic Bezier spans, one between each pair of
// vertices, whose handles follow the vertex tangents without standing more
// than maxDeviation off the chord. Two passes sample it into velocity points
// at the speed its curvature allows. The passes leave the path unchanged and
// print their traces to standard output.
//
// Vertex access is checked: an index past the last vertex, or a pass over a
// path without points, throws std::out_of_range.
class SplinePath
{
public:
    // Samples every 0.01 of arc length, smoothed over 25 entries and pruned
    // of entries that change neither speed nor heading. Starts and ends with
    // the first point at rest.
    std::vector<VelocityPoint> velocityPoints() const;

    // Walks the spans in steps of 1 ms at the allowed speed. The entries carry
    // the raw velocity over the step that led to them; starts and ends with
    // the first point at rest.
    std::vector<VelocityPoint> timedVelocityPoints() const;

    // The tangent at vertex i: a one-sided difference at the two ends, the
    // undivided central difference elsewhere. Needs two points at least.
    trajectoryPlanner::Point2D tangentAt(unsigned i) const;

    // The span from vertex n to vertex n + 1; only limits.maxDeviation is read.
    std::unique_ptr<BezierSpan> bezierSpan(unsigned n, const PathLimits &limits) const;

    // The samples of velocityPoints() before smoothing and pruning.
    std::vector<VelocityPoint> arcLengthSamples() const;

    // The highest speed at a point of radius R that keeps the normal
    // acceleration, the jerk along the curve and the contour error of a FIR
    // smoother with windows T1 and T2 within the limits.
    double curvatureSpeedCap(double R, double T1, double T2) const;

    PathLimits limits() const;

    // Each velocity becomes the sum of the 25 around it (fewer at the ends)
    // divided by 25, in place and in index order.
    static void smoothVelocities(std::vector<VelocityPoint> &entries);

    // Drops the inner entries whose velocity matches the one before within
    // 0.1 and whose path keeps its heading within 0.01. A list of two stays.
    static void pruneVelocityPoints(std::vector<VelocityPoint> &entries);

    std::vector<trajectoryPlanner::Point2D> points;
    double vMax = 0.0;
    double aMax = 0.0;
    double jMax = 0.0;
    double maxDeviation = 0.0;
    double contourErrorTolerance = 0.0;

private:
    // The filters, filtered velocity and leftover that one timed pass carries
    // from span to span.
    struct TimedWalk;

    void appendArcLengthSamples(BezierSpan &span, double T1, double T2, std::vector<VelocityPoint> &entries) const;
    void appendTimedSamples(BezierSpan &span, double T1, double T2, TimedWalk &walk,
                            std::vector<VelocityPoint> &entries) const;
};
