/*
 * Computes a primitive's position with three derivatives, cuts out parameter ranges, and derives
 * curvature values from a sample. evaluatePrimitive and subPrimitive both clamp their parameters
 * and then switch on the variant index; Bezier work goes to de Casteljau templates that serve the
 * cubic and the quintic alike. The curvature functions never see the primitive: a caller evaluates
 * a sample first and passes it on. They share one test that decides whether the sample has a
 * usable speed.
 */
#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace FiberInkvane::NativeGeometry {

// The NaN test has to come first, because std::clamp would hand a NaN back unchanged. Infinities
// clamp to 0 or 1.
static double nativeEvalClampParameter(double t)
{
    if (std::isnan(t))
        return 0.0;
    return std::clamp(t, 0.0, 1.0);
}

// Works in place on its own copy of the points. Each pass leaves one point fewer, and going
// upwards in i reads points[i + 1] before it is overwritten. Values 0, 2, 4 at t = 0.5 become 1, 3
// and then 2.
template<std::size_t N>
static NativeVec2 nativeEvalDeCasteljau(std::array<NativeVec2, N> points, double t)
{
    for (std::size_t level = N - 1; level > 0; --level) {
        for (std::size_t i = 0; i < level; ++i)
            points[i] = (1.0 - t) * points[i] + t * points[i + 1];
    }
    return points[0];
}

// Forward differences scaled by the degree: the control points of the derivative.
template<std::size_t N>
static std::array<NativeVec2, N - 1> nativeEvalHodograph(const std::array<NativeVec2, N> &points)
{
    std::array<NativeVec2, N - 1> result{};
    const double degree = static_cast<double>(N - 1);
    for (std::size_t i = 0; i + 1 < N; ++i)
        result[i] = degree * (points[i + 1] - points[i]);
    return result;
}

// Splits at t: the left part's points (first) and the right part's (second).
template<std::size_t N>
static std::pair<std::array<NativeVec2, N>, std::array<NativeVec2, N>>
nativeEvalSplit(std::array<NativeVec2, N> points, double t)
{
    std::array<NativeVec2, N> left{};
    std::array<NativeVec2, N> right{};
    // Each level stores the first and last point still in use before the pass overwrites them.
    // Values 0, 2, 4 at t = 0.5 give left 0, 1, 2 and right 2, 3, 4; both halves share the split
    // point 2.
    for (std::size_t level = 0; level < N; ++level) {
        left[level] = points[0];
        right[N - 1 - level] = points[N - 1 - level];
        for (std::size_t i = 0; i + 1 < N - level; ++i)
            points[i] = (1.0 - t) * points[i] + t * points[i + 1];
    }
    return {left, right};
}

// Cuts on the ascending range first and restores the direction at the end, so the two splits need
// not know about reversed ranges.
template<std::size_t N>
static std::array<NativeVec2, N> nativeEvalSubBezier(std::array<NativeVec2, N> points, double t0, double t1)
{
    double lo = std::min(t0, t1);
    double hi = std::max(t0, t1);
    if (lo > 0.0) {
        points = nativeEvalSplit(points, lo).second;
        // After the first cut the remaining curve runs over [0, 1] again, so hi must be rescaled:
        // 0.25 to 0.75 gives 0.5 / 0.75 = 2/3. With lo = hi = 1 this is 0 / 0, a NaN; the test
        // below is then false and the points, all at the curve's end, are kept.
        hi = (hi - lo) / (1.0 - lo);
    }
    if (hi < 1.0)
        points = nativeEvalSplit(points, hi).first;
    // Reversing the control points runs the same curve the other way.
    if (t1 < t0)
        std::reverse(points.begin(), points.end());
    return points;
}

NativePrimitiveSample evaluatePrimitive(const NativePrimitive &primitive, double parameter)
{
    const double t = nativeEvalClampParameter(parameter);
    NativePrimitiveSample sample;
    // The case numbers are the alternative order of NativePrimitive. A kind added to the variant
    // needs its own case, since default takes the rest for a quintic and std::get would throw.
    switch (primitive.index()) {
    case 0: {
        const auto &line = std::get<NativeLine>(primitive);
        sample.position = line.start + t * (line.end - line.start);
        // The second and third derivatives keep their zero defaults, which is exact for a line.
        sample.firstDerivative = line.end - line.start;
        break;
    }
    case 1: {
        const auto &arc = std::get<NativeCircleArc>(primitive);
        const double theta = arc.startAngle + t * arc.sweepAngle;
        const double w = arc.sweepAngle;
        const double r = arc.radius;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        sample.position = arc.center + r * NativeVec2{c, s};
        // The angle is linear in t, so each derivative brings one more factor w. With r = 2 and w
        // = 3 the speed is 6, which is also the arc's length. A negative w turns the odd
        // derivatives around.
        sample.firstDerivative = r * w * NativeVec2{-s, c};
        sample.secondDerivative = -r * w * w * NativeVec2{c, s};
        sample.thirdDerivative = r * w * w * w * NativeVec2{s, -c};
        break;
    }
    case 2: {
        const auto &arc = std::get<NativeEllipseArc>(primitive);
        const double theta = arc.startAngle + t * arc.sweepAngle;
        const double w = arc.sweepAngle;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const NativeVec2 u = arc.cosineVector;
        const NativeVec2 v = arc.sineVector;
        sample.position = arc.center + c * u + s * v;
        // Same pattern as the circle, with u and v in place of the scaled axes. The third
        // derivative reuses this bracket with the opposite sign.
        sample.firstDerivative = w * (-s * u + c * v);
        sample.secondDerivative = -w * w * (c * u + s * v);
        sample.thirdDerivative = -w * w * w * (-s * u + c * v);
        break;
    }
    case 3: {
        const auto &p = std::get<NativeCubicBezier>(primitive).controlPoints;
        sample.position = nativeEvalDeCasteljau(p, t);
        sample.firstDerivative = nativeEvalDeCasteljau(nativeEvalHodograph(p), t);
        // A cubic's second derivative is linear in t, so it is a plain blend of its two end
        // values, and the third is constant.
        sample.secondDerivative = (1.0 - t) * (6.0 * (p[2] - 2.0 * p[1] + p[0]))
                                + t * (6.0 * (p[3] - 2.0 * p[2] + p[1]));
        sample.thirdDerivative = 6.0 * (p[3] - 3.0 * p[2] + 3.0 * p[1] - p[0]);
        break;
    }
    default: {
        const auto &p = std::get<NativeQuinticBezier>(primitive).controlPoints;
        // Each hodograph lowers the degree by one: 6 points become 5, 4 and 3, scaled by 5, 4 and
        // 3 in turn.
        const auto d1 = nativeEvalHodograph(p);
        const auto d2 = nativeEvalHodograph(d1);
        const auto d3 = nativeEvalHodograph(d2);
        sample.position = nativeEvalDeCasteljau(p, t);
        sample.firstDerivative = nativeEvalDeCasteljau(d1, t);
        sample.secondDerivative = nativeEvalDeCasteljau(d2, t);
        sample.thirdDerivative = nativeEvalDeCasteljau(d3, t);
        break;
    }
    }
    return sample;
}

NativePrimitive subPrimitive(const NativePrimitive &primitive, double from, double to)
{
    const double t0 = nativeEvalClampParameter(from);
    const double t1 = nativeEvalClampParameter(to);
    switch (primitive.index()) {
    case 0:
        return NativeLine(evaluatePrimitive(primitive, t0).position, evaluatePrimitive(primitive, t1).position);
    case 1: {
        const auto &arc = std::get<NativeCircleArc>(primitive);
        // Start 0 and sweep 2 cut from 0.75 to 0.25 give start 1.5 and sweep -1, which ends at
        // 0.5. The sign of t1 - t0 alone reverses the arc.
        return NativeCircleArc(arc.center, arc.radius, arc.startAngle + t0 * arc.sweepAngle,
                               (t1 - t0) * arc.sweepAngle);
    }
    case 2: {
        const auto &arc = std::get<NativeEllipseArc>(primitive);
        return NativeEllipseArc(arc.center, arc.cosineVector, arc.sineVector,
                                arc.startAngle + t0 * arc.sweepAngle, (t1 - t0) * arc.sweepAngle);
    }
    case 3:
        return NativeCubicBezier(
            nativeEvalSubBezier(std::get<NativeCubicBezier>(primitive).controlPoints, t0, t1));
    default:
        return NativeQuinticBezier(
            nativeEvalSubBezier(std::get<NativeQuinticBezier>(primitive).controlPoints, t0, t1));
    }
}

static bool nativeEvalSampleIsFinite(const NativePrimitiveSample &sample)
{
    return isFinite(sample.position) && isFinite(sample.firstDerivative)
        && isFinite(sample.secondDerivative) && isFinite(sample.thirdDerivative);
}

// The comparison is strict and the threshold at least 0, so a sample with zero speed is refused
// even for a zero or negative minSpeed. Both curvature formulas divide by powers of the speed and
// rely on this.
static bool nativeEvalCurvatureDefined(const NativePrimitiveSample &sample, double minSpeed)
{
    return nativeEvalSampleIsFinite(sample) && std::isfinite(minSpeed)
        && vectorLength(sample.firstDerivative) > std::max(minSpeed, 0.0);
}

std::optional<double> signedCurvature(const NativePrimitiveSample &sample, double minSpeed)
{
    if (!nativeEvalCurvatureDefined(sample, minSpeed))
        return std::nullopt;
    const double speed = vectorLength(sample.firstDerivative);
    // A circle of radius 2 with sweep 1 gives 4 / 8 = 0.5, that is 1 / radius. The sign is
    // positive for a left turn and flips when the curve is run backwards.
    return cross(sample.firstDerivative, sample.secondDerivative) / (speed * speed * speed);
}

std::optional<double> radiusOfCurvature(const NativePrimitiveSample &sample, double minSpeed,
                                        double curvatureFloor)
{
    const std::optional<double> kappa = signedCurvature(sample, minSpeed);
    if (!kappa)
        return std::nullopt;
    // Equality counts as straight, so zero curvature with a zero floor gives infinity and never
    // reaches the division. Otherwise the radius keeps the sign of the curvature: -0.5 gives -2.
    if (std::max(curvatureFloor, 0.0) >= std::fabs(*kappa))
        return HUGE_VAL;
    return 1.0 / *kappa;
}

std::optional<double> curvatureRate(const NativePrimitiveSample &sample, double minSpeed)
{
    if (!nativeEvalCurvatureDefined(sample, minSpeed))
        return std::nullopt;
    const NativeVec2 d1 = sample.firstDerivative;
    const NativeVec2 d2 = sample.secondDerivative;
    const NativeVec2 d3 = sample.thirdDerivative;
    const double f = dot(d1, d1);
    // The derivative of the curvature by t, divided once more by the speed to make it a rate per
    // arc length; f is the squared speed. The term cross(d2, d2) is zero and drops out. On a
    // circle arc both remaining terms vanish, as the curvature is constant.
    return cross(d1, d3) / (f * f) - 3.0 * cross(d1, d2) * dot(d1, d2) / (f * f * f);
}

} // namespace FiberInkvane::NativeGeometry
