#pragma once

#include "planning/native/geometry/NativeAffineTransform.h"
#include "planning/native/geometry/NativePath.h"

#include <optional>

namespace FiberInkvane::NativeGeometry {

// Every primitive mapped, provenance, joins and closure kept, tables rebuilt
// and validated anew. A transform that is not finite throws.
NativePath transformPath(const NativePath &path, const NativeAffineTransform &transform);

// left's segments, then middle, then right's, joined by leftJoin and
// rightJoin, with base's closure, seam join and options. The tables of left
// and right are reused, so all three must share base's arc-length options
// exactly; otherwise, or when building fails, no path. The path is returned
// whatever its validation status.
std::optional<NativePath> spliceSegment(const NativePath &base, const NativePath &left, const NativeSegment &middle,
                                        const NativePath &right, const NativeJoin &leftJoin,
                                        const NativeJoin &rightJoin);

} // namespace FiberInkvane::NativeGeometry
