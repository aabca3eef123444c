#pragma once

#include "planning/native/geometry/NativePrimitive.h"

#include <cstdint>

namespace FiberInkvane::NativeGeometry {

enum class NativeSegmentOrigin : std::int32_t {
    Source = 0, // geometry given by the caller
    Generated = 1, // a bridge or blend curve made by this library
};

// Where a segment came from, so that results can be traced back to the
// caller's elements.
struct NativeSegmentProvenance
{
    NativeSegmentOrigin origin = NativeSegmentOrigin::Source;
    std::uint64_t sourceElement = 0;
    std::uint64_t sourceId = 0; // a blend of two segments of one source keeps it, else 0
    bool hasSourceRange = false;
    double sourceStart = 0.0; // parameter range of the source element covered
    double sourceEnd = 1.0;
    std::uint64_t generatedId = 0; // nonzero for Generated segments
    std::uint64_t leftSourceElement = 0;
    std::uint64_t rightSourceElement = 0;
};

// The provenance of the part [t0, t1] of a segment; t0 > t1 runs backwards.
// A Generated segment without a range keeps none.
NativeSegmentProvenance remapProvenance(const NativeSegmentProvenance &provenance, double t0, double t1);

struct NativeSegment
{
    NativePrimitive primitive;
    NativeSegmentProvenance provenance;

    NativeSegment() = default;
    NativeSegment(const NativePrimitive &primitive, const NativeSegmentProvenance &provenance)
        : primitive(primitive), provenance(provenance)
    {
    }
};

} // namespace FiberInkvane::NativeGeometry
