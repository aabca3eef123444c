#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"

#include <optional>
#include <vector>

// The arc lengths a speed profile is planned on: where the motion must stop,
// an adaptive grid dense where the path bends, and per grid point its path
// sample and speed ceiling.
namespace FiberInkvane::NativePlanning {

// A stretch of path that an earlier attempt failed on: slower and, where
// spacingFactor < 1, more finely gridded in every later attempt.
struct CorrectionZone
{
    double start = 0.0;
    double end = 0.0;
    double speedFactor = 1.0;
    double spacingFactor = 1.0;
};

struct NativeConstraintPoint
{
    double arcLength = 0.0;
    NativeGeometry::NativePathSample sample;
    double speedCeiling = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    bool isAnchor = false;
    bool isPrescribed = false;
    double prescribedSpeed = 0.0;
};

using NativeStageResult = std::optional<NativePlanFailure>;

// Ascending arc lengths at which the speed must be 0.
NativeStageResult collectJoinAnchors(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                    std::vector<double> &anchors);
NativeStageResult buildAdaptiveGrid(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                   const std::vector<CorrectionZone> &zones, std::vector<double> &grid);
NativeStageResult buildConstraintGrid(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                     const std::vector<double> &grid, const std::vector<double> &anchors,
                                     const std::vector<CorrectionZone> &zones,
                                     std::vector<NativeConstraintPoint> &points);
// The highest speed the feed and the axis limits allow at the sample; 0 for
// a sample that cannot be evaluated.
double speedCeiling(const std::optional<NativeGeometry::NativePathSample> &sample,
                    const NativePathPlannerConfig &config);
// The sample one representable step from a toward b, so that an interval
// end on a join belongs to the segment inside the interval.
std::optional<NativeGeometry::NativePathSample> sampleInside(const NativeGeometry::NativePath &path, double a,
                                                             double b);

} // namespace FiberInkvane::NativePlanning
