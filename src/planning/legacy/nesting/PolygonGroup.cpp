#include "planning/legacy/nesting/PolygonGroup.h"

#include <cmath>

namespace {

// Twice the signed area, summed from the closing edge onward so that the
// result matches to the last bit wherever groups are compared by area.
double nestingTwiceSignedArea(const QPolygonF &polygon)
{
    const int n = polygon.size();
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPointF &previous = polygon.at(i == 0 ? n - 1 : i - 1);
        const QPointF &current = polygon.at(i);
        sum += (previous.x() + current.x()) * (previous.y() - current.y());
    }
    return sum;
}

} // namespace

double areaWithHoles(const PolygonGroup &group)
{
    double area = std::fabs(nestingTwiceSignedArea(group.outer) * 0.5);
    for (const QPolygonF &hole : group.holes)
        area -= std::fabs(nestingTwiceSignedArea(hole) * 0.5);
    return area;
}
