#pragma once

#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativePlanningError.h"

#include <optional>
#include <vector>

namespace FirmwareMirror::NativeGeometry {
struct NativePath;
}

namespace FirmwareMirror::NativePlanning {

// A corner the motion may pass, but no faster than speed.
struct CornerCap
{
    double arcLength = 0.0;
    double speed = 0.0;
};

// Where the motion must stop (anchors: ascending arc lengths, none within
// 1e-12 of another) and where it must slow down for a corner (caps, in join
// order). Disconnected and degenerate joins and seams are errors; a closed
// path with a sharp seam stops at both its ends, which fails unless the
// configuration starts and ends at rest and is not periodic. Both lists are
// cleared first.
std::optional<PlanningError> analyzeJoins(const NativeGeometry::NativePath &path,
                                          const NativePathPlannerConfig &config,
                                          std::vector<double> &anchors, std::vector<CornerCap> &caps);

} // namespace FirmwareMirror::NativePlanning
