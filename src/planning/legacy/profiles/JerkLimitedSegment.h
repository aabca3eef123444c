#pragma once

#include "planning/legacy/trajectory/Point2D.h"

// One of the seven phases of a JerkLimitedSegment: when it begins, how long
// it lasts and its jerk along the direction of travel.
struct SegmentPhase
{
    double start = 0.0;
    double duration = 0.0;
    double jerk = 0.0;
};

// The state of a JerkLimitedSegment at one moment. `phase` is 1 to 7.
struct SegmentSample
{
    double phaseTime = 0.0;
    trajectoryPlanner::Point2D position;
    trajectoryPlanner::Point2D velocity;
    trajectoryPlanner::Point2D acceleration;
    trajectoryPlanner::Point2D jerk;
    double time = 0.0;
    int phase = 1;
};

// A straight rest-to-rest move with a symmetric seven-phase jerk-limited
// speed profile in double precision. plan() fills the whole record; the
// queries only read it. Times inside are seconds; evaluate() takes
// milliseconds.
class JerkLimitedSegment
{
public:
    // Plans the move. A limit below 0.001 (including 0 and negative ones) is
    // planned as 0.001, so every input gives a profile.
    void plan(const trajectoryPlanner::Point2D &start, const trajectoryPlanner::Point2D &end, double vMax,
              double aMax, double jMax);

    // The state at timeMs: the start at rest up to 0, the end at rest from the
    // total time on (with zero jerk, phase 7).
    SegmentSample evaluate(double timeMs) const;

    // The peak speed split into its absolute x and y parts.
    trajectoryPlanner::Point2D peakVelocity() const;

    // Index 0 to 6 of the phase whose half-open span holds t; 6 when none does.
    int phaseAt(double t) const;

    trajectoryPlanner::Point2D start;
    trajectoryPlanner::Point2D end;
    double vMax = 0.0;
    double aMax = 0.0;
    double jMax = 0.0;
    double length = 0.0;
    trajectoryPlanner::Point2D direction;
    // Tj, Ta, Tj, Tv, Tj, Ta, Tj.
    double durations[7] = {};
    double jerk = 0.0;
    double negativeJerk = 0.0;
    double peakSpeed = 0.0;
    double totalTime = 0.0;
    SegmentPhase phases[7];

private:
    void computeDirection();
    void computePhaseTimes();
    void buildPhaseTable();
};
