#pragma once

#include "firmware/FirmwareMotion.h"

// The legacy firmware's outline planner, as the machine runs it: for each
// contour of a cut block it travels to the first point and drives a
// commanded point along corner curves through the points at the locally
// capped speed, one point a millisecond; the commanded velocity passes, per
// axis, through two moving averages in series, and the filtered motion is
// pushed as one cut segment a millisecond, its power from the filtered speed.
namespace FwV14Planner {

// The filters, the travel planner, the corner curves and the small routines
// are the same in the final firmware's copy: one implementation serves both
// names (FwV14Planner::MAFilter, FwV14Planner::planTravel, ...).
using namespace FirmwareMotion;

// The speed cap at radius R; the carried distance lowers it by at most half.
double localSpeedLimit(const Limits &limits, double radius, double t1, double t2, double carried,
                       double period);
// The next curve parameter, one period on. At the segment end the distance
// from the last commanded point to the end becomes the carried distance
// (slowing the next segment's first period); otherwise it is cleared.
double advanceParameter(const CornerCurve &curve, double t, const Limits &limits, double t1, double t2,
                        double &carried, double period = FirmwareMotion::kPlannerPeriod);

// Plans the window's segment start -> end, one cut segment a period. With
// `flush` the filters then drain at the last commanded point until the
// speed vanishes. Returns 1 when the segment ended (or was a point), 0 when
// it stopped: cancelled, or the curve parameter was not a number.
int planSegment(PlannerState &state, const Limits &limits, double &carried, bool flush);

// Plans every contour of a cut block: the travel to its first point, its
// mark, and its cut. Nothing at all for a cut speed, acceleration or jerk
// not above 0. Stops at once when the sink is cancelled; the head then
// stays at the end of the last finished contour or the first point of the
// interrupted one. A finished contour leaves the head on its last step.
void planBlock(const FirmwareReplay::Internal::OutlineBlock &block, FirmwareReplay::Internal::Head &head,
               FirmwareReplay::Internal::Sink &sink);

} // namespace FwV14Planner
