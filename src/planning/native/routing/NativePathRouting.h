#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/routing/NativeRouteMatch.h"

#include <QList>
#include <QPolygonF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Gives routed polygons, which come back from an ordering stage without
// saying where they came from, their exact source paths back: one source per
// polygon, turned and re-seamed the way the polygon runs. Every doubt is an
// error, never a guess.
namespace FiberInkvane::NativeGeometry {

enum class NativePathRoutingErrorCode : std::int32_t {
    None = 0,
    InvalidOptions = 1,
    CountMismatch = 2,
    EmptySourcePath = 3,
    DegenerateSourcePath = 4,
    EmptyRoutedPolygon = 5,
    InvalidRoutedPolygon = 6,
    NonFiniteRoutedCoordinate = 7,
    MissingGeometryMatch = 8,
    AmbiguousOrientation = 9,
    AssignmentConflict = 10,
    AmbiguousAssignment = 11,
    ExactTransformationFailed = 12,
};

std::string routingErrorCodeName(NativePathRoutingErrorCode code);

struct NativePathRoutingError
{
    NativePathRoutingErrorCode code = NativePathRoutingErrorCode::None;
    std::uint64_t routed = ~std::uint64_t(0);
    std::uint64_t source = ~std::uint64_t(0);

    std::string toString() const;
};

struct NativePathRoutingMatch
{
    std::uint64_t routedIndex = 0;
    std::uint64_t sourceIndex = 0;
    std::uint64_t pathIndex = 0;
    bool reversed = false;
    double sourceOffset = 0.0; // mm along the source's own direction
};

// Valid when errors is empty; a failed result holds exactly one error.
struct NativePathRouting
{
    std::vector<NativePath> paths; // in routed order
    std::vector<NativePathRoutingMatch> matches;
    std::vector<NativePathRoutingError> errors;

    bool isValid() const { return errors.empty(); }
    std::string toString() const;
};

struct NativeRouteCandidate
{
    bool reversed = false;
    double startOffset = 0.0;
};

NativePathRouting routeNativePaths(const std::vector<NativePath> &sources, const QList<QPolygonF> &routed,
                                   const NativePathRoutingOptions &options);

// The closed path re-cut to begin at arc length offset; empty when a cut fails.
std::optional<NativePath> rotateClosedPath(const NativePath &path, double offset, double maxDeviation);

} // namespace FiberInkvane::NativeGeometry
