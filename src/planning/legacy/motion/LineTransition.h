#pragma once

#include "planning/legacy/motion/CornerParams.h"
#include "planning/legacy/motion/MotionLimits.h"
#include "planning/legacy/motion/MotionTransition.h"
#include "planning/legacy/motion/SegmentBoundary.h"
#include "planning/legacy/motion/ThreeSegmentParams.h"

#include <QLineF>
#include <QPointF>

class CornerTransition;

// The motion along the straight part of one edge, between the corner that
// ends at its start and the one that begins at its end: a jerk-limited
// seven-interval speed profile (accelerate to the cruise speed F, cruise,
// decelerate). When the edge is too short it lowers F, and failing that
// shrinks its corners until a direct transfer fits.
class LineTransition final : public MotionTransition
{
public:
    LineTransition(QLineF *cornerlessLine, QLineF *originalLine, CornerTransition *previousCorner,
                   CornerTransition *nextCorner);
    ~LineTransition() = default;

    void updateBoundaryConditions();
    static ThreeSegmentParams getThreeSegmentParams(const SegmentBoundary &boundary, const MotionLimits &limits);
    bool updateTimeIntervalsOnce();
    bool updateTimeIntervals();
    bool updateStartTimes();
    bool updateEndTimes();
    double updateCruiseTime();
    void updateFromCorners();
    void updateAdjacentCorners();
    void updateFromOverlapping();

    void computeStates() override;
    double totalTime() const override;

    QLineF *cornerlessLine = nullptr;
    QLineF *originalLine = nullptr;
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
    double angle = 0.0;
    QPointF direction;

private:
    static MotionLimits currentLimits();
    void clearIntervals();
    void traceIntervals(const char *title) const;
    void traceBoundaryConditions() const;
    bool tryCruiseSpeed(double cruise);
    void adjustOneCorner(bool scaleNext);
    void adjustBothCorners(bool fromOverlapping);
};
