/*
 * Supplies sample primitives, small paths and reference values for position and length. Lengths
 * are built on positions: referenceLength calls chordSum twice, which walks along
 * referencePosition. The path helpers turn points into line segments and hand them to
 * makeNativePath as open or closed paths.
 */
#pragma once

#include "firmware/native/NativePath.h"
#include "firmware/native/NativePrimitive.h"

#include <QMetaType>

#include <cmath>
#include <initializer_list>
#include <vector>

// Allows primitives as QVariant values, for instance in test data columns. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(FirmwareMirror::NativeGeometry::NativePrimitive)

// Fixtures and independent reference computations for the native geometry
// tests: positions come from the closed forms (Bernstein basis, trigonometry)
// written here, never from the code under test.
namespace NativeGeometryTest {

namespace geo = FirmwareMirror::NativeGeometry;

constexpr double kPi = 3.14159265358979323846;

inline geo::NativePrimitive sampleLine() { return geo::makeNativeLine({1.0, -2.0}, {4.5, 3.0}); }
inline geo::NativePrimitive sampleCircleArc() { return geo::makeNativeCircleArc({2.0, 1.0}, 3.0, 0.4, 2.1); }
// The two vectors are perpendicular, 4 * -0.5 + 1 * 2 = 0, and the negative sweep runs the angle
// backwards from 0.3 to -2.2.
inline geo::NativePrimitive sampleEllipseArc()
{
    return geo::NativeEllipseArc{{-1.0, 2.0}, {4.0, 1.0}, {-0.5, 2.0}, 0.3, -2.5};
}
inline geo::NativePrimitive sampleCubic()
{
    return geo::makeNativeCubic({0.0, 0.0}, {2.0, 5.0}, {6.0, -3.0}, {8.0, 1.0});
}
inline geo::NativePrimitive sampleQuintic()
{
    return geo::makeNativeQuintic({0.0, 0.0}, {1.0, 3.0}, {3.0, 4.0}, {5.0, -1.0}, {7.0, 2.0}, {9.0, 0.5});
}

// Each step is itself a binomial coefficient, so the division leaves no remainder: for n = 5 and k
// = 2, r goes 1, 4, 10.
inline double binomial(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

template<std::size_t N>
geo::NativeVector2D bernstein(const std::array<geo::NativeVector2D, N> &p, double t)
{
    const int n = int(N) - 1;
    geo::NativeVector2D sum;
    for (int i = 0; i <= n; ++i) {
        // std::pow(0, 0) is 1, so t = 0 gives exactly the first point and t = 1 exactly the last.
        const double b = binomial(n, i) * std::pow(t, i) * std::pow(1.0 - t, n - i);
        sum.x += b * p[i].x;
        sum.y += b * p[i].y;
    }
    return sum;
}

// Position at t in [0, 1], from the definition of each kind.
inline geo::NativeVector2D referencePosition(const geo::NativePrimitive &primitive, double t)
{
    if (const auto *line = std::get_if<geo::NativeLine>(&primitive))
        return {line->start.x + t * (line->end.x - line->start.x), line->start.y + t * (line->end.y - line->start.y)};
    if (const auto *arc = std::get_if<geo::NativeCircleArc>(&primitive)) {
        const double a = arc->startAngle + t * arc->sweepAngle;
        return {arc->center.x + arc->radius * std::cos(a), arc->center.y + arc->radius * std::sin(a)};
    }
    if (const auto *e = std::get_if<geo::NativeEllipseArc>(&primitive)) {
        const double a = e->startAngle + t * e->sweepAngle;
        return {e->center.x + e->cosineVector.x * std::cos(a) + e->sineVector.x * std::sin(a),
                e->center.y + e->cosineVector.y * std::cos(a) + e->sineVector.y * std::sin(a)};
    }
    if (const auto *c = std::get_if<geo::NativeCubicBezier>(&primitive))
        return bernstein(c->points, t);
    // Every other kind has been handled above; std::get throws if the variant gains a kind that is
    // not.
    return bernstein(std::get<geo::NativeQuinticBezier>(primitive).points, t);
}

// Sums straight chords at equal parameter steps, which are not equal distances on a curve. The
// result does not exceed the true length, apart from rounding.
inline double chordSum(const geo::NativePrimitive &primitive, double t0, double t1, int pieces)
{
    double sum = 0.0;
    geo::NativeVector2D previous = referencePosition(primitive, t0);
    for (int i = 1; i <= pieces; ++i) {
        // The product with i comes before the division, so this is floating-point division
        // throughout.
        const geo::NativeVector2D p = referencePosition(primitive, t0 + (t1 - t0) * i / pieces);
        sum += std::hypot(p.x - previous.x, p.y - previous.y);
        previous = p;
    }
    return sum;
}

// Length between two parameters: inscribed polylines of n and 2n chords,
// whose error falls with the square of the chord, extrapolated.
inline double referenceLength(const geo::NativePrimitive &primitive, double t0, double t1, int pieces = 40000)
{
    const double coarse = chordSum(primitive, t0, t1, pieces);
    const double fine = chordSum(primitive, t0, t1, 2 * pieces);
    // Doubling the chords quarters the error, so this combination cancels it. With a true length
    // of 10, sums of 9.96 and 9.99 give (39.96 - 9.96) / 3 = 10.
    return (4.0 * fine - coarse) / 3.0;
}

// Joins neighbouring points, so n points give n - 1 segments; a single point or none gives an
// empty list.
inline std::vector<geo::NativeSegment> lineSegments(std::initializer_list<geo::NativeVector2D> points)
{
    std::vector<geo::NativeSegment> segments;
    const geo::NativeVector2D *previous = nullptr;
    for (const geo::NativeVector2D &p : points) {
        if (previous)
            segments.emplace_back(geo::makeNativeLine(*previous, p));
        // The pointer refers to the list's own elements, which outlive the loop.
        previous = &p;
    }
    return segments;
}

// The default closure leaves the path open.
inline geo::NativePath openPath(std::vector<geo::NativeSegment> segments, std::vector<geo::NativeJoin> joins = {})
{
    return geo::makeNativePath(std::move(segments), joins, geo::NativeClosure{}, geo::NativeArcLengthOptions{});
}

// Closing adds no segment: the last one must already end where the first begins.
inline geo::NativePath closedPath(std::vector<geo::NativeSegment> segments, geo::NativeJoin seam = {})
{
    geo::NativeClosure closure;
    closure.mode = 1;
    closure.seam = seam;
    return geo::makeNativePath(std::move(segments), {}, closure, geo::NativeArcLengthOptions{});
}

// The square (0,0), (side,0), (side,side), (0,side), closed.
inline geo::NativePath square(double side, geo::NativeJoin seam = {})
{
    // The start point is repeated at the end, so the five points give all four sides.
    return closedPath(lineSegments({{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}}), seam);
}

} // namespace NativeGeometryTest
