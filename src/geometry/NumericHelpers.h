#pragma once

#include <complex>
#include <vector>

// Tolerant comparisons of doubles. A value exactly at the tolerance is
// neither "nearly equal" nor "definitely" apart; NaN makes every test false.
bool nearlyEqual(double a, double b, double tol);
bool definitelyGreater(double a, double b, double tol);
bool definitelyLess(double a, double b, double tol);
bool lessOrNearlyEqual(double a, double b, double tol);
bool greaterOrNearlyEqual(double a, double b, double tol);
bool isNearZero(double a, double tol);

// a when it exceeds (resp. lies below) b by more than tol, otherwise b.
double tolerantLarger(double a, double b, double tol);
double tolerantSmaller(double a, double b, double tol);

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Brings an angle in radians into [0, 2π], give or take tol at both ends.
void wrapAngle(double &angle, double tol);
double radiansToDegrees(double x);
double degreesToRadians(double x);

// Roots of a x² + b x + c: 1 for two distinct real roots, 0 for a double
// root, -1 (both NaN) for none or a degenerate quadratic.
int solveQuadratic(double out[2], double a, double b, double c);

// Closed-form polynomial roots. A root that is not real comes back as NaN.
void cubicRealRoot(double *out, double a, double b, double c, double d);
double quarticRoot1(double a, double b, double c, double d, double e);
double quarticRoot2(double a, double b, double c, double d, double e);
double quarticRoot3(double a, double b, double c, double d, double e);
double quarticRoot4(double a, double b, double c, double d, double e);
void solveQuartic(double out[4], double a, double b, double c, double d, double e);

// Copies the real parts of the roots whose imaginary part is below 1e-8.
int filterRealRoots(double *out, const std::complex<double> *roots, double count);

// The value nearest to x; the first one wins ties. count must be at least 1.
void nearestValue(double *out, double x, const double *values, int count);

// Writes the values to standard output, each followed by one blank, then a line feed.
void printValues(const std::vector<double> &values);
