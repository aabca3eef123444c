#pragma once

// Small math and text routines of the machine's firmware. Both firmware
// generations carry them (FwV14Planner and FwCombinedPlanner name them);
// the outline planners use the vector, the angle wrap and the zero test,
// the rest is kept as the firmware has it.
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

// |a - b| < tolerance.
bool nearlyEqual(double a, double b, double tolerance);
// a exceeds b, or falls short of it, by more than the tolerance.
bool definitelyGreater(double a, double b, double tolerance);
bool definitelyLess(double a, double b, double tolerance);
// Below, or above, or within the tolerance.
bool lessOrNearlyEqual(double a, double b, double tolerance);
bool greaterOrNearlyEqual(double a, double b, double tolerance);
// |value| < tolerance.
bool isNearlyZero(double value, double tolerance);
// Keep the second value when the two lie within the tolerance.
double tolerantMax(double a, double b, double tolerance);
double tolerantMin(double a, double b, double tolerance);

// An angle below -1e-8 moved up by 2 pi: the wrap of the outline planners'
// vector angle.
double wrapAngle(double angle);
// value modulo period, in [0, period); the value itself for a period not above 0.
double wrapByPeriod(double value, double period);
double degreesToRadians(double degrees);
double radiansToDegrees(double radians);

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

// Roots of a x² + b x + c: 1 with two real roots, 0 with a double root (a
// discriminant within 1e-8 of 0), -1 with none or for |a| < 1e-8 (both NaN).
int quadraticRoots(double a, double b, double c, double *first, double *second);
// One real root of a x³ + b x² + c x + d by Cardano's formula; NaN for |a| < 1e-8.
double cubicRoot(double a, double b, double c, double d);

// Index of the value nearest to `target` (the first of equal distances);
// -1 for an empty array.
int nearestIndex(const double *values, int count, double target);
struct KeyedValue
{
    double key = 0.0;
    double value = 0.0;
};
// Copies the values of the records whose key is within 1e-8 of 0 into
// `values` (room for `count`); returns how many.
int valuesWithZeroKey(const KeyedValue *records, int count, double *values);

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
