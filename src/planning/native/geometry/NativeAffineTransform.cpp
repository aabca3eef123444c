/*
 * Builds and combines affine maps and carries the five primitive kinds through them. Lines and
 * Bézier curves are mapped by their points and ellipse arcs by centre and axis vectors, while
 * circle arcs first need a test of whether the map keeps them circular. Points take the
 * translation, directions do not, and that split runs through the code. The mapped values are
 * handed to the primitive constructors.
 */
#include "planning/native/geometry/NativeAffineTransform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace FiberInkvane::NativeGeometry {

NativeAffineTransform NativeAffineTransform::identity()
{
    return {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
}

NativeAffineTransform NativeAffineTransform::translation(double tx, double ty)
{
    requireFinite(tx, "Translation X must be finite");
    requireFinite(ty, "Translation Y must be finite");
    return {1.0, 0.0, 0.0, 1.0, tx, ty};
}

NativeAffineTransform NativeAffineTransform::scaling(double sx, double sy)
{
    requireFinite(sx, "Scale X must be finite");
    requireFinite(sy, "Scale Y must be finite");
    return {sx, 0.0, 0.0, sy, 0.0, 0.0};
}

NativeAffineTransform NativeAffineTransform::rotation(double angle)
{
    requireFinite(angle, "Rotation angle must be finite");
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c, -s, s, c, 0.0, 0.0};
}

// This is the matrix product second * first. Moving by (1, 0) and then scaling by 2 gives tx = 2,
// so x = 3 goes to 8; in the opposite order it would go to 7.
NativeAffineTransform NativeAffineTransform::compose(const NativeAffineTransform &first,
                                                     const NativeAffineTransform &second)
{
    if (!first.isFinite() || !second.isFinite())
        throw std::invalid_argument("Affine transform must be finite");
    const NativeAffineTransform &a = first;
    const NativeAffineTransform &b = second;
    return {b.xx * a.xx + b.xy * a.yx,
            b.xx * a.xy + b.xy * a.yy,
            b.yx * a.xx + b.yy * a.yx,
            b.yx * a.xy + b.yy * a.yy,
            b.xx * a.tx + b.xy * a.ty + b.tx,
            b.yx * a.tx + b.yy * a.ty + b.ty};
}

NativeVec2 NativeAffineTransform::applyToPoint(NativeVec2 point) const
{
    return {xx * point.x + xy * point.y + tx, yx * point.x + yy * point.y + ty};
}

// Leaves out tx and ty, because a direction or axis vector does not change when the plane is
// shifted.
NativeVec2 NativeAffineTransform::applyToVector(NativeVec2 vector) const
{
    return {xx * vector.x + xy * vector.y, yx * vector.x + yy * vector.y};
}

// Negative when the map mirrors the plane, which nativeTransformCircleArc uses to reverse a sweep.
double NativeAffineTransform::determinant() const
{
    return xx * yy - xy * yx;
}

bool NativeAffineTransform::isFinite() const
{
    return std::isfinite(xx) && std::isfinite(xy) && std::isfinite(yx) && std::isfinite(yy)
        && std::isfinite(tx) && std::isfinite(ty);
}

static NativePrimitive nativeTransformCircleArc(const NativeCircleArc &arc, const NativeAffineTransform &t)
{
    // The columns are the images of the unit x and y axes. The map keeps circles circular exactly
    // when the two are equally long and perpendicular.
    const NativeVec2 c1{t.xx, t.yx};
    const NativeVec2 c2{t.xy, t.yy};
    const double e = vectorLength(c1);
    const double g = vectorLength(c2);
    // Compared with squared lengths, so it scales with them and has a floor of 2^-45 for small
    // maps. Scaling by (2, 2) passes with a difference of 0, while (2, 1) gives 3 and yields an
    // ellipse.
    const double tol = std::ldexp(1.0, -45) * std::max({1.0, e * e, g * g});
    const NativeVec2 center = t.applyToPoint(arc.center);
    if (std::fabs(e * e - g * g) <= tol && std::fabs(dot(c1, c2)) <= tol) {
        const double k = (e + g) / 2.0;
        // When the circle shrinks to almost a point, the mapped direction gives no reliable angle,
        // so the original angles are kept.
        if (k <= 1e-12)
            return NativeCircleArc(center, 0.0, arc.startAngle, arc.sweepAngle);
        const NativeVec2 direction = t.applyToVector({std::cos(arc.startAngle), std::sin(arc.startAngle)});
        // Mirroring x turns a start angle of 0 into pi and a sweep of pi/2 into -pi/2, so the arc
        // still runs between the images of its old ends.
        const double sign = t.determinant() < 0.0 ? -1.0 : 1.0;
        return NativeCircleArc(center, k * arc.radius, std::atan2(direction.y, direction.x),
                               arc.sweepAngle * sign);
    }
    // The angles stay as they are even under a mirror map, since the two scaled columns already
    // carry the stretch and orientation.
    return NativeEllipseArc(center, arc.radius * c1, arc.radius * c2, arc.startAngle, arc.sweepAngle);
}

NativePrimitive transformPrimitive(const NativePrimitive &primitive, const NativeAffineTransform &transform)
{
    if (!transform.isFinite())
        throw std::invalid_argument("Affine transform must be finite");
    // The case numbers follow the order of alternatives in NativePrimitive. Reordering them would
    // make std::get throw, and a new kind would land in the quintic default.
    switch (primitive.index()) {
    case 0: {
        const auto &line = std::get<NativeLine>(primitive);
        return NativeLine(transform.applyToPoint(line.start), transform.applyToPoint(line.end));
    }
    case 1:
        return nativeTransformCircleArc(std::get<NativeCircleArc>(primitive), transform);
    case 2: {
        const auto &arc = std::get<NativeEllipseArc>(primitive);
        return NativeEllipseArc(transform.applyToPoint(arc.center), transform.applyToVector(arc.cosineVector),
                                transform.applyToVector(arc.sineVector), arc.startAngle, arc.sweepAngle);
    }
    case 3: {
        // Bézier curves are affine invariant, so mapping the control points gives the exact image
        // of the curve.
        std::array<NativeVec2, 4> points = std::get<NativeCubicBezier>(primitive).controlPoints;
        for (NativeVec2 &point : points)
            point = transform.applyToPoint(point);
        return NativeCubicBezier(points);
    }
    default: {
        std::array<NativeVec2, 6> points = std::get<NativeQuinticBezier>(primitive).controlPoints;
        for (NativeVec2 &point : points)
            point = transform.applyToPoint(point);
        return NativeQuinticBezier(points);
    }
    }
}

} // namespace FiberInkvane::NativeGeometry
