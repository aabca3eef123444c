/*
 * Carries a segment's recorded source range over to a part of that segment by linear
 * interpolation.
 */
#include "planning/native/geometry/NativeSegment.h"

namespace FiberInkvane::NativeGeometry {

NativeSegmentProvenance remapProvenance(const NativeSegmentProvenance &provenance, double t0, double t1)
{
    NativeSegmentProvenance result = provenance;
    if (provenance.hasSourceRange) {
        const double width = provenance.sourceEnd - provenance.sourceStart;
        // A range of 0.2 to 0.6 cut at 0.25 and 0.75 becomes 0.3 to 0.5; t0 > t1 gives a
        // descending range.
        result.sourceStart = provenance.sourceStart + t0 * width;
        result.sourceEnd = provenance.sourceStart + t1 * width;
    } else if (provenance.origin == NativeSegmentOrigin::Source) {
        result.hasSourceRange = true;
        result.sourceStart = t0;
        result.sourceEnd = t1;
    }
    return result;
}

} // namespace FiberInkvane::NativeGeometry
