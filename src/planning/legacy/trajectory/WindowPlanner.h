#pragma once

#include "planning/legacy/trajectory/MotionState.h"
#include "planning/legacy/trajectory/OverlappingParams.h"
#include "planning/legacy/trajectory/Point2D.h"

#include <vector>

namespace trajectoryPlanner {

class CornerTransition;
class MotionTransition;

// Plans a polyline into one sampled motion with a running time. A window of
// up to six points slides one point at a time; each window ends at rest and
// commits only its first transition, handing the corner after it on to the
// next window. The constructor sets the family's limits and plans.
class WindowPlanner
{
public:
    WindowPlanner(const std::vector<Point2D> &points, double Vmax, double Amax, double Jmax, double Emax);

    WindowPlanner(const WindowPlanner &) = delete;
    WindowPlanner &operator=(const WindowPlanner &) = delete;

    void plan();
    MotionTransition *planWindow(const std::vector<Point2D> &window, CornerTransition *carriedCorner);
    std::vector<MotionState> collectStates(MotionTransition *committed, int previousKind);

    std::vector<Point2D> points;
    std::vector<MotionState> states;
};

// Length of an overlapping blend's path, summed over chords T/6 apart. The
// given state is advanced in place to each axis' switch that is passed.
double overlappingPathLength(const OverlappingParams &params, Point2D &position, Point2D &velocity,
                             Point2D &acceleration);

} // namespace trajectoryPlanner
