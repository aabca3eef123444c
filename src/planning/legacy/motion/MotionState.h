#pragma once

// One sampled state of the corner-blending planner. `T` is local to the piece
// (corner, interval of a line, overlapping blend); `elapsed` is the time since
// the start of a line and 0 in corner and blend samples.
struct MotionState
{
    double T = 0.0;
    double elapsed = 0.0;
    double Px = 0.0;
    double Py = 0.0;
    double Vx = 0.0;
    double Vy = 0.0;
    double Ax = 0.0;
    double Ay = 0.0;
    double Jx = 0.0;
    double Jy = 0.0;
};
