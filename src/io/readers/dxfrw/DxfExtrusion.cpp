/*
 * Builds a right-handed frame of unit axes from an extrusion direction once, in the constructor,
 * and uses it to turn points and angles of that frame into world ones.
 */
#include "io/readers/dxfrw/DxfExtrusion.h"

#include <cmath>

namespace {

DRW_Coord cross(const DRW_Coord &a, const DRW_Coord &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool normalized(DRW_Coord &v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated comparison also catches a NaN length.
    if (!(length > 1e-12) || !std::isfinite(length))
        return false;
    v = {v.x / length, v.y / length, v.z / length};
    return true;
}

} // namespace

DxfExtrusion::DxfExtrusion(const DRW_Coord &direction)
{
    DRW_Coord n = direction;
    if (!normalized(n))
        return; // a zero or broken direction leaves the entity in world coordinates
    if (n.x == 0.0 && n.y == 0.0 && n.z > 0.0)
        return;
    // Close to the z axis a cross product with z would nearly vanish, so y serves instead: (0, 0,
    // -1) gives x = (-1, 0, 0) and y = (0, 1, 0).
    constexpr double limit = 1.0 / 64.0;
    DRW_Coord x = (std::abs(n.x) < limit && std::abs(n.y) < limit) ? cross({0, 1, 0}, n)
                                                                   : cross({0, 0, 1}, n);
    if (!normalized(x))
        return;
    DRW_Coord y = cross(n, x);
    if (!normalized(y))
        return;
    ax = x;
    ay = y;
    az = n;
    tilted = true;
}

DRW_Coord DxfExtrusion::toWorld(const DRW_Coord &p) const
{
    if (!tilted)
        return p;
    return {p.x * ax.x + p.y * ay.x + p.z * az.x,
            p.x * ax.y + p.y * ay.y + p.z * az.y,
            p.x * ax.z + p.y * ay.z + p.z * az.z};
}

double DxfExtrusion::worldAngle(double ocsAngle) const
{
    if (!tilted)
        return ocsAngle;
    const double c = std::cos(ocsAngle);
    const double s = std::sin(ocsAngle);
    // With that mirrored frame, angle 0 becomes pi.
    return std::atan2(c * ax.y + s * ay.y, c * ax.x + s * ay.x);
}
