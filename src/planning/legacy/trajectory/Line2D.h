#pragma once

#include "planning/legacy/trajectory/Point2D.h"

#include <iosfwd>
#include <vector>

namespace trajectoryPlanner {

// A straight piece of a planner's polyline with its length and heading.
struct Line2D
{
    Point2D p1;
    Point2D p2;
    // Free for the planner that owns the line; the shared helpers never touch it.
    Point2D aux;
    double L = 0.0;
    double A = 0.0;
};

// "p1:", p1, "\tp2: ", p2, "\t" in the stream's current formatting.
std::ostream &operator<<(std::ostream &stream, const Line2D &line);

// One printf line per line on standard output, numbered from 0.
void printLines(const std::vector<Line2D> &lines);

} // namespace trajectoryPlanner
