#pragma once

// The state of a FloatSCurveMove at one moment, on the move's axis (signs
// included). `phase` is 1 to 7 while moving, 0 once finished.
struct FloatSCurveSample
{
    float position = 0.0f;
    float velocity = 0.0f;
    float acceleration = 0.0f;
    float jerk = 0.0f;
    int phase = 0;
    float totalMs = 0.0f;
    bool finished = false;
};

// A seven-phase, jerk-limited move along one axis in single precision.
// Start and end speeds may be non-zero and the acceleration and deceleration
// parts are solved apart, so the profile may be asymmetric. All arithmetic
// is float, so results match controllers that plan in single precision.
//
// Times inside are seconds; evaluate() takes milliseconds.
class FloatSCurveMove
{
public:
    // Clears the move: unplanned, every number 0, direction +1.
    void reset();

    // Plans the move from startPosition to endPosition. The speeds are
    // magnitudes along the direction of travel. A distance below 1e-6 gives a
    // planned move of duration 0. A move it cannot design is refused and stays
    // unplanned: any argument not finite, a speed limit below the start or
    // end speed, or a speed limit, acceleration limit or jerk not above 0. The
    // positions and the direction are stored in either case, so a refused
    // move still answers its end position.
    void plan(float startPosition, float endPosition, float startVelocity, float endVelocity, float vMax,
              float aMax, float jerk);

    // The state at timeMs; a negative time counts as 0. An unplanned or empty
    // move answers its end position at rest, finished; at or after the total
    // time the end position with the end speed, finished.
    FloatSCurveSample evaluate(float timeMs) const;

    // True when unplanned or timeMs has reached the total time.
    bool isFinished(float timeMs) const;

    // The phase durations for distance D from speed vS to vE under the speed
    // limit V, acceleration limit A and jerk J (all magnitudes). When D is too
    // short for V the top speed is found by a bisection of 30 rounds.
    void solvePhases(float D, float vS, float vE, float V, float A, float J);

    // The state at s seconds, 0 <= s < total time.
    FloatSCurveSample stateAt(float s) const;

    bool planned = false;
    float startPosition = 0.0f;
    float endPosition = 0.0f;
    // Along the direction of travel: negated for a move toward smaller positions.
    float startVelocity = 0.0f;
    float endVelocity = 0.0f;
    float direction = 1.0f;
    // Index 0 is always 0; 1 to 7 are Tj1, Ta1, Tj1, Tv, Tj2, Ta2, Tj2 in seconds.
    float durations[8] = {};
    // Running sums of durations; index 7 is the total time in seconds.
    float phaseEnds[8] = {};
    float peakSpeed = 0.0f;
    float jerk = 0.0f;
    float totalMs = 0.0f;
};
