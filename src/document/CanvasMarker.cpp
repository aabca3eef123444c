/*
 * Compares marker lists pairwise in order, so the same markers in another order count as
 * different.
 */
#include "document/CanvasMarker.h"

#include <QtMath>

#include <algorithm>

namespace {

bool nearlyEqual(double a, double b)
{
    // Against zero the relative test would fail for a nonzero value however small, so zero takes
    // the absolute one.
    if (a != 0.0 && b != 0.0)
        return qAbs(a - b) * 1e12 <= std::min(qAbs(a), qAbs(b));
    return qAbs(a - b) <= 1e-12;
}

} // namespace

bool sameCanvasMarkers(const QList<CanvasMarker> &a, const QList<CanvasMarker> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!nearlyEqual(a[i].position.x(), b[i].position.x())
            || !nearlyEqual(a[i].position.y(), b[i].position.y())
            || a[i].label != b[i].label)
            return false;
    }
    return true;
}
