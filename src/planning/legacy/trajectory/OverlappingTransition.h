#pragma once

#include "planning/legacy/trajectory/MotionTransition.h"
#include "planning/legacy/trajectory/OverlappingParams.h"

namespace trajectoryPlanner {

class CornerTransition;

// One jerk-limited blend from the middle of the previous corner to the middle
// of the next one, for corners whose legs overlap. A cascade of estimates
// looks for a blend; failing that, one corner (the next one in mode 0, the
// previous one otherwise) or both are slowed.
class OverlappingTransition final : public MotionTransition
{
public:
    OverlappingTransition(CornerTransition *previousCorner, CornerTransition *nextCorner, int mode);

    bool update() override;
    bool updateParams() override;
    void computeStates() override;
    double totalTime() const override { return overlappingParams.T; }

    bool cornersOverlap() const;
    bool updateOverlappingParams();
    bool MidStates();
    void updateAdjacentCorners();
    void updatePreviousCorner();
    void updateNextCorner();
    void applyAdjustedOverlappingParams();
    OverlappingParams getAdjustedOverlappingParams();

    static bool checkCurrentParams(const OverlappingParams &p);
    OverlappingParams getMeanSpeedOverlappingParams(const MotionState &from, const MotionState &to);
    static OverlappingParams getXRatioOverlappingParams(double kx, const MotionState &from, const MotionState &to);
    static OverlappingParams getYRatioOverlappingParams(double ky, const MotionState &from, const MotionState &to);
    // The estimates in order of preference (mean speed, the two half ratios
    // and, when full, the ratio scans); each check writes `valid`.
    OverlappingParams cascadeOverlappingParams(const MotionState &from, const MotionState &to, bool full);

    CornerTransition *previousCorner = nullptr;
    CornerTransition *nextCorner = nullptr;
    double cornerDistance = 0.0;
    OverlappingParams overlappingParams;
    double vck = 0.0;
    double vck1 = 0.0;
    double previousAlpha = 0.0;
    double nextAlpha = 0.0;
};

} // namespace trajectoryPlanner
