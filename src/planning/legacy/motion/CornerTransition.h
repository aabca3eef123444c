#pragma once

#include "planning/legacy/motion/CornerParams.h"
#include "planning/legacy/motion/MotionTransition.h"

#include <QLineF>
#include <QPointF>

// Replaces a polygon vertex by one constant-jerk arc between the incoming and
// the outgoing line. The corner writes its arc ends into the two cornerless
// lines it points to, so the neighbouring line transitions see their
// shortened length. Without both cornerless lines (path ends), or when the
// geometry has no finite solution (no turn, a reversal along an axis), the
// corner is a null corner: the motion stops at its point.
class CornerTransition final : public MotionTransition
{
public:
    CornerTransition(QLineF *previousCornerlessLine, QLineF *nextCornerlessLine, QLineF *previousLine,
                     QLineF *nextLine);
    ~CornerTransition() = default;

    void computeCornerAngles();
    void computeLimitingAxis();
    void updateCornerParams();
    void updateCornerParamsFromSpeed(double Vc);
    void updateCornerParamsFromAlpha(double alpha);
    static CornerParams scaledCornerParams(double alpha, const CornerParams &params);
    static MotionState cornerMidState(const CornerParams &params);
    void updateCornerPoints();
    void updateCornerStates();
    void restoreCornerParams();
    void setNullCorner();

    void appendStates(int first, int last, int steps);
    void computeStateRange(int first, int last, int steps);
    void computeStates() override;
    void computeFirstHalfStates();
    void computeSecondHalfStates();
    double totalTime() const override { return Tc; }

    void cornerParams() const;

    // The live parameters as a record.
    CornerParams currentParams() const;
    // True for a corner that blends (both cornerless lines, a finite solve).
    bool isRealCorner() const;

    QLineF *previousCornerlessLine = nullptr;
    QLineF *nextCornerlessLine = nullptr;
    QLineF *previousLine = nullptr;
    QLineF *nextLine = nullptr;
    int limitingAxis = 0;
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
    QPointF psc;
    QPointF pec;
    QPointF pc;
    QPointF As;
    QPointF Vs;
    QPointF Ae;
    QPointF Ve;
    QPointF Am;
    QPointF Vm;
    QPointF Pm;
    CornerParams initialParams;

private:
    bool hasFiniteParams() const;
    // Null corner whose arc ends are put back onto the corner point, so that
    // no neighbouring line keeps a stale or non-finite end.
    void collapseToPoint();

    bool m_stopped = false;
};
