#pragma once

#include "firmware/native/NativeVector2D.h"

namespace FirmwareMirror::NativeGeometry {

// (x, y) -> (m11 x + m12 y + dx, m21 x + m22 y + dy). Default-constructed
// it is the identity.
struct NativeAffineTransform
{
    double m11 = 1.0;
    double m12 = 0.0;
    double m21 = 0.0;
    double m22 = 1.0;
    double dx = 0.0;
    double dy = 0.0;

    static NativeAffineTransform identity() { return {}; }
    static NativeAffineTransform translation(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
    static NativeAffineTransform scaling(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    // Counterclockwise by angle (radians).
    static NativeAffineTransform rotation(double angle);

    NativeVector2D map(NativeVector2D point) const;
    // The linear part only, for directions and derivatives.
    NativeVector2D mapVector(NativeVector2D vector) const;
    double determinant() const { return m11 * m22 - m12 * m21; }
    bool isFinite() const;
};

// first, then second. When either holds a non-finite value the result is
// the identity, so that a broken transform never reaches the geometry.
NativeAffineTransform composeTransforms(const NativeAffineTransform &first,
                                        const NativeAffineTransform &second);

} // namespace FirmwareMirror::NativeGeometry
