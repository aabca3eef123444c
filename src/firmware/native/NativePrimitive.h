#pragma once

#include "firmware/native/NativeAffineTransform.h"
#include "firmware/native/NativeVector2D.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>

// The smallest unit of the native geometry: a primitive curve, evaluated by
// its own parameter t, which runs from 0 at its start to 1 at its end. Every
// evaluation and every sub-range first clamps t: NaN and values <= 0 become
// 0, values >= 1 become 1. Nothing here checks coordinates for finiteness;
// non-finite input propagates, and allFinite() is the caller's test.
namespace FirmwareMirror::NativeGeometry {

struct NativeLine
{
    NativeVector2D start;
    NativeVector2D end;
};

// Angle a = startAngle + t sweepAngle; a negative sweep runs clockwise.
struct NativeCircleArc
{
    NativeVector2D center;
    double radius = 0.0;
    double startAngle = 0.0;
    double sweepAngle = 0.0;
};

// center + cosineVector cos a + sineVector sin a, a as for the circle arc.
struct NativeEllipseArc
{
    NativeVector2D center;
    NativeVector2D cosineVector;
    NativeVector2D sineVector;
    double startAngle = 0.0;
    double sweepAngle = 0.0;
};

struct NativeCubicBezier
{
    std::array<NativeVector2D, 4> points;
};

struct NativeQuinticBezier
{
    std::array<NativeVector2D, 6> points;
};

// The kind index is the variant's index: 0 line, 1 circle arc, 2 ellipse
// arc, 3 cubic, 4 quintic.
using NativePrimitive = std::variant<NativeLine, NativeCircleArc, NativeEllipseArc,
                                     NativeCubicBezier, NativeQuinticBezier>;

enum class NativePrimitiveKind : std::int32_t {
    Line = 0,
    CircleArc = 1,
    EllipseArc = 2,
    CubicBezier = 3,
    QuinticBezier = 4,
};

// Position and the first three derivatives with respect to t.
struct NativeDerivatives
{
    NativeVector2D position;
    NativeVector2D first;
    NativeVector2D second;
    NativeVector2D third;
};

// Where a primitive came from. rangeStart/rangeEnd are the parameter range
// of the source element it covers, meaningful only with hasRange. The
// sub-index and the three extra fields are carried along unchanged.
struct NativeSourceProvenance
{
    std::int32_t sourceKind = 0; // 0: (part of) source geometry
    std::uint64_t sourceIndex = 0;
    std::uint64_t sourceSubIndex = 0;
    bool hasRange = false;
    double rangeStart = 0.0;
    double rangeEnd = 1.0;
    std::array<std::uint64_t, 3> extra = {0, 0, 0};
};

// The unit a native path is made of, copied by value everywhere.
struct NativeSegment
{
    NativeSegment() = default;
    NativeSegment(const NativePrimitive &primitive, const NativeSourceProvenance &provenance = {})
        : primitive(primitive), provenance(provenance)
    {
    }

    NativePrimitive primitive;
    NativeSourceProvenance provenance;
};
static_assert(std::is_trivially_copyable_v<NativeSegment>);

// End data of a curvature-continuous blend; it becomes a quintic.
struct NativeC2Blend
{
    NativeVector2D p;  // start position
    NativeVector2D d0; // start first derivative
    NativeVector2D a0; // start second derivative
    NativeVector2D q;  // end position
    NativeVector2D d1; // end first derivative
    NativeVector2D a1; // end second derivative
};

// A value that exists only under a condition (a curvature needs a regular
// tangent): value is 0 when valid is false.
struct NativeCurvatureValue
{
    double value = 0.0;
    bool valid = false;
};

// The two points unchanged, without checks.
NativeLine makeNativeLine(NativeVector2D start, NativeVector2D end);
// A negative radius becomes 0.
NativeCircleArc makeNativeCircleArc(NativeVector2D center, double radius, double startAngle,
                                    double sweepAngle);
// Start angle 0, sweep +2 pi counterclockwise, else -2 pi.
NativeCircleArc makeNativeFullCircle(NativeVector2D center, double radius, bool counterclockwise);
NativeCubicBezier makeNativeCubic(NativeVector2D p0, NativeVector2D p1, NativeVector2D p2,
                                  NativeVector2D p3);
NativeQuinticBezier makeNativeQuintic(NativeVector2D p0, NativeVector2D p1, NativeVector2D p2,
                                      NativeVector2D p3, NativeVector2D p4, NativeVector2D p5);

NativePrimitiveKind primitiveKind(const NativePrimitive &primitive);

NativeDerivatives evaluatePrimitive(const NativePrimitive &primitive, double t);

// True when none of the eight values is NaN or infinite.
bool allFinite(const NativeDerivatives &d);
bool allFinite(NativeVector2D a, NativeVector2D b, NativeVector2D c, NativeVector2D e);

// Signed curvature (positive for a left turn) and its derivative with
// respect to arc length. Valid only when every value of d is finite,
// minSpeed is finite and the speed |d.first| exceeds max(minSpeed, 0).
NativeCurvatureValue signedCurvature(const NativeDerivatives &d, double minSpeed);
NativeCurvatureValue curvatureRate(const NativeDerivatives &d, double minSpeed);
// 1 / curvature, +infinity where |curvature| <= max(curvatureFloor, 0).
NativeCurvatureValue curvatureRadius(const NativeDerivatives &d, double minSpeed,
                                     double curvatureFloor);

// Unchanged under a non-finite transform. A circle arc stays one only under
// a similarity (a mirror flips its sweep); otherwise it becomes an ellipse arc.
NativePrimitive transformPrimitive(const NativePrimitive &primitive,
                                   const NativeAffineTransform &transform);
// The piece from t0 to t1; t1 < t0 gives the piece run backwards.
NativePrimitive subPrimitive(const NativePrimitive &primitive, double t0, double t1);
// Meets p, d0, a0 at t = 0 and q, d1, a1 at t = 1.
NativeQuinticBezier c2BlendToQuintic(const NativeC2Blend &blend);

// NaN and t <= 0 give 0, t >= 1 gives 1.
double clampPrimitiveParameter(double t);

} // namespace FirmwareMirror::NativeGeometry
