#pragma once

#include "firmware/FirmwareMath.h"
#include "firmware/StepGrid.h"

// The outline planners' corner curves and their local speed cap: both
// firmware generations drive a commanded point along a cubic curve through
// each contour segment, as fast as its curvature, the filters' corner
// cutting and the carried distance allow. FwV14Planner and FwCombinedPlanner
// name these; the two differ only in how they carry distance across segment
// ends (CarryRule).
namespace FirmwareMotion {

constexpr double kPlannerPeriod = 0.001;          // s: one commanded point a period
constexpr double kContourErrorBound = 0.05;       // mm allowed to the filters' corner cutting
constexpr double kTieTolerance = 1e-8;

// A cubic Bezier curve, control points P0 to P3.
struct CornerCurve
{
    Vec3 p0, p1, p2, p3;
};

// The segment start -> end with its neighbours.
struct PathWindow
{
    Vec3 prev, start, end, next;

    // On to the next segment: prev <- start <- end <- next.
    void shift()
    {
        prev = start;
        start = end;
        end = next;
    }
};

struct Limits
{
    double maxSpeed = 0.0;          // the block's cut speed
    double maxAccel = 0.0;
    double maxJerk = 0.0;
    double cornerTolerance = 0.0;   // the machine's position error, mm
    double contourErrorBound = kContourErrorBound;
};

enum class CarryRule {
    // The carried distance lowers the next period by at most half its speed
    // and is not passed on past a segment end.
    Legacy,
    // The whole carried distance comes off (never below 0) and segments too
    // short for one period add theirs to it.
    Combined,
};

// Both coordinates within the tie tolerance.
bool samePoint(const Vec3 &a, const Vec3 &b);

Vec3 curvePoint(const CornerCurve &curve, double t);
Vec3 curveDerivative(const CornerCurve &curve, double t);
// |B'|³ / (B'x B''y - B''x B'y): positive for a left turn; 1e5 (straight)
// when the cross product is within 1e-8 of 0, a zero derivative included.
double bezierCurvatureRadius(const CornerCurve &curve, double t);
// Angle of to - from in [0, 2 pi) (down to -1e-8 stays as it is).
double vectorAngle(const Vec3 &from, const Vec3 &to);
// Handles along the central-difference tangents, at most a third of the
// chord, their ends at most the corner tolerance off the chord line.
CornerCurve cornerCurve(const PathWindow &window, double cornerTolerance);

// The lowest of the speed limit, the acceleration, jerk and contour-error
// limits at radius R and the filter terms (candidates within 1e-8 of the
// current value leave it), less what the carried distance asks.
double carriedSpeedLimit(const Limits &limits, double radius, double t1, double t2, double carried,
                         double period, CarryRule rule);
// The next curve parameter, one period at the capped speed on; sets the
// carried distance when the period reaches the segment end and clears it
// otherwise.
double carriedAdvance(const CornerCurve &curve, double t, const Limits &limits, double t1, double t2,
                      double &carried, double period, CarryRule rule);

} // namespace FirmwareMotion
