/*
 * Supplies tolerant comparisons, angle conversion and closed-form polynomial roots for the
 * geometry code. The cubic and quartic formulas are evaluated in complex numbers, because real
 * roots can pass through complex intermediate values; realOrNaN then turns the result back into a
 * real number or NaN. The four quartic roots share quarticTerms and differ only in signs and in
 * which of its terms they use. The functions keep no state between calls.
 */
#include "geometry/NumericHelpers.h"

#include "geometry/DiagnosticOutput.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using Complex = std::complex<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Beyond this magnitude stepping by 2π is slow or no longer changes the value.
const double kWrapStepLimit = 1.0e6;

// Principal powers. Real non-negative radicands use the real functions so that
// the cases the closed forms handle in real arithmetic keep their exact digits.
Complex principalPow(Complex z, double exponent)
{
    if (z.imag() == 0.0 && z.real() >= 0.0)
        return Complex(std::pow(z.real(), exponent), 0.0);
    return std::pow(z, exponent);
}

Complex principalSqrt(Complex z)
{
    if (z.imag() == 0.0 && z.real() >= 0.0)
        return Complex(std::sqrt(z.real()), 0.0);
    return std::sqrt(z);
}

double realOrNaN(Complex z)
{
    // The negated comparison is also true for NaN. An imaginary part below 1e-8 is taken as
    // rounding residue and dropped.
    if (std::isnan(z.real()) || std::isnan(z.imag()) || !(std::abs(z.imag()) < 1e-8))
        return kNaN;
    return z.real();
}

// j enters all four roots, k1 only roots 1 and 2, and k2 only roots 3 and 4.
struct QuarticTerms
{
    Complex j;
    Complex k1;
    Complex k2;
};

QuarticTerms quarticTerms(double a, double b, double c, double d, double e)
{
    // a must not be zero, since the terms below divide by its square and cube.
    const double delta0 = c * c - 3 * b * d + 12 * a * e;
    const double delta1 = 2 * c * c * c - 9 * b * c * d + 27 * b * b * e + 27 * a * d * d - 72 * a * c * e;
    const Complex r = principalSqrt(Complex(delta1 * delta1 - 4 * delta0 * delta0 * delta0, 0.0));
    const Complex s = principalPow(r + delta1, 1.0 / 3.0);
    const double cbrt2 = std::pow(2.0, 1.0 / 3.0);
    const double cbrt4 = std::pow(2.0, 2.0 / 3.0);
    const double twoPow43 = std::pow(2.0, 4.0 / 3.0);

    QuarticTerms t;
    t.j = principalSqrt((2.0 * cbrt4 * a * s + 4.0 * cbrt2 * a * delta0 / s + 3 * b * b - 8 * a * c) / (a * a));
    const double u = b * b * b - 4 * a * b * c + 8 * a * a * d;
    const Complex w = twoPow43 * a * a * delta0 / s + 8 * a * a * c - 3 * a * b * b + cbrt4 * a * a * s;
    const double sqrt3 = std::sqrt(3.0);
    // k1 and k2 differ only in the sign before the u / j part, so j has to be computed first.
    t.k1 = principalSqrt(-(w - 3.0 * sqrt3 * u / t.j) / (a * a * a));
    t.k2 = principalSqrt(-(w + 3.0 * sqrt3 * u / t.j) / (a * a * a));
    return t;
}

} // namespace

bool nearlyEqual(double a, double b, double tol)
{
    // Two equal infinities do not count as nearly equal, because their difference is NaN.
    return std::abs(b - a) < tol;
}

bool definitelyGreater(double a, double b, double tol)
{
    return std::abs(b - a) > tol && a - b > 0;
}

bool definitelyLess(double a, double b, double tol)
{
    return std::abs(b - a) > tol && a - b < 0;
}

bool lessOrNearlyEqual(double a, double b, double tol)
{
    return definitelyLess(a, b, tol) || nearlyEqual(a, b, tol);
}

bool greaterOrNearlyEqual(double a, double b, double tol)
{
    return definitelyGreater(a, b, tol) || nearlyEqual(a, b, tol);
}

bool isNearZero(double a, double tol)
{
    return std::abs(a) < tol;
}

double tolerantLarger(double a, double b, double tol)
{
    // Within the tolerance b wins even when a is slightly larger: 1.05 against 1.0 with tol 0.1
    // gives 1.0.
    return definitelyGreater(a, b, tol) ? a : b;
}

double tolerantSmaller(double a, double b, double tol)
{
    return definitelyLess(a, b, tol) ? a : b;
}

void wrapAngle(double &angle, double tol)
{
    // Infinity and NaN have no angle to wrap; stepping them would never end.
    if (!std::isfinite(angle))
        return;
    // fmod keeps the sign and leaves less than one turn, so the loops below need at most a step or
    // so.
    if (std::abs(angle) > kWrapStepLimit)
        angle = std::fmod(angle, kTwoPi);
    // -π/2 becomes 3π/2, while -1e-9 with a tol of 1e-6 is left as it is. The second loop treats
    // values just above 2π in the same way.
    while (std::abs(angle) > tol && angle < 0)
        angle += kTwoPi;
    while (std::abs(kTwoPi - angle) > tol && angle - kTwoPi > 0)
        angle -= kTwoPi;
}

double radiansToDegrees(double x)
{
    return (x * 180.0) / kPi;
}

double degreesToRadians(double x)
{
    return (x * kPi) / 180.0;
}

int solveQuadratic(double out[2], double a, double b, double c)
{
    if (std::abs(a) < 1e-8) {
        out[0] = out[1] = kNaN;
        return -1;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant > 0) {
        const double root = std::sqrt(discriminant);
        // For x² - 3x + 2 the discriminant is 1 and the roots come out as 2, then 1. With a
        // positive a the larger root is first; a negative a reverses the order.
        out[0] = (root - b) / (2 * a);
        out[1] = (-b - root) / (2 * a);
        return 1;
    }
    // Only an exact zero counts as a double root. A negative or NaN discriminant ends at the NaN
    // results below.
    if (discriminant == 0) {
        out[0] = out[1] = -b / (2 * a);
        return 0;
    }
    out[0] = out[1] = kNaN;
    return -1;
}

void cubicRealRoot(double *out, double a, double b, double c, double d)
{
    // Cardano's formula through the complex plane, so three real roots (where
    // the square root's radicand is negative) still give one of them.
    const double delta0 = b * b - 3 * a * c;
    const double delta1 = 2 * b * b * b - 9 * a * b * c + 27 * a * a * d;
    const Complex r = principalSqrt(Complex(delta1 * delta1 - 4 * delta0 * delta0 * delta0, 0.0));
    // For x³ - 8, delta0 is 0 and delta1 is -216, so r is 216 and q the cube root of 432. Dividing
    // q by 3 times the cube root of 2 gives the root 2.
    const Complex q = principalPow(r - delta1, 1.0 / 3.0);
    const double cbrt2 = std::pow(2.0, 1.0 / 3.0);
    const Complex root = -b / (3 * a) + cbrt2 * delta0 / (3 * a * q) + q / (3 * cbrt2 * a);
    *out = realOrNaN(root);
}

double quarticRoot1(double a, double b, double c, double d, double e)
{
    const QuarticTerms t = quarticTerms(a, b, c, d, e);
    // Roots 1 and 2 take j with a minus sign, roots 3 and 4 with a plus sign; within each pair
    // only the sign of the k term changes.
    return realOrNaN(-(3 * b + std::sqrt(3.0) * a * t.j + std::sqrt(6.0) * a * t.k1) / (12 * a));
}

double quarticRoot2(double a, double b, double c, double d, double e)
{
    const QuarticTerms t = quarticTerms(a, b, c, d, e);
    return realOrNaN((-3 * b - std::sqrt(3.0) * a * t.j + std::sqrt(6.0) * a * t.k1) / (12 * a));
}

double quarticRoot3(double a, double b, double c, double d, double e)
{
    const QuarticTerms t = quarticTerms(a, b, c, d, e);
    return realOrNaN((-3 * b + std::sqrt(3.0) * a * t.j - std::sqrt(6.0) * a * t.k2) / (12 * a));
}

double quarticRoot4(double a, double b, double c, double d, double e)
{
    const QuarticTerms t = quarticTerms(a, b, c, d, e);
    return realOrNaN((-3 * b + std::sqrt(3.0) * a * t.j + std::sqrt(6.0) * a * t.k2) / (12 * a));
}

void solveQuartic(double out[4], double a, double b, double c, double d, double e)
{
    // Each position belongs to one fixed formula, so the results are not sorted and may mix
    // numbers with NaN.
    out[0] = quarticRoot1(a, b, c, d, e);
    out[1] = quarticRoot2(a, b, c, d, e);
    out[2] = quarticRoot3(a, b, c, d, e);
    out[3] = quarticRoot4(a, b, c, d, e);
}

int filterRealRoots(double *out, const std::complex<double> *roots, double count)
{
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // Kept roots close up in their original order, so out needs room for count values in the
        // worst case. A NaN imaginary part fails the test and is left out.
        if (std::abs(roots[i].imag()) < 1e-8)
            out[found++] = roots[i].real();
    }
    return found;
}

void nearestValue(double *out, double x, const double *values, int count)
{
    int best = 0;
    // The first value is read before the loop, which is why an empty array is not allowed. The
    // strict comparison below keeps the earlier value on a tie.
    double bestDistance = std::abs(x - values[0]);
    for (int i = 1; i < count; ++i) {
        const double distance = std::abs(x - values[i]);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    *out = values[best];
}

void printValues(const std::vector<double> &values)
{
    // Collecting the text first makes it a single write. The stream's default precision is six
    // significant digits, so 3.14159265 prints as 3.14159.
    std::ostringstream stream;
    for (double value : values)
        stream << value << ' ';
    stream << '\n';
    const std::string text = stream.str();
    writeDiagnosticOutput(QByteArray(text.data(), int(text.size())));
}
