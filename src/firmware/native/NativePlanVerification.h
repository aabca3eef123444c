#pragma once

#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativeTimeLaw.h"
#include "firmware/native/NativeTimeReparameterization.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace FirmwareMirror::NativePlanning {

// Samples the plan densely through the output map (at least 33 times per
// piece, about checksPerPeriod per output period) and checks every sample
// against the caller's own limits, not the working copies'. The first
// violation is the issue: 11 geometry, 19 monotonicity, 20 feed, 21 and 22
// scalar acceleration and jerk, 23 to 28 the axes; 31 when cancelled.
std::optional<PlanIssue> verifyPlan(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                    const std::vector<TimePiece> &pieces, const TimeReparameterization &map,
                                    std::uint32_t attempt);

} // namespace FirmwareMirror::NativePlanning
