/*
 * Places the curve's ends at equal distances along both edges and its controls on those same
 * edges, which makes it tangent to both.
 */
#include "document/CornerFillet.h"

#include <algorithm>
#include <cmath>

CornerFillet cornerFillet(const QPointF &corner, const QPointF &neighbourA, const QPointF &neighbourB,
                          double radius, double limitA, double limitB)
{
    const QPointF toA = neighbourA - corner;
    const QPointF toB = neighbourB - corner;
    const double lenA = std::hypot(toA.x(), toA.y());
    const double lenB = std::hypot(toB.x(), toB.y());
    // Written as negated comparisons so that NaN lengths are refused too.
    if (!(lenA > 1e-6) || !(lenB > 1e-6))
        return {};

    const QPointF uA = toA / lenA;
    const QPointF uB = toB / lenB;
    const double c = QPointF::dotProduct(uA, uB);
    if (!(c <= 1.0) || c <= -1.0)
        return {};

    const double theta = std::acos(c);
    if (theta < 1e-4 || theta > 3.14149)
        return {};

    const double t = std::tan(theta / 2.0);
    double r = std::abs(radius);
    // A right angle has t = 1, so radius 5 needs 5 along each edge; with a limit of 3 both d and r
    // become 3.
    double d = r / t;
    const double m = std::min(limitA, limitB);
    if (d > m) {
        d = m;
        r = t * m;
    }

    // Handle length for an arc sweeping pi - theta, about 0.552 r at a right angle. Negative k
    // points the controls at the corner, positive k away from it.
    double k = (4.0 / 3.0) * std::tan((M_PI - theta) / 4.0) * r;
    if (radius >= 0.0)
        k = -k;

    CornerFillet fillet;
    fillet.start = corner + uA * d;
    fillet.end = corner + uB * d;
    fillet.control1 = fillet.start + uA * k;
    fillet.control2 = fillet.end + uB * k;
    fillet.valid = true;
    return fillet;
}
