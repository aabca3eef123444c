#pragma once

#include <complex>
#include <vector>

// kPi and kTwoPi come from here too.
#include "geometry/NumericHelpers.h"

// The shared numeric vocabulary of the planner family. Most of it is the
// geometry kernel's own arithmetic under the names the planners use; what
// the kernel does differently (the real-valued cubic) lives here.
namespace trajectoryPlanner {

constexpr double kPlannerTolerance = 1e-8;

// Strict tolerance comparisons: a difference of exactly tol is neither
// "within" nor "beyond", and a NaN makes every predicate false.
bool isEqualWithin(double a, double b, double tol = kPlannerTolerance);
bool isGreaterBeyond(double a, double b, double tol = kPlannerTolerance);
bool isLessBeyond(double a, double b, double tol = kPlannerTolerance);
bool isLessOrEqualWithin(double a, double b, double tol = kPlannerTolerance);
bool isGreaterOrEqualWithin(double a, double b, double tol = kPlannerTolerance);
bool isZeroWithin(double a, double tol = kPlannerTolerance);
// a when it is beyond b in that direction, otherwise b.
double maxBeyond(double a, double b, double tol = kPlannerTolerance);
double minBeyond(double a, double b, double tol = kPlannerTolerance);

// Folds the angle by whole turns into [-tol, 2π + tol]; 2π stays 2π.
void wrapAngleWithin(double &angle, double tol = kPlannerTolerance);
double toDegrees(double x);
double toRadians(double x);

// Roots of a x² + b x + c: 1 for two distinct real roots, 0 for a double
// root, -1 (both NaN) for none or when |a| < 1e-8.
int solveQuadratic(double out[2], double a, double b, double c);

// One root of a x³ + b x² + c x + d by Cardano's formula in real arithmetic,
// written to out[0]. Where the formula needs the root of a negative number
// (among others, whenever the cubic has three distinct real roots) the
// answer is NaN.
void solveCubic(double *out, double a, double b, double c, double d);

// Appends the real parts of the values whose imaginary part is below 1e-8
// and answers how many it wrote.
int collectRealRoots(double *out, const std::complex<double> *values, double count);

// The value nearest to x, the first one on ties; count must be at least 1.
void nearestValue(double *out, double x, const double *values, int count);

// Each value and a blank on standard output, then a line feed.
void printValues(const std::vector<double> &values);

} // namespace trajectoryPlanner
