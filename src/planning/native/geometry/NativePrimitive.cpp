/*
 * Checks the numbers that define lines, arcs, ellipses and Bezier curves while they are built, and
 * turns boundary derivatives into a quintic blend. The constructors that take arguments store them
 * first and then pass them one after another to requireFinite, which throws at the first one that
 * is NaN or infinite. makeC2Blend checks its six vectors the same way, solves for control points
 * and hands those to the quintic constructor, which checks the computed points again. The fields
 * stay public, so these checks cover construction and not later writes.
 */
#include "planning/native/geometry/NativePrimitive.h"

#include <stdexcept>

namespace FiberInkvane::NativeGeometry {

double requireFinite(double value, const char *message)
{
    if (!std::isfinite(value))
        throw std::invalid_argument(message);
    return value;
}

NativeVec2 requireFinite(NativeVec2 value, const char *message)
{
    if (!isFinite(value))
        throw std::invalid_argument(message);
    return value;
}

NativeLine::NativeLine(NativeVec2 start, NativeVec2 end)
    : start(start), end(end)
{
    requireFinite(start, "Line start point must be finite");
    requireFinite(end, "Line end point must be finite");
}

NativeCircleArc::NativeCircleArc(NativeVec2 center, double radius, double startAngle, double sweepAngle)
    : center(center), radius(radius), startAngle(startAngle), sweepAngle(sweepAngle)
{
    requireFinite(center, "Circle center must be finite");
    // This check must stay alongside the sign test below: NaN < 0.0 is false, so a NaN radius
    // would pass that test.
    requireFinite(radius, "Circle radius must be finite");
    requireFinite(startAngle, "Circle start angle must be finite");
    requireFinite(sweepAngle, "Circle sweep angle must be finite");
    // -0.0 is not below zero and stays a valid point circle.
    if (radius < 0.0)
        throw std::invalid_argument("Circle radius cannot be negative");
}

NativeCircleArc NativeCircleArc::fullCircle(NativeVec2 center, double radius, bool counterClockwise)
{
    // 2π rounded to double, so the end point can differ from the start point in the last bits;
    // compare them with a tolerance.
    constexpr double twoPi = 6.283185307179586;
    return NativeCircleArc(center, radius, 0.0, counterClockwise ? twoPi : -twoPi);
}

NativeEllipseArc::NativeEllipseArc(NativeVec2 center, NativeVec2 cosineVector, NativeVec2 sineVector,
                                   double startAngle, double sweepAngle)
    : center(center), cosineVector(cosineVector), sineVector(sineVector),
      startAngle(startAngle), sweepAngle(sweepAngle)
{
    requireFinite(center, "Ellipse center must be finite");
    requireFinite(cosineVector, "Ellipse cosine vector must be finite");
    requireFinite(sineVector, "Ellipse sine vector must be finite");
    requireFinite(startAngle, "Ellipse start angle must be finite");
    requireFinite(sweepAngle, "Ellipse sweep angle must be finite");
}

// Delegates to the array constructor, so both forms share one check and one message.
NativeCubicBezier::NativeCubicBezier(NativeVec2 p0, NativeVec2 p1, NativeVec2 p2, NativeVec2 p3)
    : NativeCubicBezier(std::array<NativeVec2, 4>{p0, p1, p2, p3})
{
}

NativeCubicBezier::NativeCubicBezier(const std::array<NativeVec2, 4> &points)
    : controlPoints(points)
{
    for (const NativeVec2 &point : controlPoints)
        requireFinite(point, "Cubic Bezier control point must be finite");
}

NativeQuinticBezier::NativeQuinticBezier(const std::array<NativeVec2, 6> &points)
    : controlPoints(points)
{
    for (const NativeVec2 &point : controlPoints)
        requireFinite(point, "Quintic Bezier control point must be finite");
}

NativeQuinticBezier makeC2Blend(NativeVec2 startPosition, NativeVec2 startFirst, NativeVec2 startSecond,
                                NativeVec2 endPosition, NativeVec2 endFirst, NativeVec2 endSecond)
{
    // Checked before any arithmetic, so the message names the boundary value at fault instead of a
    // control point computed from it.
    requireFinite(startPosition, "Blend start position must be finite");
    requireFinite(startFirst, "Blend start first derivative must be finite");
    requireFinite(startSecond, "Blend start second derivative must be finite");
    requireFinite(endPosition, "Blend end position must be finite");
    requireFinite(endFirst, "Blend end first derivative must be finite");
    requireFinite(endSecond, "Blend end second derivative must be finite");

    // B'(0) = 5 (B1 - B0), B''(0) = 20 (B2 - 2 B1 + B0), mirrored at t = 1.
    const NativeVec2 b0 = startPosition;
    const NativeVec2 b1 = startPosition + startFirst / 5.0;
    // Solved from the second-derivative formula. In one coordinate, position 0, first 5 and second
    // 20 give b1 = 1 and b2 = 2 + 1 - 0 = 3; back again, 20 (3 - 2 + 0) = 20.
    const NativeVec2 b2 = 2.0 * b1 + startSecond / 20.0 - startPosition;
    const NativeVec2 b5 = endPosition;
    // The first derivative is subtracted here because B'(1) = 5 (B5 - B4). Position 10, first 5
    // and second 0 give b4 = 9 and b3 = 18 + 0 - 10 = 8.
    const NativeVec2 b4 = endPosition - endFirst / 5.0;
    const NativeVec2 b3 = 2.0 * b4 + endSecond / 20.0 - endPosition;
    // Finite inputs near the range of double can still overflow in the sums above; the constructor
    // then throws with its own control point message.
    return NativeQuinticBezier(std::array<NativeVec2, 6>{b0, b1, b2, b3, b4, b5});
}

} // namespace FiberInkvane::NativeGeometry
