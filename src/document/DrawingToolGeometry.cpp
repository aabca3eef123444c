/*
 * Stateless helpers on mode numbers and points; a mode without a rule of its own gets kind 0 or
 * its point back unchanged.
 */
#include "document/DrawingToolGeometry.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

bool isShapeDrawingMode(int mode)
{
    return (mode >= 1 && mode <= 4) || mode == 10;
}

int shapeKindForDrawingMode(int mode)
{
    switch (mode) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    case 10:
        return 4;
    default:
        return 0;
    }
}

QPointF snappedDrawingPoint(int mode, const QPointF &start, const QPointF &point)
{
    const double dx = point.x() - start.x();
    const double dy = point.y() - start.y();
    if (mode == 1 || mode == 4) {
        const double length = std::hypot(dx, dy);
        // A drag of almost no length has no direction to snap; the negated test also catches NaN.
        if (!(length > 1e-9))
            return point;
        // A drag from (0, 0) to (10, 4) points at about 21.8 degrees, which rounds to 0 and gives
        // about (10.77, 0).
        const double step = M_PI / 4.0;
        // Halves round up, as the rest of the canvas rounds them.
        const double angle = qRound(std::atan2(dy, dx) / step) * step;
        return start + length * QPointF(std::cos(angle), std::sin(angle));
    }
    if (mode == 2) {
        // The longer side wins: from (0, 0), a drag to (-3, 5) ends at (-5, 5).
        const double m = std::max(std::abs(dx), std::abs(dy));
        return {dx < 0 ? start.x() - m : start.x() + m, dy < 0 ? start.y() - m : start.y() + m};
    }
    return point;
}
