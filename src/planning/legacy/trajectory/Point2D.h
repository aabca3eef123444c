#pragma once

#include <iosfwd>
#include <vector>

namespace trajectoryPlanner {

// A position or a vector of the planner family. `norm` always holds the
// length of (x, y): every operation that builds a Point2D recomputes it, so
// callers may read it instead of taking a square root again.
struct Point2D
{
    Point2D() = default;
    Point2D(double x, double y);

    double x = 0.0;
    double y = 0.0;
    double norm = 0.0;
};

Point2D operator+(const Point2D &a, const Point2D &b);
Point2D operator-(const Point2D &a, const Point2D &b);

Point2D scaleVec(const Point2D &v, double s);
Point2D scaleVec(double s, const Point2D &v);
// Both operand orders divide the vector by the scalar.
Point2D divideVec(const Point2D &v, double s);
Point2D divideVec(double s, const Point2D &v);

// Distance between two points.
double distanceBetween(const Point2D &p, const Point2D &q);

// Direction from p to q in [-1e-8, 2π); equal points give 0.
double headingOf(const Point2D &p, const Point2D &q);

// "x: <x>\ty: <y>\t" in the stream's current formatting.
std::ostream &operator<<(std::ostream &stream, const Point2D &point);

// One printf line per point on standard output, numbered from 0.
void printPoints(const std::vector<Point2D> &points);

} // namespace trajectoryPlanner
