/*
 * Circular arcs become runs of cubic curves added to a path the caller has already positioned. A
 * polyline bulge is first solved for centre, radius and end angles, then handed to the same
 * angle-based routine as plain arcs, which limits the sweep before cutting it up.
 */
#include "io/readers/DxfCurves.h"

#include <algorithm>
#include <cmath>

double reducedSweep(double sweep)
{
    if (!std::isfinite(sweep))
        return 0.0;
    constexpr double turn = 2 * M_PI;
    if (std::abs(sweep) <= turn)
        return sweep;
    const double rest = std::fmod(sweep, turn);
    // Whole turns draw the full circle once.
    return std::abs(rest) < 1e-12 ? std::copysign(turn, sweep) : rest;
}

void addArcAsCubics(QPainterPath &path, const QPointF &centre, double radius, double a0, double a1)
{
    const double sweep = reducedSweep(a1 - a0);
    if (std::abs(sweep) < 1e-12 || !std::isfinite(a0) || !std::isfinite(radius))
        return;
    // The small subtraction keeps rounding just above a multiple of 90 degrees from adding a
    // piece: a full turn gives 4.
    const int n = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-12)));
    const double delta = sweep / n;
    // Handle length that fits a cubic to an arc of delta; about 0.5523 for a quarter of a unit
    // circle. It takes delta's sign, so clockwise arcs work unchanged.
    const double k = 4.0 / 3.0 * std::tan(delta / 4) * radius;
    auto pointAt = [&](double t) {
        return QPointF(centre.x() + radius * std::cos(t), centre.y() + radius * std::sin(t));
    };
    for (int i = 0; i < n; ++i) {
        const double t0 = a0 + i * delta;
        const double t1 = t0 + delta;
        const QPointF p0 = pointAt(t0);
        const QPointF p1 = pointAt(t1);
        path.cubicTo(p0 + k * QPointF(-std::sin(t0), std::cos(t0)),
                     p1 - k * QPointF(-std::sin(t1), std::cos(t1)), p1);
    }
}

void addBulgeArc(QPainterPath &path, const QPointF &a, const QPointF &b, double bulge)
{
    const QPointF chord = b - a;
    const double h = std::hypot(chord.x(), chord.y()) / 2;
    if (!(h > 1e-12) || bulge == 0.0 || !std::isfinite(bulge)) {
        path.lineTo(b);
        return;
    }
    // Height of the arc over its chord. From (0,0) to (2,0) with bulge 1, h and s are 1, so the
    // radius is 1 and the centre (1,0).
    const double s = h * std::abs(bulge);
    const double radius = (h * h + s * s) / (2 * s);
    const double theta = 4 * std::atan(std::abs(bulge));
    const double phi = std::atan2(chord.y(), chord.x());
    const double toCentre = bulge > 0 ? phi + (M_PI / 2 - theta / 2) : phi - (M_PI / 2 - theta / 2);
    const QPointF centre = a + radius * QPointF(std::cos(toCentre), std::sin(toCentre));
    double a0 = std::atan2(a.y() - centre.y(), a.x() - centre.x());
    double a1 = std::atan2(b.y() - centre.y(), b.x() - centre.x());
    // atan2 wraps at half a turn, so one angle is raised to make the sweep's sign follow the
    // bulge.
    if (bulge > 0 && a0 > a1)
        a1 += 2 * M_PI;
    if (bulge < 0 && a0 < a1)
        a0 += 2 * M_PI;
    addArcAsCubics(path, centre, radius, a0, a1);
}

int sampledArcPointCount(double sweepTimesRadius)
{
    const double n = 2.0 * std::abs(sweepTimesRadius);
    if (!(n >= 8.0))
        return 8; // NaN lands here too
    return n >= 120.0 ? 120 : int(n);
}
