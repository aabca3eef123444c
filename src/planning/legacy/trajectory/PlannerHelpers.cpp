/*
 * Gives the planners their numeric helpers, almost all of them thin forwards to global functions
 * from the geometry kernel. Tolerances and output buffers pass straight through, so the edge cases
 * are decided there. Only solveCubic calculates here, because it needs real-valued powers.
 */
#include "planning/legacy/trajectory/PlannerHelpers.h"

#include "geometry/NumericHelpers.h"

#include <cmath>

namespace trajectoryPlanner {

bool isEqualWithin(double a, double b, double tol)
{
    return ::nearlyEqual(a, b, tol);
}

bool isGreaterBeyond(double a, double b, double tol)
{
    return ::definitelyGreater(a, b, tol);
}

bool isLessBeyond(double a, double b, double tol)
{
    return ::definitelyLess(a, b, tol);
}

bool isLessOrEqualWithin(double a, double b, double tol)
{
    return ::lessOrNearlyEqual(a, b, tol);
}

bool isGreaterOrEqualWithin(double a, double b, double tol)
{
    return ::greaterOrNearlyEqual(a, b, tol);
}

bool isZeroWithin(double a, double tol)
{
    return ::isNearZero(a, tol);
}

double maxBeyond(double a, double b, double tol)
{
    return ::tolerantLarger(a, b, tol);
}

double minBeyond(double a, double b, double tol)
{
    return ::tolerantSmaller(a, b, tol);
}

void wrapAngleWithin(double &angle, double tol)
{
    ::wrapAngle(angle, tol);
}

double toDegrees(double x)
{
    return ::radiansToDegrees(x);
}

double toRadians(double x)
{
    return ::degreesToRadians(x);
}

// The leading :: matters here and in the other forwards that share the kernel's name: without it
// the function would call itself.
int solveQuadratic(double out[2], double a, double b, double c)
{
    return ::solveQuadratic(out, a, b, c);
}

void solveCubic(double *out, double a, double b, double c, double d)
{
    // Unlike the kernel's cubic, which goes through the complex plane, the
    // planners expect real powers: a negative radicand must come back as NaN.
    const double third = 0.3333333333333333;
    // a must not be 0, since the result divides by it. For x³ − 8, d0 = 0 and d1 = −216, so s =
    // 216, k is the cube root of 432 (about 7.56), and the last term gives 0.7937 · 7.56 / 3 = 2.
    const double d0 = b * b - 3 * a * c;
    const double d1 = 2 * b * b * b - 9 * a * b * c + 27 * a * a * d;
    const double s = std::pow(d1 * d1 - 4 * d0 * d0 * d0, 0.5);
    const double k = std::pow(s - d1, third);
    out[0] = -(b / a) / 3 - (3 * a * c - b * b) * (1.2599210498948732 / a) * std::pow(s - d1, -third) / 3
        + (0.7937005259840998 / a) * k / 3;
}

int collectRealRoots(double *out, const std::complex<double> *values, double count)
{
    return ::filterRealRoots(out, values, count);
}

void nearestValue(double *out, double x, const double *values, int count)
{
    ::nearestValue(out, x, values, count);
}

void printValues(const std::vector<double> &values)
{
    ::printValues(values);
}

} // namespace trajectoryPlanner
