#pragma once

#include "planning/legacy/motion/MotionTransition.h"
#include "planning/legacy/motion/OverlappingParams.h"

class CornerTransition;

// One jerk-limited blend from the middle of the previous corner to the middle
// of the next one, for an edge too short to hold both corners' legs. Each
// axis switches its jerk once. When no blend fits the corners as they are,
// the transition looks for scales of one or both corners that make one fit.
class OverlappingTransition final : public MotionTransition
{
public:
    OverlappingTransition(CornerTransition *previousCorner, CornerTransition *nextCorner);
    ~OverlappingTransition() = default;

    bool MidStates(double kx);
    static bool checkCurrentParams(const OverlappingParams &p);
    OverlappingParams getMeanSpeedOverlappingParams(const MotionState &from, const MotionState &to);
    static OverlappingParams getXRatioOverlappingParams(double kx, const MotionState &from, const MotionState &to);
    OverlappingParams getAdjustedOverlappingParams();
    void applyAdjustedOverlappingParams();
    bool cornersOverlap() const;
    void updateOverlappingParams();

    void computeStates() override;
    double totalTime() const override { return overlappingParams.T; }

    CornerTransition *previousCorner = nullptr;
    CornerTransition *nextCorner = nullptr;
    OverlappingParams overlappingParams;
    double vck = 0.0;
    double vck1 = 0.0;
    double previousAlpha = 1.0;
    double nextAlpha = 1.0;

private:
    void traceParams() const;
};
