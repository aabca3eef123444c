#pragma once

#include "planning/legacy/trajectory/MotionLimits.h"
#include "planning/legacy/trajectory/MotionTransition.h"
#include "planning/legacy/trajectory/Point2D.h"
#include "planning/legacy/trajectory/SegmentBoundary.h"
#include "planning/legacy/trajectory/ThreeSegmentParams.h"

namespace trajectoryPlanner {

class CornerTransition;

// Copies a state, recomputing every vector's length.
void copyMotionState(MotionState *destination, const MotionState &source);

// The straight stretch between two corners: a seven-phase jerk-limited speed
// profile along the line. When the line is too short it falls back to a
// direct transfer, a lower cruise speed, or slows one of its corners (the
// next one in mode 0, the previous one otherwise).
class LineTransition final : public MotionTransition
{
public:
    LineTransition(CornerTransition *previousCorner, CornerTransition *nextCorner, int mode);

    bool update() override;
    bool updateParams() override;
    void computeStates() override;
    double totalTime() const override;

    void updateDirection();
    void updateBoundaryConditions();
    double updateCornerlessLength();
    bool cornersOverlap();

    static ThreeSegmentParams getThreeSegmentParams(const SegmentBoundary &boundary, const MotionLimits &limits);
    bool updateTimeIntervalsOnce();
    bool updateTimeIntervals();
    ThreeSegmentParams getDirectTransferParams();
    void searchCruiseSpeed();
    void updateAdjacentCorners();
    void updateNextCorner();
    void updatePreviousCorner();

    CornerTransition *previousCorner = nullptr;
    CornerTransition *nextCorner = nullptr;
    double F = 0.0;
    double Llk = 0.0;
    double Vck = 0.0;
    double Vck1 = 0.0;
    double Ack = 0.0;
    double Ack1 = 0.0;
    double Lck = 0.0;
    double Lck1 = 0.0;
    double A = 0.0;
    double D = 0.0;
    double T1 = 0.0;
    double T2 = 0.0;
    double T3 = 0.0;
    double T4 = 0.0;
    double T5 = 0.0;
    double T6 = 0.0;
    double T7 = 0.0;
    double Ja = 0.0;
    double Jd = 0.0;
    double Lk = 0.0;
    double angle = 0.0;
    Point2D direction;

private:
    static MotionLimits currentLimits();
    void clearIntervals();
    bool tryCruiseSpeed(double cruise);
    void adjustCorner(bool scaleNext);

    // How often the corner adjustment has re-entered itself through its
    // fallback; bounded, since every level only slows the other corner.
    int m_adjustDepth = 0;
};

} // namespace trajectoryPlanner
