#pragma once

#include "firmware/FirmwareMotion.h"

#include <QPointF>
#include <QVector>

// The final firmware's copy of the outline planner, which cuts what its
// native contour planner cannot plan. It is the legacy planner but for
// three things: a carried distance comes off the next period whole and
// short segments add up; the power follows the filtered speed every period,
// without step test or latch; and a cut commands its last point exactly and
// drains for a fixed time, so that it ends on that point.
namespace FwCombinedPlanner {

// The filters, the travel planner, the corner curves and the small routines
// are the legacy firmware's (FwCombinedPlanner::MAFilter,
// FwCombinedPlanner::planTravel, ...): one implementation serves both names.
using namespace FirmwareMotion;

// The speed cap at radius R less the whole carried distance, never below 0.
double localSpeedLimit(const Limits &limits, double radius, double t1, double t2, double carried,
                       double period);
// The next curve parameter, one period on. At the segment end the distance
// left to the end is added to what this call received, so that segments too
// short for one period pass their lengths on; otherwise it is cleared.
double advanceParameter(const CornerCurve &curve, double t, const Limits &limits, double t1, double t2,
                        double &carried, double period = FirmwareMotion::kPlannerPeriod);

// Plans one polyline (mm) of the block: the travel to its first point (the
// caller has already announced the path: no mark), then one cut segment a
// period with the block's cut speed, the machine's cut acceleration, jerk
// and position error, and power max(minimum, speed ratio x maximum) while
// moving, 0 at rest. Repeated points vanish. The last point is commanded
// exactly and the filters drain for their two lengths, whatever the sink's
// cancel flag says; otherwise a cancel or a curve parameter that is not a
// number ends the polyline early (its next segment becomes the last). The
// limits are not tested: the replay only gives positive ones. The head ends
// on the final position rounded to whole steps.
void planBlock(const FirmwareReplay::Internal::OutlineBlock &block, const QVector<QPointF> &polyline,
               FirmwareReplay::Internal::Head &head, FirmwareReplay::Internal::Sink &sink);

} // namespace FwCombinedPlanner
