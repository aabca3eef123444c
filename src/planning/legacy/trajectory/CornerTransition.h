#pragma once

#include "planning/legacy/trajectory/CornerParams.h"
#include "planning/legacy/trajectory/MotionTransition.h"
#include "planning/legacy/trajectory/Point2D.h"

namespace trajectoryPlanner {

// One constant-jerk arc in place of the vertex `pc` between the line from
// `previousPoint` and the line to `nextPoint`. It touches no line: the
// neighbouring transitions read `psc` and `pec` themselves. Coincident points,
// and turns without a finite blend (no turn, a reversal along an axis), give
// a null corner: the motion stops at `pc`.
class CornerTransition final : public MotionTransition
{
public:
    CornerTransition(const Point2D &previousPoint, const Point2D &cornerPoint, const Point2D &nextPoint);

    bool update() override { return true; }
    bool updateParams() override { return true; }
    void computeStates() override;
    double totalTime() const override { return Tc; }

    void computeCornerAngles();
    void computeLimitingAxis();
    // Runs updateCornerParams for a real corner only.
    void updateRealCornerParams();
    void updateCornerParams();
    void updateCornerParamsFromSpeed(double v);
    void updateCornerParamsFromAlpha(double alpha);
    static CornerParams scaledCornerParams(double alpha, const CornerParams &params);
    static MotionState cornerMidState(const CornerParams &params);
    void updateCornerPoints();
    void updateCornerStates();
    void restoreCornerParams();
    void setNullCorner();

    void appendStates(int first, int last, int steps);
    void computeStateRange(int first, int last, int steps);
    void computeFirstHalfStates();
    void computeSecondHalfStates();

    CornerParams currentParams() const;
    // The same record with every point's length recomputed.
    CornerParams getCornerParams() const;
    // A corner that blends: cornerType 1 and a finite solve.
    bool isRealCorner() const { return cornerType == 1 && !m_stopped; }

    Point2D pc;
    Point2D previousPoint;
    Point2D nextPoint;
    int limitingAxis = 0;
    int cornerType = 1;
    double Ec = 0.0;
    double Tc = 0.0;
    double Lc = 0.0;
    double Vc = 0.0;
    double Ac = 0.0;
    double Jx = 0.0;
    double Jy = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;
    double epsilonAngle = 0.0;
    Point2D psc;
    Point2D pec;
    Point2D As;
    Point2D Vs;
    Point2D Ae;
    Point2D Ve;
    Point2D Am;
    Point2D Vm;
    Point2D Pm;
    CornerParams initialParams;

private:
    bool hasFiniteParams() const;

    bool m_stopped = false;
};

} // namespace trajectoryPlanner
