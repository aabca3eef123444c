/*
 * Writes lines as text: the two end points to a stream, or numbered printf rows with fixed
 * four-decimal columns that add length and heading.
 */
#include "planning/legacy/trajectory/Line2D.h"

#include <cstdio>
#include <ostream>

namespace trajectoryPlanner {

std::ostream &operator<<(std::ostream &stream, const Line2D &line)
{
    return stream << "p1:" << line.p1 << "\tp2: " << line.p2 << "\t";
}

void printLines(const std::vector<Line2D> &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line2D &line = lines[i];
        // The cast matches %4d, which expects an int.
        std::printf("Line%4d:\t", int(i));
        std::printf("Line2D:\tp1:%10.4f %10.4f\tp2:%10.4f %10.4f\t", line.p1.x, line.p1.y, line.p2.x, line.p2.y);
        std::printf("L: %10.4f\t", line.L);
        std::printf("A: %10.4f\n", line.A);
    }
}

} // namespace trajectoryPlanner
