#pragma once

#include "firmware/native/NativeJoinStops.h"
#include "firmware/native/NativePath.h"
#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativePlanningError.h"

#include <optional>
#include <vector>

// The arc lengths at which the native planner evaluates its constraints:
// an adaptive grid fine enough for the path's curvature, refined by the
// phase changes of the S-curves the motion will need, and the constraint
// points with their speed ceilings. Every step clears its output first.
namespace FirmwareMirror::NativePlanning {

// A stretch of the path that an earlier attempt could not plan: its grid is
// made finer by spacingFactor and its speeds lower by speedFactor.
struct CorrectionZone
{
    double start = 0.0; // mm
    double end = 0.0;
    double speedFactor = 1.0;
    double spacingFactor = 1.0;
};

struct ConstraintPoint
{
    double arcLength = 0.0;
    NativeGeometry::NativePathPoint point; // the path evaluated at arcLength
    double ceiling = 0.0;                  // fastest admissible speed there, mm/s
    double profileSpeed = 0.0;
    double profileAcceleration = 0.0;
    bool anchor = false; // the motion stops here
    bool prescribed = false;
    double prescribedSpeed = 0.0;
};

// A speed the S-curve phases are planned between.
struct SpeedKnot
{
    double arcLength = 0.0;
    double speed = 0.0;
};

// Ascending arc lengths from 0 to the path's length: every primitive halved,
// each half subdivided until an interval is short enough (zones shorten the
// spacing), nearly straight and close to its chord.
std::optional<PlanningError> buildAdaptiveGrid(const NativeGeometry::NativePath &path,
                                               const NativePathPlannerConfig &config,
                                               const std::vector<CorrectionZone> &zones, std::vector<double> &grid);

// The start and end states, the interior anchors (speed 0) and caps,
// ascending; of coinciding knots the slowest is kept.
std::vector<SpeedKnot> sCurveKnots(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                   const std::vector<double> &anchors, const std::vector<CornerCap> &caps);
// Adds the phase changes of the fastest ramps between consecutive knots to
// the grid, where no grid point or other added point lies within 0.002 mm.
std::optional<PlanningError> insertSCurveBreakpoints(const NativeGeometry::NativePath &path,
                                                     const NativePathPlannerConfig &config,
                                                     const std::vector<double> &anchors,
                                                     const std::vector<CornerCap> &caps, std::vector<double> &grid);

// The fastest speed at which the feed and the axis velocity, acceleration
// and jerk limits allow a path point to be passed; 0 for an evaluation
// without a valid, finite frame.
double speedCeiling(const std::optional<NativeGeometry::NativePathPoint> &evaluation,
                    const NativePathPlannerConfig &config);

// One point per grid value, with its ceiling lowered at primitive starts
// (one-sided evaluations), caps and zones, set to 0 at anchors, and held up
// near the start to what a ramp from the start speed allows.
std::optional<PlanningError> buildConstraintGrid(const NativeGeometry::NativePath &path,
                                                 const NativePathPlannerConfig &config,
                                                 const std::vector<double> &grid, const std::vector<double> &anchors,
                                                 const std::vector<CornerCap> &caps,
                                                 const std::vector<CorrectionZone> &zones,
                                                 std::vector<ConstraintPoint> &points);

} // namespace FirmwareMirror::NativePlanning
