#pragma once

#include "planning/legacy/trajectory/MotionState.h"

#include <vector>

namespace trajectoryPlanner {

// Common part of the line, corner and overlapping transitions of the window
// planner. `mode` picks one of two update variants of lines and overlapping
// transitions; `locked` skips their parameter update.
class MotionTransition
{
public:
    enum Kind { LineKind = 0, CornerKind = 1, OverlappingKind = 2 };

    virtual ~MotionTransition();

    virtual bool update() = 0;
    virtual bool updateParams() = 0;
    virtual void computeStates() = 0;
    virtual double totalTime() const = 0;

    int kind = LineKind;
    int mode = 0;
    std::vector<MotionState> states;
    bool valid = false;
    bool locked = false;

    // Limits shared by the whole family; the window planner sets them.
    static double Vmax;
    static double Amax;
    static double Jmax;
    static double Emax;

protected:
    MotionTransition() = default;
    MotionTransition(const MotionTransition &) = default;
    MotionTransition &operator=(const MotionTransition &) = default;
};

} // namespace trajectoryPlanner
