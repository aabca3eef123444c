#pragma once

#include "planning/legacy/trajectory/Point2D.h"

namespace trajectoryPlanner {

// One sampled state. `T` is local to the piece being sampled; `time` is the
// running time the piece's owner gives it (see the samplers).
struct MotionState
{
    double T = 0.0;
    double time = 0.0;
    Point2D P;
    Point2D V;
    Point2D A;
    Point2D J;
};

} // namespace trajectoryPlanner
