/*
 * Derives new paths from existing ones by mapping all primitives or by putting one segment between
 * two paths. The transform goes through the path constructor because lengths may change, while the
 * splice assembles the members itself so that finished tables are copied and only the middle one
 * is built.
 */
#include "planning/native/geometry/NativePathEdits.h"

#include <exception>
#include <stdexcept>

namespace FiberInkvane::NativeGeometry {

NativePath transformPath(const NativePath &path, const NativeAffineTransform &transform)
{
    if (!transform.isFinite())
        throw std::invalid_argument("Affine transform must be finite");
    std::vector<NativeSegment> segments;
    segments.reserve(path.segments.size());
    for (const NativeSegment &segment : path.segments)
        segments.emplace_back(transformPrimitive(segment.primitive, transform), segment.provenance);
    return NativePath(segments, path.joins, path.closure, path.seamJoin, path.arcLengthOptions);
}

// Each side needs a segment for its join to meet and one table per segment, since tables are taken
// over by position.
static bool nativeSpliceSideUsable(const NativePath &base, const NativePath &side)
{
    return !side.segments.empty() && side.parametrizations.size() == side.segments.size()
        && side.arcLengthOptions == base.arcLengthOptions;
}

std::optional<NativePath> spliceSegment(const NativePath &base, const NativePath &left, const NativeSegment &middle,
                                        const NativePath &right, const NativeJoin &leftJoin,
                                        const NativeJoin &rightJoin)
{
    if (!nativeSpliceSideUsable(base, left) || !nativeSpliceSideUsable(base, right))
        return std::nullopt;
    try {
        // The sides' own closure and seam join are ignored.
        NativePath result;
        result.closure = base.closure;
        result.seamJoin = base.seamJoin;
        result.arcLengthOptions = base.arcLengthOptions;

        result.segments = left.segments;
        result.segments.push_back(middle);
        result.segments.insert(result.segments.end(), right.segments.begin(), right.segments.end());

        // Sides of 2 and 3 segments give 6 segments and 1 + 1 + 1 + 2 = 5 joins, one fewer as
        // required.
        result.joins = left.joins;
        result.joins.push_back(leftJoin);
        result.joins.push_back(rightJoin);
        result.joins.insert(result.joins.end(), right.joins.begin(), right.joins.end());

        result.parametrizations = left.parametrizations;
        result.parametrizations.emplace_back(middle.primitive, base.arcLengthOptions);
        result.parametrizations.insert(result.parametrizations.end(), right.parametrizations.begin(),
                                       right.parametrizations.end());

        // Offsets of the right side shift by everything before it, so none are copied.
        result.updateArcLengthOffsets();
        result.validate();
        return result;
    } catch (const std::exception &) {
        // Reached when something throws, such as building the middle table with bad options;
        // geometry problems only set the status.
        return std::nullopt;
    }
}

} // namespace FiberInkvane::NativeGeometry
