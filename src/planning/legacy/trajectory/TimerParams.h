#pragma once

#include "planning/legacy/trajectory/MotionState.h"

#include <vector>

namespace trajectoryPlanner {

// Prints, for one stepper axis (0 X, 1 Y), the step-timer settings of every
// stretch between the sampled states (steps, ARR of a 300 kHz counter, RCR,
// direction) and a summary. The states' second time is the running time in
// seconds. An empty list, or another axis, throws std::out_of_range before
// anything is printed.
void getTimerParams(const std::vector<MotionState> &states, int axis);

} // namespace trajectoryPlanner
