/*
 * Evaluates the five kinds of primitive curve and derives new values from them: positions with
 * three derivatives, curvature quantities, affine images, sub-ranges and a quintic from blend end
 * data. evaluatePrimitive and subPrimitive clamp the parameter before they visit the variant, so
 * the file-local helpers can take it to lie in 0 to 1. The curvature functions do not see the
 * primitive; they work on the NativeDerivatives of an evaluation, which are by t and not by arc
 * length. No state is shared, so calls can come in any order.
 */
#include "firmware/native/NativePrimitive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace FirmwareMirror::NativeGeometry {

namespace {

// Merges one lambda per primitive kind into a single overload set for std::visit. The lambdas name
// their kinds outright, so a new alternative in NativePrimitive fails to compile until the visits
// below handle it.
template<class... F>
struct NativePrimitiveVisitor : F...
{
    using F::operator()...;
};
template<class... F>
NativePrimitiveVisitor(F...) -> NativePrimitiveVisitor<F...>;

NativeVector2D nativeLerp(NativeVector2D a, NativeVector2D b, double t)
{
    // For finite points this form gives exactly a at t = 0 and exactly b at t = 1; a + t * (b - a)
    // could miss b by rounding.
    return (1.0 - t) * a + t * b;
}

// de Casteljau's algorithm on N points.
template<std::size_t N>
NativeVector2D nativeDeCasteljau(std::array<NativeVector2D, N> p, double t)
{
    for (std::size_t level = N - 1; level > 0; --level) {
        for (std::size_t i = 0; i < level; ++i)
            p[i] = nativeLerp(p[i], p[i + 1], t);
    }
    return p[0];
}

// The left and right control polygons of a split at t.
template<std::size_t N>
std::pair<std::array<NativeVector2D, N>, std::array<NativeVector2D, N>>
nativeSplitBezier(std::array<NativeVector2D, N> p, double t)
{
    std::array<NativeVector2D, N> left;
    std::array<NativeVector2D, N> right;
    left[0] = p[0];
    right[N - 1] = p[N - 1];
    // After each pass the first remaining point belongs to the left polygon and the last one to
    // the right. For N = 4 the passes fill left[1] and right[2], then left[2] and right[1], then
    // left[3] and right[0]; these last two are both the split point, so the halves join exactly.
    for (std::size_t level = N - 1; level > 0; --level) {
        for (std::size_t i = 0; i < level; ++i)
            p[i] = nativeLerp(p[i], p[i + 1], t);
        left[N - level] = p[0];
        right[level - 1] = p[level - 1];
    }
    return {left, right};
}

// The piece of a Bezier curve from t0 to t1, reversed when t1 < t0.
template<std::size_t N>
std::array<NativeVector2D, N> nativeBezierPiece(std::array<NativeVector2D, N> p, double t0, double t1)
{
    const double lo = std::min(t0, t1);
    const double hi = std::max(t0, t1);
    // Cutting off the front rescales the parameter, so hi has to be converted before the second
    // cut. For 0.25 to 0.75 the first split leaves 0.25 to 1, and the end lies at 0.5 / 0.75 = 2/3
    // of that.
    if (lo > 0.0) {
        p = nativeSplitBezier(p, lo).second;
        // At lo = 1 the quotient is NaN; clamped to 0 it keeps the single
        // end point that remains, as it should.
        const double rest = clampPrimitiveParameter((hi - lo) / (1.0 - lo));
        p = nativeSplitBezier(p, rest).first;
    } else if (hi < 1.0) {
        p = nativeSplitBezier(p, hi).first;
    }
    if (t1 < t0)
        std::reverse(p.begin(), p.end());
    return p;
}

// Control points of the derivative of a Bezier curve, one degree lower. factor must be the degree
// of the curve, N - 1: the cubic passes 3 and the quintic 5.
template<std::size_t N>
std::array<NativeVector2D, N - 1> nativeForwardDifferences(const std::array<NativeVector2D, N> &p,
                                                           double factor)
{
    std::array<NativeVector2D, N - 1> d;
    for (std::size_t i = 0; i + 1 < N; ++i)
        d[i] = factor * (p[i + 1] - p[i]);
    return d;
}

NativeDerivatives nativeEvaluateLine(const NativeLine &line, double t)
{
    const NativeVector2D delta = line.end - line.start;
    return {line.start + t * delta, delta, {}, {}};
}

NativeDerivatives nativeEvaluateCircle(const NativeCircleArc &arc, double t)
{
    const double r = arc.radius;
    // Each derivative by t brings one more factor w from the chain rule: radius 2 and sweep 0.5
    // give lengths 1, 0.5 and 0.25. A negative sweep turns the first and third around but not the
    // second, which points to the center either way.
    const double w = arc.sweepAngle;
    const double a = arc.startAngle + t * arc.sweepAngle;
    const double c = std::cos(a);
    const double s = std::sin(a);
    NativeDerivatives d;
    d.position = {arc.center.x + r * c, arc.center.y + r * s};
    d.first = {r * w * -s, r * w * c};
    d.second = {-r * w * w * c, -r * w * w * s};
    d.third = {r * w * w * w * s, r * w * w * w * -c};
    return d;
}

NativeDerivatives nativeEvaluateEllipse(const NativeEllipseArc &arc, double t)
{
    const NativeVector2D u = arc.cosineVector;
    const NativeVector2D v = arc.sineVector;
    const double w = arc.sweepAngle;
    const double a = arc.startAngle + t * arc.sweepAngle;
    const double c = std::cos(a);
    const double s = std::sin(a);
    NativeDerivatives d;
    d.position = arc.center + u * c + v * s;
    const NativeVector2D turning = v * c - u * s;
    d.first = w * turning;
    d.second = -(w * w) * (u * c + v * s);
    d.third = -(w * w * w) * turning;
    return d;
}

NativeDerivatives nativeEvaluateCubic(const NativeCubicBezier &curve, double t)
{
    const auto &p = curve.points;
    NativeDerivatives d;
    d.position = nativeDeCasteljau(p, t);
    d.first = nativeDeCasteljau(nativeForwardDifferences(p, 3.0), t);
    const NativeVector2D s0 = 6.0 * (p[2] - 2.0 * p[1] + p[0]);
    const NativeVector2D s1 = 6.0 * (p[3] - 2.0 * p[2] + p[1]);
    d.second = (1.0 - t) * s0 + t * s1;
    d.third = 6.0 * (p[3] - 3.0 * p[2] + 3.0 * p[1] - p[0]);
    return d;
}

NativeDerivatives nativeEvaluateQuintic(const NativeQuinticBezier &curve, double t)
{
    const auto &p = curve.points;
    // Control points of the second and third derivatives, from second and third differences. The
    // factors are 5 * 4 = 20 and 5 * 4 * 3 = 60, and the remaining degrees 3 and 2 need 4 and 3
    // points.
    std::array<NativeVector2D, 4> second;
    for (std::size_t i = 0; i < 4; ++i)
        second[i] = 20.0 * (p[i + 2] - 2.0 * p[i + 1] + p[i]);
    std::array<NativeVector2D, 3> third;
    for (std::size_t i = 0; i < 3; ++i)
        third[i] = 60.0 * (p[i + 3] - 3.0 * p[i + 2] + 3.0 * p[i + 1] - p[i]);
    NativeDerivatives d;
    d.position = nativeDeCasteljau(p, t);
    d.first = nativeDeCasteljau(nativeForwardDifferences(p, 5.0), t);
    d.second = nativeDeCasteljau(second, t);
    d.third = nativeDeCasteljau(third, t);
    return d;
}

// The speed |d.first| where the curvature quantities exist, else 0.
double nativeRegularSpeed(const NativeDerivatives &d, double minSpeed)
{
    // 0 can stand for no valid speed because a speed that passes is greater than max(minSpeed, 0);
    // a negative minSpeed still shuts out a vanishing tangent.
    if (!allFinite(d) || !std::isfinite(minSpeed))
        return 0.0;
    const double speed = norm2d(d.first);
    return speed > std::max(minSpeed, 0.0) ? speed : 0.0;
}

// The columns of m are the images of the unit vectors, and the arc stays circular only if they are
// equally long and perpendicular. The tolerance, relative to the larger squared length but at
// least to 1, absorbs rounding. Scaling x by 2 gives squared lengths 4 and 1 and so an ellipse
// arc.
NativePrimitive nativeTransformCircle(const NativeCircleArc &arc, const NativeAffineTransform &m)
{
    const NativeVector2D c1{m.m11, m.m21};
    const NativeVector2D c2{m.m12, m.m22};
    const double c1Squared = dot2d(c1, c1);
    const double c2Squared = dot2d(c2, c2);
    const double tolerance = std::ldexp(1.0, -45) * std::max({c1Squared, c2Squared, 1.0});
    const bool similarity = std::fabs(c1Squared - c2Squared) <= tolerance
        && std::fabs(dot2d(c1, c2)) <= tolerance;
    if (!similarity) {
        NativeEllipseArc ellipse;
        ellipse.center = m.map(arc.center);
        ellipse.cosineVector = m.mapVector({arc.radius, 0.0});
        ellipse.sineVector = m.mapVector({0.0, arc.radius});
        ellipse.startAngle = arc.startAngle;
        ellipse.sweepAngle = arc.sweepAngle;
        return ellipse;
    }
    const double k = (norm2d(c1) + norm2d(c2)) / 2.0;
    NativeCircleArc mapped = arc;
    mapped.center = m.map(arc.center);
    if (k <= 1e-12) {
        mapped.radius = 0.0;
        return mapped;
    }
    mapped.radius = std::max(0.0, k * arc.radius);
    const NativeVector2D direction = m.mapVector({std::cos(arc.startAngle), std::sin(arc.startAngle)});
    mapped.startAngle = std::atan2(direction.y, direction.x);
    // A mirror reverses the sense of rotation. Negating x makes an arc from 0 to pi/2 start at
    // atan2(0, -1) = pi, and with sweep -pi/2 it ends at pi/2, the image of its old end.
    if (m.determinant() < 0.0)
        mapped.sweepAngle = -arc.sweepAngle;
    return mapped;
}

} // namespace

double clampPrimitiveParameter(double t)
{
    if (std::isnan(t) || t <= 0.0)
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    return t;
}

NativeLine makeNativeLine(NativeVector2D start, NativeVector2D end)
{
    return {start, end};
}

NativeCircleArc makeNativeCircleArc(NativeVector2D center, double radius, double startAngle,
                                    double sweepAngle)
{
    // Only a radius below 0 is replaced; a NaN radius fails the comparison and is kept.
    return {center, radius < 0.0 ? 0.0 : radius, startAngle, sweepAngle};
}

NativeCircleArc makeNativeFullCircle(NativeVector2D center, double radius, bool counterclockwise)
{
    const double fullTurn = 2.0 * 3.14159265358979323846;
    return makeNativeCircleArc(center, radius, 0.0, counterclockwise ? fullTurn : -fullTurn);
}

NativeCubicBezier makeNativeCubic(NativeVector2D p0, NativeVector2D p1, NativeVector2D p2,
                                  NativeVector2D p3)
{
    return {{p0, p1, p2, p3}};
}

NativeQuinticBezier makeNativeQuintic(NativeVector2D p0, NativeVector2D p1, NativeVector2D p2,
                                      NativeVector2D p3, NativeVector2D p4, NativeVector2D p5)
{
    return {{p0, p1, p2, p3, p4, p5}};
}

NativePrimitiveKind primitiveKind(const NativePrimitive &primitive)
{
    // The cast holds only while the enumerators number the variant's alternatives in order; a
    // change to one list must be made in the other.
    return static_cast<NativePrimitiveKind>(primitive.index());
}

NativeDerivatives evaluatePrimitive(const NativePrimitive &primitive, double t)
{
    const double u = clampPrimitiveParameter(t);
    return std::visit(NativePrimitiveVisitor{
                          [u](const NativeLine &p) { return nativeEvaluateLine(p, u); },
                          [u](const NativeCircleArc &p) { return nativeEvaluateCircle(p, u); },
                          [u](const NativeEllipseArc &p) { return nativeEvaluateEllipse(p, u); },
                          [u](const NativeCubicBezier &p) { return nativeEvaluateCubic(p, u); },
                          [u](const NativeQuinticBezier &p) { return nativeEvaluateQuintic(p, u); },
                      },
                      primitive);
}

bool allFinite(NativeVector2D a, NativeVector2D b, NativeVector2D c, NativeVector2D e)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)
        && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(e.x) && std::isfinite(e.y);
}

bool allFinite(const NativeDerivatives &d)
{
    return allFinite(d.position, d.first, d.second, d.third);
}

// The cross product of the first two derivatives over the cubed speed does not depend on how fast
// t runs along the curve. A circle arc of radius 2 with sweep w > 0 gives 4 w^3 / (8 w^3) = 0.5, a
// clockwise one -0.5.
NativeCurvatureValue signedCurvature(const NativeDerivatives &d, double minSpeed)
{
    const double speed = nativeRegularSpeed(d, minSpeed);
    if (speed == 0.0)
        return {};
    return {cross2d(d.first, d.second) / (speed * speed * speed), true};
}

NativeCurvatureValue curvatureRate(const NativeDerivatives &d, double minSpeed)
{
    const double speed = nativeRegularSpeed(d, minSpeed);
    if (speed == 0.0)
        return {};
    // The quotient rule on the curvature gives the speed powers 3 and 5; one more division by the
    // speed turns the derivative by t into one by arc length, hence 4 and 6.
    const double speed2 = speed * speed;
    const double speed4 = speed2 * speed2;
    const double speed6 = speed4 * speed2;
    const NativeVector2D v = d.first;
    const double value = cross2d(v, d.third) / speed4
        - 3.0 * cross2d(v, d.second) * dot2d(v, d.second) / speed6;
    return {value, true};
}

NativeCurvatureValue curvatureRadius(const NativeDerivatives &d, double minSpeed,
                                     double curvatureFloor)
{
    const NativeCurvatureValue k = signedCurvature(d, minSpeed);
    if (!k.valid)
        return {};
    if (std::fabs(k.value) <= std::max(curvatureFloor, 0.0))
        return {std::numeric_limits<double>::infinity(), true};
    return {1.0 / k.value, true};
}

NativePrimitive transformPrimitive(const NativePrimitive &primitive,
                                   const NativeAffineTransform &transform)
{
    if (!transform.isFinite())
        return primitive;
    const NativeAffineTransform &m = transform;
    // std::visit needs one return type from all lambdas, so each names NativePrimitive. An affine
    // map of a Bezier curve is the curve of its mapped control points, so mapping the points is
    // exact up to rounding.
    return std::visit(NativePrimitiveVisitor{
                          [&m](const NativeLine &p) -> NativePrimitive {
                              return NativeLine{m.map(p.start), m.map(p.end)};
                          },
                          [&m](const NativeCircleArc &p) -> NativePrimitive {
                              return nativeTransformCircle(p, m);
                          },
                          [&m](const NativeEllipseArc &p) -> NativePrimitive {
                              NativeEllipseArc e = p;
                              e.center = m.map(p.center);
                              e.cosineVector = m.mapVector(p.cosineVector);
                              e.sineVector = m.mapVector(p.sineVector);
                              return e;
                          },
                          [&m](NativeCubicBezier p) -> NativePrimitive {
                              for (auto &point : p.points)
                                  point = m.map(point);
                              return p;
                          },
                          [&m](NativeQuinticBezier p) -> NativePrimitive {
                              for (auto &point : p.points)
                                  point = m.map(point);
                              return p;
                          },
                      },
                      primitive);
}

NativePrimitive subPrimitive(const NativePrimitive &primitive, double t0, double t1)
{
    const double a = clampPrimitiveParameter(t0);
    const double b = clampPrimitiveParameter(t1);
    return std::visit(NativePrimitiveVisitor{
                          [a, b](const NativeLine &p) -> NativePrimitive {
                              return NativeLine{nativeEvaluateLine(p, a).position,
                                                nativeEvaluateLine(p, b).position};
                          },
                          [a, b](NativeCircleArc p) -> NativePrimitive {
                              // The start moves by a of the old sweep, and b - a scales the sweep,
                              // sign included. An arc from 0 with sweep 2, cut from 0.75 to 0.25,
                              // starts at 1.5 with sweep -1 and ends at 0.5, where the old arc was
                              // at 0.25.
                              const double sweep = p.sweepAngle;
                              p.startAngle = p.startAngle + a * sweep;
                              p.sweepAngle = (b - a) * sweep;
                              p.radius = std::max(0.0, p.radius);
                              return p;
                          },
                          [a, b](NativeEllipseArc p) -> NativePrimitive {
                              const double sweep = p.sweepAngle;
                              p.startAngle = p.startAngle + a * sweep;
                              p.sweepAngle = (b - a) * sweep;
                              return p;
                          },
                          [a, b](const NativeCubicBezier &p) -> NativePrimitive {
                              return NativeCubicBezier{nativeBezierPiece(p.points, a, b)};
                          },
                          [a, b](const NativeQuinticBezier &p) -> NativePrimitive {
                              return NativeQuinticBezier{nativeBezierPiece(p.points, a, b)};
                          },
                      },
                      primitive);
}

// Solves the end conditions of a quintic for its points. The first derivative at 0 is 5 (p1 - p0)
// and the second 20 (p2 - 2 p1 + p0), hence the factors 0.2 and 0.05. In one coordinate p = 0, d0
// = 5, a0 = 20 give p1 = 1 and p2 = 1 + 2 - 0 = 3.
NativeQuinticBezier c2BlendToQuintic(const NativeC2Blend &blend)
{
    NativeQuinticBezier q;
    auto &p = q.points;
    p[0] = blend.p;
    p[1] = blend.p + 0.2 * blend.d0;
    p[2] = 0.05 * blend.a0 + 2.0 * p[1] - p[0];
    // p[4] has to come before p[3], which is computed from it.
    p[4] = blend.q - 0.2 * blend.d1;
    p[3] = 0.05 * blend.a1 + 2.0 * p[4] - blend.q;
    p[5] = blend.q;
    return q;
}

} // namespace FirmwareMirror::NativeGeometry
