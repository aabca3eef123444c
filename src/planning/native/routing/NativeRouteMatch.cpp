/*
 * Tests whether a polygon runs along a native path in the path's own direction, and finds the arc
 * length at which it starts. Cheap checks on closure, length and end points come first; then a
 * spread of polygon points is projected onto the path by sampling and golden-section search, and
 * the resulting positions must advance along it. The length tables are built beforehand and passed
 * in with the path, so table i must belong to segment i. A refusal at any stage returns an invalid
 * match.
 */
#include "planning/native/routing/NativeRouteMatch.h"

#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace FiberInkvane::NativeGeometry {

namespace {

constexpr double kRouteGoldenRatio = 0.6180339887498949;

double routePointDistance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Keeps the nearest position; of two equally near ones the earlier on the
// path, so that a point equidistant from a whole loop lands at its start.
struct RouteNearest
{
    double squared = std::numeric_limits<double>::infinity();
    double position = 0.0;

    void offer(double d, double s)
    {
        // The first offer is taken as it is, since a margin scaled by an infinite distance could
        // not compare anything.
        if (!std::isfinite(squared)) {
            squared = d;
            position = s;
            return;
        }
        // Distances here are squared. The margin is relative above 1 and a fixed 2^-46 below it,
        // so rounding noise cannot decide between equally near points and the smaller position
        // wins.
        const double margin = std::ldexp(1.0, -46) * std::max({d, squared, 1.0});
        if (squared > d + margin || (std::abs(d - squared) <= margin && s < position)) {
            squared = d;
            position = s;
        }
    }
};

RouteNearest routeNearestPosition(const NativePath &path, const NativePathLengthTables &tables, QPointF q,
                                  const NativePathRoutingOptions &options)
{
    RouteNearest nearest;
    const std::uint64_t n = options.samplesPerSegment;
    std::vector<double> values(n + 1);
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
        const NativePrimitive &primitive = path.segments[i].primitive;
        const NativeArcLengthParametrization &table = tables.tables[i];
        const double segmentStart = path.segmentStarts[i];
        const auto f = [&](double t) {
            const NativeVec2 p = evaluatePrimitive(primitive, t).position;
            const double dx = p.x - q.x();
            const double dy = p.y - q.y();
            return dx * dx + dy * dy;
        };
        const auto offerAt = [&](double t) { nearest.offer(f(t), segmentStart + table.arcLengthAt(t)); };

        for (std::uint64_t j = 0; j <= n; ++j)
            values[j] = f(double(j) / double(n));
        offerAt(0.0);
        offerAt(1.0);
        // The end parameters are brackets too: a nearest point inside the
        // first or last interval would otherwise be reported at the end.
        for (std::uint64_t k = 0; k <= n; ++k) {
            // A sample no higher than its neighbours brackets a minimum: with n = 8, k = 3 gives
            // the range 2/8 to 4/8, and k = 0 gives 0 to 1/8. Equal neighbours pass too, so a flat
            // stretch is not lost.
            if ((k > 0 && !(values[k] <= values[k - 1])) || (k < n && !(values[k] <= values[k + 1])))
                continue;
            double lo = double(k > 0 ? k - 1 : 0) / double(n);
            double hi = double(k < n ? k + 1 : n) / double(n);
            double x1 = hi - kRouteGoldenRatio * (hi - lo);
            double x2 = lo + kRouteGoldenRatio * (hi - lo);
            double f1 = f(x1);
            double f2 = f(x2);
            for (std::uint32_t step = 0; step < options.refinementIterations; ++step) {
                // A bracket from 0 to 1 has probes at 0.382 and 0.618. If the left one is no
                // worse, the range becomes 0 to 0.618 and the old 0.382 serves as its right probe,
                // so each step costs one new evaluation.
                if (f1 <= f2) {
                    hi = x2;
                    x2 = x1;
                    f2 = f1;
                    x1 = hi - kRouteGoldenRatio * (hi - lo);
                    f1 = f(x1);
                } else {
                    lo = x1;
                    x1 = x2;
                    f1 = f2;
                    x2 = lo + kRouteGoldenRatio * (hi - lo);
                    f2 = f(x2);
                }
            }
            offerAt(std::clamp((lo + hi) / 2.0, 0.0, 1.0));
        }
    }
    return nearest;
}

} // namespace

double polylineLength(const QPolygonF &polygon)
{
    double length = 0.0;
    for (int i = 1; i < polygon.size(); ++i)
        length += routePointDistance(polygon[i - 1], polygon[i]);
    return length;
}

NativePathLengthTables buildLengthTables(const NativePath &path)
{
    NativePathLengthTables result;
    result.path = &path;
    result.tables.reserve(path.segments.size());
    for (const NativeSegment &segment : path.segments)
        result.tables.emplace_back(segment.primitive, NativeArcLengthOptions{});
    return result;
}

NativeRouteMatch matchRoutedPolygon(const NativePath &path, const NativePathLengthTables &tables,
                                    const QPolygonF &polygon, const NativePathRoutingOptions &options)
{
    const NativeRouteMatch failed;
    const std::size_t n = std::size_t(polygon.size());
    if (n == 0 || tables.tables.size() != path.segments.size() || path.segmentStarts.size() != path.segments.size())
        return failed;
    const double length = path.totalLength;
    const QPointF first = polygon.first();
    const QPointF last = polygon.last();

    // A closed polygon repeats its first point at the end, within the tolerance; that point is
    // left out of the distinct count below.
    const bool closed = routePointDistance(first, last) <= options.closureTolerance;
    if (closed != path.isClosed())
        return failed;

    const double lengthSlack = std::max(length * options.lengthRelativeTolerance, options.lengthAbsoluteTolerance);
    // Written as a negated test so that a NaN length is refused.
    if (!(std::abs(polylineLength(polygon) - length) <= lengthSlack))
        return failed;

    const std::size_t distinct = closed ? n - 1 : n;
    if (distinct < (closed ? 3u : 2u))
        return failed;

    if (!closed) {
        const std::optional<NativePathSample> startSample = path.sampleAt(0.0, NativeWrapMode::Clamp);
        const std::optional<NativePathSample> endSample = path.sampleAt(length, NativeWrapMode::Clamp);
        if (!startSample || !endSample)
            return failed;
        const auto near = [&](QPointF p, NativeVec2 v) {
            return routePointDistance(p, QPointF(v.x, v.y)) <= options.maxDeviation;
        };
        // This also turns away a polygon running backwards, unless the path's ends lie close
        // together.
        if (!near(first, startSample->position) || !near(last, endSample->position))
            return failed;
    }

    const std::uint64_t tested = std::min<std::uint64_t>(distinct, options.maxSamples);
    std::vector<double> positions;
    positions.reserve(tested);
    std::uint64_t previousIndex = ~std::uint64_t(0);
    const double wrapWindow = std::max(length > 1.0 ? std::ldexp(length, -44) : std::ldexp(1.0, -44),
                                       4.0 * options.maxDeviation);
    for (std::uint64_t i = 0; i < tested; ++i) {
        // Spreads the tests evenly from the first point to the last: 10 distinct points and 5
        // tests give the indices 0, 2, 4, 6 and 9.
        const std::uint64_t index = tested == 1 ? 0 : (i * (distinct - 1)) / (tested - 1);
        if (i > 0 && index == previousIndex)
            continue;
        previousIndex = index;
        const RouteNearest nearest = routeNearestPosition(path, tables, polygon[int(index)], options);
        double position = nearest.position;
        // The end of a closed path is also its start, so with a maxDeviation of 0.01 a position of
        // 99.97 on a length of 100 becomes 0.
        if (path.isClosed() && wrapWindow >= length - position)
            position = 0.0;
        const double deviation = std::sqrt(nearest.squared);
        if (!std::isfinite(deviation) || deviation > options.maxDeviation)
            return failed;
        positions.push_back(position);
    }

    const double stepTolerance = std::max(length > 1.0 ? std::ldexp(length, -43) : std::ldexp(1.0, -43),
                                          8.0 * options.maxDeviation);
    if (path.isClosed()) {
        // Forward distance round the loop. On a length of 100, positions 20, 45, 70, 95 give steps
        // of 25 and a closing 25, one lap in all; the same points backwards give 75 each, three
        // laps, and fail the sum check.
        const auto step = [&](double from, double to) {
            double w = to - from;
            if (std::abs(w) <= stepTolerance)
                w = 0.0;
            else if (w <= 0.0)
                w += length;
            return w;
        };
        double sum = 0.0;
        for (std::size_t i = 1; i < positions.size(); ++i) {
            const double w = step(positions[i - 1], positions[i]);
            // A step counted as none is no lap, even on a loop shorter than
            // the tolerance; only a real step of nearly a lap is refused.
            if (w != 0.0 && w >= length - stepTolerance)
                return failed;
            sum += w;
        }
        const double closing = step(positions.back(), positions.front());
        if (std::abs(closing + sum - length) > std::max(length * options.lengthRelativeTolerance, stepTolerance))
            return failed;
        // The first tested index is 0, so this position belongs to the polygon's first point.
        return NativeRouteMatch{positions.front(), true};
    }

    // Steps back within the tolerance pass as projection noise; a larger one means the polygon
    // turns back on the path.
    for (std::size_t i = 1; i < positions.size(); ++i) {
        if (!(positions[i - 1] <= positions[i] + stepTolerance))
            return failed;
    }
    return NativeRouteMatch{0.0, true};
}

} // namespace FiberInkvane::NativeGeometry
