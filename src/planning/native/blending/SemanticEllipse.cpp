/*
 * Turns a centre, two radii and a Qt transform into a closed path holding a single arc segment.
 * Input checks come first and return numbered failures. The shape is then built in local
 * coordinates as a circle or ellipse arc, mapped by transformPrimitive and wrapped with its source
 * provenance and a smooth seam.
 */
#include "planning/native/blending/SemanticEllipse.h"

#include "planning/native/geometry/NativeAffineTransform.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace FiberInkvane::NativeGeometry {

static SemanticEllipseResult semanticEllipseFailure(std::int32_t code, const char *message)
{
    SemanticEllipseResult result;
    result.code = code;
    result.message = message;
    return result;
}

SemanticEllipseResult preserveSemanticEllipse(NativeVec2 center, double radiusX, double radiusY,
                                              const QTransform &sceneTransform, std::uint64_t sourceId)
{
    if (!isFinite(center) || !std::isfinite(radiusX) || !std::isfinite(radiusY) || !(radiusX > 0.0)
        || !(radiusY > 0.0))
        return semanticEllipseFailure(1, "Semantic ellipse center/radii must be finite and radii positive");
    // QTransform orders its types by complexity with TxProject last, so this rejects just the
    // projective ones.
    if (sceneTransform.type() >= QTransform::TxProject)
        return semanticEllipseFailure(2, "Semantic ellipse requires an affine scene transform");
    // QTransform maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy).
    const NativeAffineTransform transform{sceneTransform.m11(), sceneTransform.m21(), sceneTransform.m12(),
                                          sceneTransform.m22(), sceneTransform.dx(), sceneTransform.dy()};
    if (!transform.isFinite())
        return semanticEllipseFailure(3, "Semantic ellipse scene transform must be finite");

    // The tolerance is relative for large radii and absolute below 1. For radii near 100 it is
    // about 1.4e-12, so 100 and 100 + 1e-12 count as a circle.
    const bool circle = std::fabs(radiusX - radiusY) <= 0x1p-46 * std::max({std::fabs(radiusX), std::fabs(radiusY), 1.0});
    try {
        const NativePrimitive shape = circle
            ? NativePrimitive(NativeCircleArc::fullCircle(center, radiusX, true))
            : NativePrimitive(NativeEllipseArc(center, {radiusX, 0.0}, {0.0, radiusY}, 0.0, 6.283185307179586));
        NativeSegmentProvenance provenance;
        provenance.origin = NativeSegmentOrigin::Source;
        provenance.sourceElement = 0;
        provenance.sourceId = sourceId;
        provenance.hasSourceRange = true;
        provenance.sourceStart = 0.0;
        provenance.sourceEnd = 1.0;
        // A circle can leave transformPrimitive as an ellipse arc when the scene scales unevenly,
        // though the message below still names the source shape.
        const NativeSegment segment(transformPrimitive(shape, transform), provenance);
        const NativeJoin seam{NativeJoinIntent::RequireSmooth, NativeStopPolicy::Default, 0.0};
        const NativeArcLengthOptions options{1e-9, 1e-10, 20, 0.03125, 8};

        SemanticEllipseResult result;
        result.code = 0;
        result.message = circle ? "Exact semantic circle preserved" : "Exact semantic ellipse preserved";
        // One segment has no interior joins, so the join list is empty and the seam connects the
        // arc's end to its own start.
        result.path = NativePath({segment}, {}, NativeClosure::Closed, seam, options);
        return result;
    } catch (const std::invalid_argument &) {
        return semanticEllipseFailure(4, "Native geometry rejected the semantic ellipse");
    }
}

} // namespace FiberInkvane::NativeGeometry
