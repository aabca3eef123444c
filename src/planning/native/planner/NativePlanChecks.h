#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"

#include <optional>

namespace FiberInkvane::NativePlanning {

// The checks a plan starts with, in a fixed order; the first that fails
// decides. Nothing when the path and configuration can be planned.
std::optional<NativePlanFailure> checkPlannerInput(const NativeGeometry::NativePath &path,
                                                   const NativePathPlannerConfig &config);

} // namespace FiberInkvane::NativePlanning
