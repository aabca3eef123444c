#pragma once

#include "firmware/native/NativePath.h"

#include <cstddef>
#include <optional>
#include <string>

// New native paths made from existing ones. The source path is never changed.
namespace FirmwareMirror::NativeGeometry {

struct NativeSpanResult
{
    NativeGeometryStatus code = NativeGeometryStatus::EmptyPath;
    std::string message;
    std::optional<NativePath> path; // present only for code Valid
};

// The part of a path between two arc lengths, as an open path. s1 < s0 runs
// backwards on an open path and through the seam on a closed one. Cut
// pieces get new tables and a provenance range narrowed to the piece.
NativeSpanResult extractArcLengthSpan(const NativePath &path, double s0, double s1);

// Every primitive mapped (unchanged under a non-finite transform), with
// joins, closure and options kept; validated anew.
NativePath transformNativePath(const NativePath &path, const NativeAffineTransform &transform);

// A copy with interior join index replaced, without a new validation;
// nothing when there is no such join.
std::optional<NativePath> withInteriorJoin(const NativePath &path, std::size_t index,
                                           const NativeJoin &join);

// A, the bridge and B in one path with the prototype's closure and options,
// validated anew. Nothing unless A and B have segments and tables and the
// prototype's options equal both A's and B's exactly.
std::optional<NativePath> concatenateNativePaths(const NativePath &prototype, const NativePath &a,
                                                 const NativeSegment &bridge, const NativePath &b,
                                                 const NativeJoin &joinA, const NativeJoin &joinB);

} // namespace FirmwareMirror::NativeGeometry
