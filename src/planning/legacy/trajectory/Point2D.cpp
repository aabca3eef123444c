/*
 * Plane vector arithmetic for the planner, plus two printing helpers. Results are built through
 * the two-argument constructor, which keeps norm in step with x and y; distanceBetween relies on
 * this and simply reads the norm of a difference.
 */
#include "planning/legacy/trajectory/Point2D.h"

#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace trajectoryPlanner {

// Assigning x or y later does not touch norm, so build a new point instead of editing one.
Point2D::Point2D(double x, double y)
    : x(x)
    , y(y)
    , norm(std::sqrt(x * x + y * y))
{
}

Point2D operator+(const Point2D &a, const Point2D &b)
{
    return Point2D(a.x + b.x, a.y + b.y);
}

Point2D operator-(const Point2D &a, const Point2D &b)
{
    return Point2D(a.x - b.x, a.y - b.y);
}

Point2D scaleVec(const Point2D &v, double s)
{
    return Point2D(v.x * s, v.y * s);
}

Point2D scaleVec(double s, const Point2D &v)
{
    return scaleVec(v, s);
}

Point2D divideVec(const Point2D &v, double s)
{
    return Point2D(v.x / s, v.y / s);
}

Point2D divideVec(double s, const Point2D &v)
{
    return divideVec(v, s);
}

double distanceBetween(const Point2D &p, const Point2D &q)
{
    return (q - p).norm;
}

double headingOf(const Point2D &p, const Point2D &q)
{
    // atan2 gives an angle in (-π, π], which is then wrapped in place: from (0, 0) to (0, -1) it
    // is -π/2 and becomes 3π/2.
    double angle = std::atan2(q.y - p.y, q.x - p.x);
    wrapAngleWithin(angle, kPlannerTolerance);
    return angle;
}

std::ostream &operator<<(std::ostream &stream, const Point2D &point)
{
    return stream << "x: " << point.x << "\ty: " << point.y << "\t";
}

void printPoints(const std::vector<Point2D> &points)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::printf("Point%4d:\t", int(i));
        std::printf("Point2D:: %10.4f %10.4f\n", points[i].x, points[i].y);
    }
}

} // namespace trajectoryPlanner
