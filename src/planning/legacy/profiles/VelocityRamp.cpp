/*
 * Evaluates a velocity ramp in closed form by finding the stretch that contains t, with rounded
 * ends around a straight middle.
 */
#include "planning/legacy/profiles/VelocityRamp.h"

#include "planning/legacy/trajectory/PlannerHelpers.h"

double rampVelocity(double from, double to, double t, double tRamp, double tJerk)
{
    using trajectoryPlanner::isGreaterOrEqualWithin;
    using trajectoryPlanner::isLessBeyond;

    const double D = to - from;
    if (isGreaterOrEqualWithin(t, 0) && isLessBeyond(t, tJerk))
        return from + D * t * t / (2 * tRamp * tJerk);
    if (isGreaterOrEqualWithin(t, tJerk) && isLessBeyond(t, tRamp))
        return from + D * tJerk / (2 * tRamp) + D * (t - tJerk) / tRamp;
    // Mirrors the first parabola, measured back from the end: 0 to 10 with tRamp 2 and tJerk 1
    // gives 7.5 at t = 2.
    if (isGreaterOrEqualWithin(t, tRamp) && isLessBeyond(t, tRamp + tJerk)) {
        const double remaining = tRamp + tJerk - t;
        return to - D * remaining * remaining / (2 * tRamp * tJerk);
    }
    return to;
}
