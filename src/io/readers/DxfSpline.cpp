/*
 * Evaluates B-splines and turns them into painter paths. Unweighted cubics with enough knots and
 * more than three points get one curve per knot span, built from end points and derivatives.
 * Weighted curves and other supported degrees are fitted by repeated halving until the tolerance
 * or depth limit is met. Too few knots, or a degree outside the evaluated range, gives straight
 * lines through the control points.
 */
#include "io/readers/DxfSpline.h"

#include <algorithm>
#include <cmath>

namespace {

// Bisects for the span k with u[k] <= x < u[k+1]. Parameters at or past the end use the last span,
// n - 1, so the curve's end point can be evaluated: 4 points of degree 3 on knots 0 0 0 0 1 1 1 1
// give 3 for x = 1.
int findSpan(const DxfSplineCurve &curve, double x)
{
    const int n = curve.points.size();
    const int p = curve.degree;
    const QVector<double> &u = curve.knots;
    if (x >= u.value(n))
        return n - 1;
    if (x <= u.value(p))
        return p;
    int low = p;
    int high = n;
    int mid = (low + high) / 2;
    while (mid > low && (x < u.value(mid) || x >= u.value(mid + 1))) {
        if (x < u.value(mid))
            high = mid;
        else
            low = mid;
        mid = (low + high) / 2;
    }
    return mid;
}

QPainterPath controlPolygon(const QVector<QPointF> &points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

QPointF bezierPoint(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3, double t)
{
    const double s = 1 - t;
    return s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t * p3;
}

} // namespace

// Builds the p + 1 basis values that can be non-zero in span k, raising the degree by one per
// outer pass; entry i belongs to control point k - p + i. Degree 2 on knots 0 0 0 1 1 1 with k = 2
// and x = 0.5 goes from 0.5, 0.5 to 0.25, 0.5, 0.25.
QVector<double> splineBasis(const QVector<double> &u, int p, int k, double x)
{
    QVector<double> n(p + 1, 0.0);
    QVector<double> left(p + 1, 0.0);
    QVector<double> right(p + 1, 0.0);
    n[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = x - u.value(k + 1 - j);
        right[j] = u.value(k + j) - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            // Repeated knots can make the denominator zero; such a term counts as 0.
            const double temp = denominator != 0.0 ? n[r] / denominator : 0.0;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
    return n;
}

QPointF evaluateSpline(const DxfSplineCurve &curve, double x)
{
    const int n = curve.points.size();
    const int p = curve.degree;
    const int k = findSpan(curve, x);
    const QVector<double> basis = splineBasis(curve.knots, p, k, x);
    const bool rational = !curve.weights.isEmpty();
    QPointF sum;
    double weightSum = 0.0;
    for (int i = 0; i <= p; ++i) {
        const int index = k - p + i;
        if (index < 0 || index >= n)
            continue;
        double factor = basis.at(i);
        // A point beyond the end of a short weight list keeps weight 1.
        if (rational && index < curve.weights.size())
            factor *= curve.weights.at(index);
        sum += factor * curve.points.at(index);
        weightSum += factor;
    }
    if (rational && std::abs(weightSum) > 1e-10)
        sum /= weightSum;
    return sum;
}

// The derivative of a cubic is a degree 2 spline over scaled differences of neighbouring points,
// with the first and last knot dropped. The constants fix this to degree 3, and weights are
// ignored.
QPointF splineDerivative(const DxfSplineCurve &curve, double x)
{
    const int n = curve.points.size();
    const QVector<double> &u = curve.knots;
    DxfSplineCurve derived;
    derived.degree = 2;
    for (int i = 0; i + 1 < n; ++i) {
        const double span = u.value(i + 4) - u.value(i + 1);
        derived.points.append(span < 1e-12 ? QPointF()
                                            : 3.0 * (curve.points.at(i + 1) - curve.points.at(i)) / span);
    }
    derived.knots = u.mid(1, std::max(0, u.size() - 2));
    if (derived.points.isEmpty())
        return QPointF();
    return evaluateSpline(derived, x);
}

// The path must already stand at the point for a, since only cubicTo is issued; the left half is
// therefore added before the right.
void fitSplineSpan(QPainterPath &path, const DxfSplineCurve &curve, double a, double b,
                   double tolerance, int depth)
{
    const double delta = b - a;
    const double h = 0.001 * delta;
    const QPointF p0 = evaluateSpline(curve, a);
    const QPointF p3 = evaluateSpline(curve, b);
    // One-sided differences keep the samples inside a to b, away from neighbouring spans.
    const QPointF d0 = (4 * evaluateSpline(curve, a + h) - 3 * p0 - evaluateSpline(curve, a + 2 * h)) / (2 * h);
    const QPointF d3 = (3 * p3 - 4 * evaluateSpline(curve, b - h) + evaluateSpline(curve, b - 2 * h)) / (2 * h);
    const QPointF p1 = p0 + d0 * delta / 3;
    const QPointF p2 = p3 - d3 * delta / 3;
    double error = 0.0;
    for (const double t : {0.25, 0.5, 0.75}) {
        const QPointF d = bezierPoint(p0, p1, p2, p3, t) - evaluateSpline(curve, a + t * delta);
        error = std::max(error, std::hypot(d.x(), d.y()));
    }
    // At depth 10 the curve is accepted whatever its error, which bounds the recursion.
    if (depth <= 9 && error > tolerance) {
        const double middle = a + delta / 2;
        fitSplineSpan(path, curve, a, middle, tolerance, depth + 1);
        fitSplineSpan(path, curve, middle, b, tolerance, depth + 1);
        return;
    }
    path.cubicTo(p1, p2, p3);
}

QPainterPath splinePath(const DxfSplineCurve &curve, double tolerance)
{
    const int n = curve.points.size();
    const int m = curve.knots.size();
    const int p = curve.degree;
    QPainterPath path;
    if (n == 0 || m == 0)
        return path;
    const bool rational = !curve.weights.isEmpty();
    if (p == 3 && !rational && n > 3) {
        if (m <= n + 3)
            return controlPolygon(curve.points);
        // Start where the curve starts: for unclamped knots that is not P0.
        path.moveTo(evaluateSpline(curve, curve.knots.at(3)));
        for (int j = 4; j <= n; ++j) {
            const double a = curve.knots.at(j - 1);
            const double b = curve.knots.at(j);
            const double delta = b - a;
            // Skips repeated or descending knots, and NaN, which fails the comparison.
            if (!(delta >= 1e-10))
                continue;
            const QPointF q0 = evaluateSpline(curve, a);
            const QPointF q3 = evaluateSpline(curve, b);
            const QPointF d0 = splineDerivative(curve, a);
            // Stepping just inside b keeps the lookup in this span; at b itself it would pick the
            // next one, whose slope may differ at a repeated knot.
            const QPointF d3 = splineDerivative(curve, b - 1e-10 * delta);
            path.cubicTo(q0 + d0 * delta / 3, q3 - d3 * delta / 3, q3);
        }
        return path;
    }
    if (p <= 1 || p > maxEvaluatedSplineDegree)
        return controlPolygon(curve.points);
    if (m > n + p) {
        path.moveTo(evaluateSpline(curve, curve.knots.at(p)));
        // The curve is defined from knot p to knot n: 3 points of degree 2 on knots 0 0 0 1 1 1
        // have the single span j = 2.
        for (int j = p; j <= n - 1; ++j) {
            const double a = curve.knots.at(j);
            const double b = curve.knots.at(j + 1);
            if (!(b - a >= 1e-10))
                continue;
            fitSplineSpan(path, curve, a, b, tolerance);
        }
        return path;
    }
    return controlPolygon(curve.points);
}
