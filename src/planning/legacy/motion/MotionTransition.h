#pragma once

#include "planning/legacy/motion/MotionState.h"

#include <QList>

// Common part of the three transition kinds of the corner-blending planner.
// Transitions are destroyed through their concrete type (the owner knows the
// kind), hence the protected, non-virtual destructor.
class MotionTransition
{
public:
    enum Kind { LineKind = 0, CornerKind = 1, OverlappingKind = 2 };

    virtual void computeStates() = 0;
    virtual double totalTime() const = 0;

    int kind = LineKind;
    QList<MotionState> states;
    bool valid = false;

    // Limits shared by every transition of the family; a planner sets them
    // before it builds any transition.
    static double Vmax;
    static double Emax;
    static double Amax;
    static double Jmax;

protected:
    MotionTransition() = default;
    MotionTransition(const MotionTransition &) = default;
    MotionTransition &operator=(const MotionTransition &) = default;
    ~MotionTransition() = default;
};
