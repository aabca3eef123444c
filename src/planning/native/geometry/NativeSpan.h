#pragma once

#include "planning/native/geometry/NativeGeometryCode.h"
#include "planning/native/geometry/NativePath.h"

#include <optional>
#include <string>

namespace FiberInkvane::NativeGeometry {

// path is present only when code is Ok.
struct NativeSpanResult
{
    NativeGeometryCode code = NativeGeometryCode::Ok;
    std::string message;
    std::optional<NativePath> path;
};

// The exact, open part of path between two path arc lengths: whole segments
// are copied with their tables, cut ones become sub-primitives of the same
// kind. Crosses the seam of a closed path when start > end, and runs
// backwards along an open one. Never throws; the input is never changed.
NativeSpanResult extractSpan(const NativePath &path, double startArcLength, double endArcLength);

} // namespace FiberInkvane::NativeGeometry
