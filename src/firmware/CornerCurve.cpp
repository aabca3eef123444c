/*
 * Lays a cubic curve along a contour segment and moves a parameter along it one control period at
 * a time. cornerCurve shapes the curve from the segment and its neighbours; carriedAdvance takes
 * the curvature at the present parameter, gets a speed from carriedSpeedLimit and turns it into
 * the next parameter. Nothing is stored between calls: the caller keeps the parameter and the
 * carried distance and hands both back each period. Lengths, angles and curvature use x and y
 * alone.
 */
#include "firmware/CornerCurve.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMotion {

namespace {

double cornerVectorLength(const Vec3 &v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The handle length for a tangent at `angle` to the chord.
double cornerHandleLength(double angle, double chord, double tolerance)
{
    // The first bound puts the handle's end a third of the chord along it, the second keeps it
    // within the tolerance beside it. For chord 3, tolerance 0.1 and 30 degrees they are 1.155 and
    // 0.2, so 0.2 wins. Each is left out where its divisor vanishes.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    if (std::fabs(c) < kTieTolerance)
        return std::fabs(tolerance / s);
    double handle = std::fabs(chord / (3.0 * c));
    if (std::fabs(s) >= kTieTolerance)
        handle = std::min(handle, std::fabs(tolerance / s));
    return handle;
}

double cornerTangentAngle(const Vec3 &tangent, double chordAngle)
{
    // Both angles start at 0 or above, so their difference can be negative: a tangent at 10
    // degrees on a chord at 350 gives -340, wrapped to 20.
    double angle = vectorAngle(Vec3{}, tangent) - chordAngle;
    if (std::fabs(angle) > kTieTolerance && angle < 0.0)
        angle += 2.0 * M_PI;
    return angle;
}

void normaliseCornerTangent(Vec3 &tangent)
{
    const double length = cornerVectorLength(tangent);
    if (length >= kTieTolerance) {
        tangent.x /= length;
        tangent.y /= length;
    }
}

// The parameter after `t` whose point lies `step` from `at` along the
// chord (the end when it lies nearer), by bisection.
double cornerChordStep(const CornerCurve &curve, double t, const Vec3 &at, double step)
{
    const auto distance = [&](double u) {
        const Vec3 p = curvePoint(curve, u);
        return cornerVectorLength(Vec3{p.x - at.x, p.y - at.y, 0.0});
    };
    if (distance(1.0) <= step)
        return 1.0;
    // The point at lo stays nearer than the step and the point at hi does not, so for a positive
    // step the returned hi lies beyond t. The loop ends early if the two meet.
    double lo = t;
    double hi = 1.0;
    for (int i = 0; i < 64 && lo < hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (distance(mid) < step)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

} // namespace

bool samePoint(const Vec3 &a, const Vec3 &b)
{
    return std::fabs(a.x - b.x) < kTieTolerance && std::fabs(a.y - b.y) < kTieTolerance;
}

Vec3 curvePoint(const CornerCurve &c, double t)
{
    // The four weights sum to 1: t = 0 gives p0, t = 1 gives p3, and t = 0.5 weighs them 1/8, 3/8,
    // 3/8 and 1/8.
    const double u = 1.0 - t;
    const double b0 = u * u * u;
    const double b1 = 3.0 * t * u * u;
    const double b2 = 3.0 * t * t * u;
    const double b3 = t * t * t;
    return {b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x,
            b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y, 0.0};
}

Vec3 curveDerivative(const CornerCurve &c, double t)
{
    // These are the derivatives of the weights in curvePoint and sum to 0; at t = 0 they leave 3
    // (p1 - p0).
    const double u = 1.0 - t;
    const double d0 = -3.0 * u * u;
    const double d1 = 3.0 - 12.0 * t + 9.0 * t * t;
    const double d2 = 6.0 * t - 9.0 * t * t;
    const double d3 = 3.0 * t * t;
    return {d0 * c.p0.x + d1 * c.p1.x + d2 * c.p2.x + d3 * c.p3.x,
            d0 * c.p0.y + d1 * c.p1.y + d2 * c.p2.y + d3 * c.p3.y, 0.0};
}

double bezierCurvatureRadius(const CornerCurve &c, double t)
{
    const Vec3 d = curveDerivative(c, t);
    const double e0 = 6.0 - 6.0 * t;
    const double e1 = 18.0 * t - 12.0;
    const double e2 = 6.0 - 18.0 * t;
    const double e3 = 6.0 * t;
    const double ddx = e0 * c.p0.x + e1 * c.p1.x + e2 * c.p2.x + e3 * c.p3.x;
    const double ddy = e0 * c.p0.y + e1 * c.p1.y + e2 * c.p2.y + e3 * c.p3.y;
    const double cross = d.x * ddy - ddx * d.y;
    // On a straight stretch the radius would be infinite; a large finite one keeps the division
    // and the speed limits built on it defined.
    if (isNearZero(cross, kTieTolerance))
        return 1e5;
    const double speed = cornerVectorLength(d);
    return speed * speed * speed / cross;
}

double vectorAngle(const Vec3 &from, const Vec3 &to)
{
    // atan2 answers between -pi and pi, so the lower half is lifted by a full turn: straight down
    // becomes 3 pi / 2.
    double angle = std::atan2(to.y - from.y, to.x - from.x);
    if (angle < -kTieTolerance)
        angle += 2.0 * M_PI;
    return angle;
}

CornerCurve cornerCurve(const PathWindow &w, double cornerTolerance)
{
    // The end tangent of this window is the start tangent of the next one after shift(), so
    // consecutive curves meet in the same direction.
    Vec3 t0{w.end.x - w.prev.x, w.end.y - w.prev.y, 0.0};
    Vec3 t1{w.next.x - w.start.x, w.next.y - w.start.y, 0.0};
    const double chord = cornerVectorLength(Vec3{w.end.x - w.start.x, w.end.y - w.start.y, 0.0});
    const double chordAngle = vectorAngle(w.start, w.end);
    const double alpha = cornerTangentAngle(t0, chordAngle);
    // Mirroring the angle leaves the handle length unchanged, as it depends only on the sizes of
    // the sine and cosine.
    const double gamma = 2.0 * M_PI - cornerTangentAngle(t1, chordAngle);
    const double h0 = cornerHandleLength(alpha, chord, cornerTolerance);
    const double h1 = cornerHandleLength(gamma, chord, cornerTolerance);
    normaliseCornerTangent(t0);
    normaliseCornerTangent(t1);
    CornerCurve curve;
    curve.p0 = w.start;
    curve.p1 = {w.start.x + h0 * t0.x, w.start.y + h0 * t0.y, 0.0};
    curve.p2 = {w.end.x - h1 * t1.x, w.end.y - h1 * t1.y, 0.0};
    curve.p3 = w.end;
    return curve;
}

double carriedSpeedLimit(const Limits &limits, double radius, double t1, double t2, double carried,
                         double period, CarryRule rule)
{
    // The radius must not be negative, or the square roots fail. With R = 10 and maxAccel = 1000
    // the acceleration term is 100. A filter time of 0 makes its own term infinite, which never
    // wins.
    const double R = radius;
    const double rootR2 = std::cbrt(R * R);
    const double candidates[] = {
        limits.maxSpeed,
        std::sqrt(limits.maxAccel * R),
        std::cbrt(limits.maxJerk * R * R),
        std::sqrt(24.0 * R * limits.contourErrorBound / (t1 * t1 + t2 * t2)),
        M_PI * R / (2.0 * (t1 + t2)),
        rootR2 / t1,
        rootR2 / t2,
    };
    double v = candidates[0];
    for (double candidate : candidates) {
        if (std::fabs(v - candidate) > kTieTolerance && candidate < v)
            v = candidate;
    }
    // At v = 100 and a period of 0.001, a carried 0.08 asks for 80 less: Legacy stops at half and
    // gives 50, Combined gives 20.
    if (std::fabs(carried) >= kTieTolerance && period > 0.0) {
        if (rule == CarryRule::Legacy)
            v -= std::min(v / 2.0, carried / period);
        else
            v = std::max(0.0, v - carried / period);
    }
    return v;
}

double carriedAdvance(const CornerCurve &curve, double t, const Limits &limits, double t1, double t2,
                      double &carried, double period, CarryRule rule)
{
    const double R = bezierCurvatureRadius(curve, t);
    const double v = std::max(0.0, carriedSpeedLimit(limits, std::fabs(R), t1, t2, carried, period, rule));
    const double s0 = std::max(1e-12, cornerVectorLength(curveDerivative(curve, t)));
    // Averages the parameter rate here and at a first estimate. With v = 100, s0 = 10 and s1 = 8
    // over 0.001, the estimate is t + 0.01 and the result t + 0.01125.
    const double tp = std::min(1.0, t + period * v / s0);
    const double s1 = std::max(1e-12, cornerVectorLength(curveDerivative(curve, tp)));
    double tn = t + period * (v / s0 + v / s1) / 2.0;
    if (tn > 1.0)
        tn = 1.0;

    // Move tn so that the commanded point advances by v x period along the
    // chord, not along the parameter estimate.
    const Vec3 at = curvePoint(curve, t);
    const Vec3 reached = curvePoint(curve, tn);
    const Vec3 delta{reached.x - at.x, reached.y - at.y, 0.0};
    const Vec3 D = curveDerivative(curve, tn);
    const double DD = D.x * D.x + D.y * D.y;
    if (DD >= 1e-24) {
        // Treats the curve as straight around tn and solves for the shift that makes the distance
        // from the present point equal the step. With D = (10, 0), delta = (0.08, 0) and a step of
        // 0.1, q is 4 and tn grows by 0.002. A negative q has no solution and leaves tn alone.
        const double m = 2.0 * (delta.x * D.x + delta.y * D.y);
        const double step = v * period;
        const double q = m * m - 4.0 * DD * (delta.x * delta.x + delta.y * delta.y - step * step);
        if (q >= 0.0)
            tn += (std::sqrt(q) - m) / (2.0 * DD);
    }
    // A parameter that is not a number ends the segment; max() would hide it.
    if (std::isnan(tn))
        return tn;

    // Kept because carried is cleared below, while the Combined rule still has to add it at the
    // segment end.
    const double received = carried;
    double next = std::max(t, tn);
    // Where the path turns straight back on itself the curve has a cusp:
    // there the correction above lands behind t in every period, and the
    // commanded point would stand at the tip for ever. Step on along the
    // chord instead.
    if (!(next > t) && v * period > 0.0 && t < 1.0)
        next = cornerChordStep(curve, t, at, v * period);
    carried = 0.0;
    if (next > 1.0)
        next = 1.0;
    // The last period covers only what was left of the segment; that distance shortens the first
    // period of the next one. With 0.03 left and 0.02 received, Legacy carries 0.03 and Combined
    // 0.05. The returned parameter may still be just below 1.
    if (std::fabs(1.0 - next) < kTieTolerance) {
        carried = cornerVectorLength(Vec3{curve.p3.x - at.x, curve.p3.y - at.y, 0.0});
        if (rule == CarryRule::Combined)
            carried += received;
    }
    return next;
}

} // namespace FirmwareMotion
