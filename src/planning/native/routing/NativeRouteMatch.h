#pragma once

#include "planning/native/geometry/NativeArcLengthParametrization.h"
#include "planning/native/geometry/NativePath.h"

#include <QPolygonF>

#include <cstdint>
#include <vector>

// Whether one routed polygon traces one oriented native path, and where on
// the path its first point lies.
namespace FiberInkvane::NativeGeometry {

struct NativePathRoutingOptions
{
    double maxDeviation = 0.0; // mm, finite and > 0
    double closureTolerance = 0.0; // mm, finite and >= 0
    double lengthAbsoluteTolerance = 0.0; // mm, finite and >= 0
    double lengthRelativeTolerance = 0.0; // finite and >= 0
    std::uint64_t maxSamples = 0; // >= 3
    std::uint64_t samplesPerSegment = 0; // >= 8
    std::uint32_t refinementIterations = 0; // >= 8
};

// Arc-length tables of every segment of one path, with fixed options so that
// a match never depends on how the caller tuned the path. Must not outlive
// the path.
struct NativePathLengthTables
{
    const NativePath *path = nullptr;
    std::vector<NativeArcLengthParametrization> tables;
};

struct NativeRouteMatch
{
    double startOffset = 0.0; // mm; 0 for an open path
    bool valid = false;
};

NativePathLengthTables buildLengthTables(const NativePath &path);

// The polygon needs at least one point and finite coordinates.
NativeRouteMatch matchRoutedPolygon(const NativePath &path, const NativePathLengthTables &tables,
                                    const QPolygonF &polygon, const NativePathRoutingOptions &options);

// Without a closing side; 0 for fewer than two points.
double polylineLength(const QPolygonF &polygon);

} // namespace FiberInkvane::NativeGeometry
