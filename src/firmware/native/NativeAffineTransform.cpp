/*
 * Applies and chains 2D affine maps. Points take the offset and vectors do not, so composition
 * reuses the vector map to carry the first offset through the second linear part.
 */
#include "firmware/native/NativeAffineTransform.h"

namespace FirmwareMirror::NativeGeometry {

NativeAffineTransform NativeAffineTransform::rotation(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c, -s, s, c, 0.0, 0.0};
}

NativeVector2D NativeAffineTransform::map(NativeVector2D point) const
{
    return {m11 * point.x + m12 * point.y + dx, m21 * point.x + m22 * point.y + dy};
}

NativeVector2D NativeAffineTransform::mapVector(NativeVector2D vector) const
{
    return {m11 * vector.x + m12 * vector.y, m21 * vector.x + m22 * vector.y};
}

bool NativeAffineTransform::isFinite() const
{
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22)
        && std::isfinite(dx) && std::isfinite(dy);
}

// The order matters. A translation by (3, 0) followed by a scaling by 2 ends with the offset (6,
// 0), while the scaling followed by the translation ends with (3, 0).
NativeAffineTransform composeTransforms(const NativeAffineTransform &first,
                                        const NativeAffineTransform &second)
{
    if (!first.isFinite() || !second.isFinite())
        return NativeAffineTransform::identity();
    NativeAffineTransform r;
    // The matrix product second times first, because second acts on what first has already mapped.
    r.m11 = second.m11 * first.m11 + second.m12 * first.m21;
    r.m12 = second.m11 * first.m12 + second.m12 * first.m22;
    r.m21 = second.m21 * first.m11 + second.m22 * first.m21;
    r.m22 = second.m21 * first.m12 + second.m22 * first.m22;
    const NativeVector2D offset = second.mapVector({first.dx, first.dy});
    r.dx = offset.x + second.dx;
    r.dy = offset.y + second.dy;
    return r;
}

} // namespace FirmwareMirror::NativeGeometry
