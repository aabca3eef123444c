#pragma once

#include "planning/native/geometry/NativePrimitive.h"

// An affine map of the plane: a point goes to (xx x + xy y + tx, yx x + yy y + ty).
// The factories and compose throw std::invalid_argument for values that are
// not finite.
namespace FiberInkvane::NativeGeometry {

struct NativeAffineTransform
{
    double xx = 1.0;
    double xy = 0.0;
    double yx = 0.0;
    double yy = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    static NativeAffineTransform identity();
    static NativeAffineTransform translation(double tx, double ty);
    static NativeAffineTransform scaling(double sx, double sy);
    // Counter-clockwise by angle radians.
    static NativeAffineTransform rotation(double angle);
    // Applies first, then second.
    static NativeAffineTransform compose(const NativeAffineTransform &first,
                                         const NativeAffineTransform &second);

    NativeVec2 applyToPoint(NativeVec2 point) const;
    NativeVec2 applyToVector(NativeVec2 vector) const;
    double determinant() const;
    bool isFinite() const;
};

// The image of a primitive. A circle arc stays a circle arc under a
// similarity and becomes an ellipse arc otherwise. Results pass through the
// kind's constructor; a transform that is not finite throws.
NativePrimitive transformPrimitive(const NativePrimitive &primitive, const NativeAffineTransform &transform);

} // namespace FiberInkvane::NativeGeometry
