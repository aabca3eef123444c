#pragma once

// The firmware's travel planner: a straight rest-to-rest move with a
// seven-phase jerk-limited speed profile, reported in 1 ms pieces. Both
// firmware generations carry this same planner (FwV14Planner and
// FwCombinedPlanner name it). Lengths in mm, times in s.
namespace FirmwareMotion {

struct TravelRequest
{
    double startX = 0.0;
    double startY = 0.0;
    double endX = 0.0;
    double endY = 0.0;
    double maxSpeed = 0.0;
    double maxAccel = 0.0;
    double maxJerk = 0.0;
    unsigned char coarse = 0; // report the whole move as one piece (the job preview)
};

// Receives one piece of a move: where it ends and how long it takes.
using TravelCallback = void (*)(void *user, double x, double y, double seconds);

struct SCurveMove
{
    struct Phase
    {
        double start = 0.0;
        double duration = 0.0;
        double jerk = 0.0;
    };
    // Position, velocity, acceleration and jerk per axis at one moment.
    struct State
    {
        double x = 0.0, y = 0.0;
        double vx = 0.0, vy = 0.0;
        double ax = 0.0, ay = 0.0;
        double jx = 0.0, jy = 0.0;
    };

    // Computes the length, direction, phase durations and the phase table.
    // A move of zero length takes no time. A limit not above 0 gives times
    // that are not finite.
    void setUp(double fromX, double fromY, double toX, double toY, double vmax, double amax,
               double jmax);
    // At or before 0 the start at rest, at or after the total time the end
    // point exactly, at rest; in between integrated exactly through the
    // constant-jerk phases.
    State evaluate(double t) const;
    // The phase holding t by bisection: start <= t < start + duration, the
    // last phase when none does.
    int phaseAt(double t) const;
    // |ux * vp| and |uy * vp|.
    void peakAxisSpeeds(double *vx, double *vy) const;

    double startX = 0.0, startY = 0.0;
    double endX = 0.0, endY = 0.0;
    double maxSpeed = 0.0, maxAccel = 0.0, maxJerk = 0.0;
    double length = 0.0;
    double ux = 0.0, uy = 0.0; // unit direction; 0, 0 for a move of zero length
    // Jerk-up, constant acceleration, jerk-down, cruise, jerk-down, constant
    // deceleration, jerk-up.
    double durations[7] = {};
    double jerk = 0.0;
    double negativeJerk = 0.0;
    double peakSpeed = 0.0;
    double totalTime = 0.0;
    Phase phases[7];
};

// Plans the move and, with a callback, reports it: one piece when coarse,
// else a piece every 1 ms and a last one for the remainder, which always
// ends exactly on the end point. A move whose total time is not finite or
// not above 0 is not reported. Returns the peak speed.
double planTravel(const TravelRequest &request, TravelCallback callback, void *user);

} // namespace FirmwareMotion
