#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"
#include "planning/native/planner/NativeSpeedProfile.h"

// The planner's entry: a native path and a configuration become verified,
// jerk-bounded motion sampled every period, or a status saying why not.
namespace FiberInkvane::NativePlanning {

// Only reads its arguments and keeps no state, so plans may run on several
// threads at once; the cancel callback is called on the calling thread.
NativePlanStatus planNativePath(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config);

} // namespace FiberInkvane::NativePlanning
