#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <QMetaType>

#include <cmath>
#include <functional>
#include <vector>

Q_DECLARE_METATYPE(FiberInkvane::NativeGeometry::NativePrimitive)

// Fixtures and independent references for the planner's geometry tests:
// reference lengths come from a fine composite Simpson rule over the closed
// form speed written here, never from the code under test.
namespace PlannerGeometryTest {

namespace geo = FiberInkvane::NativeGeometry;

constexpr double kPi = 3.14159265358979323846;

inline geo::NativeArcLengthOptions standardOptions()
{
    return geo::NativeArcLengthOptions{1e-9, 1e-10, 20, 0.03125, 8};
}

inline geo::NativeSegment sourceSegment(const geo::NativePrimitive &primitive, std::uint64_t element = 0)
{
    geo::NativeSegmentProvenance provenance;
    provenance.sourceElement = element;
    return geo::NativeSegment(primitive, provenance);
}

inline geo::NativePath openPath(const std::vector<geo::NativePrimitive> &primitives,
                                const std::vector<geo::NativeJoin> &joins = {},
                                geo::NativeClosure closure = geo::NativeClosure::Open,
                                const geo::NativeJoin &seam = {})
{
    std::vector<geo::NativeSegment> segments;
    for (std::size_t i = 0; i < primitives.size(); ++i)
        segments.push_back(sourceSegment(primitives[i], i));
    return geo::NativePath(segments, joins, closure, seam, standardOptions());
}

// A polyline through the points, every join a default one.
inline geo::NativePath polyline(const std::vector<geo::NativeVec2> &points,
                                geo::NativeClosure closure = geo::NativeClosure::Open)
{
    std::vector<geo::NativePrimitive> lines;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        lines.push_back(geo::NativeLine(points[i], points[i + 1]));
    return openPath(lines, {}, closure);
}

// Composite Simpson over [a, b] with n (even) panels.
inline double simpson(const std::function<double(double)> &f, double a, double b, int n)
{
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int i = 1; i < n; ++i)
        sum += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

inline double distance(geo::NativeVec2 a, geo::NativeVec2 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace PlannerGeometryTest
