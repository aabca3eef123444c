#pragma once

#include "planning/native/geometry/NativePrimitive.h"

#include <optional>

// Position, derivatives and curvature of a primitive. Parameters are clamped
// to [0, 1] and NaN counts as 0, so evaluation never fails.
namespace FiberInkvane::NativeGeometry {

// Derivatives are with respect to the primitive's own parameter t.
struct NativePrimitiveSample
{
    NativeVec2 position;
    NativeVec2 firstDerivative;
    NativeVec2 secondDerivative;
    NativeVec2 thirdDerivative;
};

NativePrimitiveSample evaluatePrimitive(const NativePrimitive &primitive, double t);

// The same kind over [t0, t1]; runs backwards when t0 > t1. Throws only
// through the Bezier constructors' finiteness check.
NativePrimitive subPrimitive(const NativePrimitive &primitive, double t0, double t1);

// cross(D1, D2) / |D1|³; empty unless the sample is finite and its speed is
// above max(minSpeed, 0).
std::optional<double> signedCurvature(const NativePrimitiveSample &sample, double minSpeed);
// 1 / κ, +∞ when |κ| is not above max(curvatureFloor, 0).
std::optional<double> radiusOfCurvature(const NativePrimitiveSample &sample, double minSpeed,
                                        double curvatureFloor);
// dκ/ds, valid under the same conditions as signedCurvature.
std::optional<double> curvatureRate(const NativePrimitiveSample &sample, double minSpeed);

} // namespace FiberInkvane::NativeGeometry
