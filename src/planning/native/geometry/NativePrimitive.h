#pragma once

#include "planning/native/geometry/NativeVec2.h"

#include <array>
#include <cstdint>
#include <variant>

// The five exact primitives of a native path, each parametrised over t in
// [0, 1]. Every constructor checks its arguments in field order and throws
// std::invalid_argument with the first failing check's message.
namespace FiberInkvane::NativeGeometry {

struct NativeLine
{
    NativeVec2 start;
    NativeVec2 end;

    NativeLine() = default;
    NativeLine(NativeVec2 start, NativeVec2 end);
};

// A negative sweep runs towards decreasing angles.
struct NativeCircleArc
{
    NativeVec2 center;
    double radius = 0.0;
    double startAngle = 0.0;
    double sweepAngle = 0.0;

    NativeCircleArc() = default;
    NativeCircleArc(NativeVec2 center, double radius, double startAngle, double sweepAngle);
    // Start angle 0, sweep +2π (counter-clockwise) or -2π.
    static NativeCircleArc fullCircle(NativeVec2 center, double radius, bool counterClockwise);
};

// Any affine image of a circle arc: the two vectors need be neither
// orthogonal nor of equal length.
struct NativeEllipseArc
{
    NativeVec2 center;
    NativeVec2 cosineVector;
    NativeVec2 sineVector;
    double startAngle = 0.0;
    double sweepAngle = 0.0;

    NativeEllipseArc() = default;
    NativeEllipseArc(NativeVec2 center, NativeVec2 cosineVector, NativeVec2 sineVector,
                     double startAngle, double sweepAngle);
};

struct NativeCubicBezier
{
    std::array<NativeVec2, 4> controlPoints{};

    NativeCubicBezier() = default;
    NativeCubicBezier(NativeVec2 p0, NativeVec2 p1, NativeVec2 p2, NativeVec2 p3);
    explicit NativeCubicBezier(const std::array<NativeVec2, 4> &points);
};

struct NativeQuinticBezier
{
    std::array<NativeVec2, 6> controlPoints{};

    NativeQuinticBezier() = default;
    explicit NativeQuinticBezier(const std::array<NativeVec2, 6> &points);
};

// The alternative order is the kind index; operations dispatch on it.
using NativePrimitive = std::variant<NativeLine, NativeCircleArc, NativeEllipseArc,
                                     NativeCubicBezier, NativeQuinticBezier>;

enum class NativePrimitiveKind : std::uint32_t {
    Line = 0,
    CircleArc = 1,
    EllipseArc = 2,
    CubicBezier = 3,
    QuinticBezier = 4,
};

inline NativePrimitiveKind primitiveKind(const NativePrimitive &primitive)
{
    return static_cast<NativePrimitiveKind>(primitive.index());
}

// The quintic whose position, first and second derivative equal the given
// values at t = 0 and t = 1. A C2 blend has no kind of its own.
NativeQuinticBezier makeC2Blend(NativeVec2 startPosition, NativeVec2 startFirst, NativeVec2 startSecond,
                                NativeVec2 endPosition, NativeVec2 endFirst, NativeVec2 endSecond);

} // namespace FiberInkvane::NativeGeometry
