#pragma once

// The value at time t of a jerk-limited ramp from `from` (t = 0) to `to`
// (t = tRamp + tJerk): a rising parabola up to tJerk, a straight stretch up
// to tRamp and a falling parabola after it; `to` outside the ramp. Meant for
// 0 <= tJerk <= tRamp with tRamp > 0.
double rampVelocity(double from, double to, double t, double tRamp, double tJerk);
