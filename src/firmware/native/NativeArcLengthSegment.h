#pragma once

#include "firmware/native/NativePrimitive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Arc-length parametrisation of one primitive: its length and a table of
// knots from which a cubic Hermite interpolant gives the arc length at any
// parameter and, inverted, the parameter at any arc length. The table is
// built once, with the path; lookups afterwards allocate nothing.
namespace FirmwareMirror::NativeGeometry {

// Invalid values are replaced when a segment is built: absoluteTolerance
// (mm) by 1e-9 when not finite or <= 0, relativeTolerance by 1e-10 when not
// finite or negative (0 stays), maxParameterStep by 0.03125 when not finite,
// <= 0 or > 1. The two depth limits are used unchanged and compared as
// unsigned values, so a negative limit means none.
struct NativeArcLengthOptions
{
    double absoluteTolerance = 1e-9;
    double relativeTolerance = 1e-10;
    std::int32_t maxDepth = 20;
    double maxParameterStep = 0.03125;
    std::int32_t maxRefinementDepth = 8;
};

// Exact comparison of all five fields; a NaN never matches.
bool operator==(const NativeArcLengthOptions &a, const NativeArcLengthOptions &b);
inline bool operator!=(const NativeArcLengthOptions &a, const NativeArcLengthOptions &b) { return !(a == b); }

NativeArcLengthOptions effectiveArcLengthOptions(const NativeArcLengthOptions &options);

struct NativeArcLengthKnot
{
    double parameter = 0.0;
    double arcLength = 0.0;
    double speed = 0.0; // ds/dt
};

// Knots ascend in parameter; the first is (0, 0), the last (1, length)
// exactly. Lines and circle arcs hold just those two, with the constant
// speed. "Speed" is |dP/dt|, millimetres per unit of parameter.
struct NativeArcLengthSegment
{
    NativePrimitive primitive;
    NativeArcLengthOptions options; // effective values
    std::vector<NativeArcLengthKnot> knots;
    double length = 0.0;
};

NativeArcLengthSegment makeArcLengthSegment(const NativePrimitive &primitive,
                                            const NativeArcLengthOptions &options);

// Local arc length -> parameter in [0, 1]. NaN and s <= 0 give 0, s >=
// length gives 1; a segment no longer than its absolute tolerance gives 0.
double parameterAtArcLength(const NativeArcLengthSegment &segment, double s);
// Parameter -> local arc length, non-decreasing in t.
double arcLengthAtParameter(const NativeArcLengthSegment &segment, double t);
// parameterAtArcLength followed by evaluatePrimitive.
NativeDerivatives evaluateAtArcLength(const NativeArcLengthSegment &segment, double s);

// The interpolant of knot interval i (knots i and i + 1): arc length and
// ds/dt at t, held to the knot values outside the interval.
double hermiteArcLength(const NativeArcLengthSegment &segment, std::size_t interval, double t);
double hermiteSpeed(const NativeArcLengthSegment &segment, std::size_t interval, double t);

// |first derivative| at t, 0 where that is not finite.
double speedAt(const NativeArcLengthSegment &segment, double t);
// Five-point Gauss-Legendre integral of the speed over [a, b], never negative.
double gaussLegendre5(const NativeArcLengthSegment &segment, double a, double b);
// Adaptive bisection of that rule down to the options' maxDepth.
double adaptiveLength(const NativeArcLengthSegment &segment, double a, double b, double estimate,
                      std::int32_t depth, double tolerance);

} // namespace FirmwareMirror::NativeGeometry
