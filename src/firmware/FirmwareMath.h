#pragma once

#include "geometry/NumericHelpers.h"

// Small math and text routines of the machine's firmware. Both firmware
// generations carry them (FwV14Planner and FwCombinedPlanner name them);
// the outline planners use the vector and the zero test, the rest is kept as
// the firmware has it.
namespace FirmwareMotion {

// A point or vector as the firmware stores it: x, y and a z that stays 0.
struct Vec3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

Vec3 scaled(const Vec3 &v, double factor);
Vec3 scaled(double factor, const Vec3 &v);
// Both forms divide the vector's components by the scalar.
Vec3 divided(const Vec3 &v, double divisor);
Vec3 divided(double divisor, const Vec3 &v);

// The tolerant comparisons, degrees and radians, the quadratic and cubic
// roots, the nearest value and the collection of real roots are the
// geometry kernel's, which the firmware has alike.
using ::definitelyGreater;
using ::definitelyLess;
using ::greaterOrNearlyEqual;
using ::isNearZero;
using ::lessOrNearlyEqual;
using ::nearlyEqual;
using ::tolerantLarger;
using ::tolerantSmaller;
using ::degreesToRadians;
using ::radiansToDegrees;
using ::solveQuadratic;
using ::cubicRealRoot;
using ::nearestValue;
using ::filterRealRoots;

// An angle below -1e-8 moved up by 2 pi: the wrap of the outline planners'
// vector angle.
double wrapAngle(double angle);
// value modulo period, in [0, period); the value itself for a period not above 0.
double wrapByPeriod(double value, double period);

// Reverses the first `count` characters in place.
void reverseCharacters(char *text, int count);
// Decimal digits with a "-" before negatives, "0" for zero, and a closing
// NUL; `text` holds at least 12 characters. Returns the digits written.
int writeInteger(int value, char *text);
// The firmware's lenient number reading: "." starts the fraction, a "-" is
// skipped and makes the result negative when it comes first, and every
// other character counts as its code minus that of "0".
float readDecimal(const char *text);            // up to the NUL
float readDecimal(const char *text, int count); // the first `count` characters

// A value moving from a to b at time t over the linear time D, its corners
// rounded over the blend time B (breakpoints compared within 1e-8).
double blendedRamp(double a, double b, double t, double linearTime, double blendTime);

// 101 taps over the last 101 samples, newest first.
struct RingFilter101
{
    double ring[101] = {};
    unsigned char position = 0;

    void reset();
    double feed(double sample, const double *taps);
};

// next - previous around point i; the ends take their single neighbour.
// False, and nothing written, for an index outside the list.
bool centralDifferenceTangent(const Vec3 *points, int count, int i, Vec3 *tangent);

} // namespace FirmwareMotion
