#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/geometry/NativeVec2.h"
#include "planning/native/routing/NativeRouteMatch.h"

#include <QList>
#include <QPolygonF>

#include <cstdint>
#include <string>
#include <vector>

// Turns routed polygons that each retrace one or more whole source paths,
// end to start, back into exact native paths, with straight stitches over
// small gaps between consecutive sources. Every source is used exactly once
// and never split.
namespace FiberInkvane::NativeGeometry {

struct NativeRoutedPathAssemblerOptions
{
    double maxStitchGapMm = 0.0; // finite, >= 0
    NativePathRoutingOptions routing;
    std::uint64_t maxChainLength = 0; // nonzero
    std::uint64_t maxCandidatesPerRoute = 0; // nonzero
    std::uint64_t searchNodeLimit = 0; // nonzero
    std::uint64_t gapDiagnosisSourceLimit = 0; // > 1
};

enum class NativeRoutedAssemblyErrorCode : std::int32_t {
    None = 0,
    InvalidOptions = 1,
    SplitSourcePathUnsupported = 2,
    EmptySourcePath = 3,
    DegenerateSourceTopology = 4,
    DisconnectedSourceTopology = 5,
    EmptyRoutedPolygon = 6,
    DegenerateRoutedPolygon = 7,
    NonFiniteRoutedCoordinate = 8,
    MissingAssembly = 9,
    StitchGapExceeded = 10,
    UnaccountedSourcePath = 11,
    AssignmentConflict = 12,
    AmbiguousAssignment = 13,
    SearchLimitExceeded = 14,
    ExactAssemblyFailed = 15,
    DelegatedRoutingFailed = 16,
};

struct NativeRoutedAssemblyError
{
    NativeRoutedAssemblyErrorCode code = NativeRoutedAssemblyErrorCode::None;
    std::uint64_t routed = ~std::uint64_t(0);
    std::uint64_t source = ~std::uint64_t(0);
    double observedMm = 0.0;
    double allowedMm = 0.0;
    std::string detail;
};

struct NativeAssemblyChainLink
{
    std::uint64_t sourceIndex = 0;
    bool reversed = false;
};

struct NativeAssemblyStitch
{
    std::int32_t kind = 0; // a straight line
    std::uint64_t segmentIndex = 0;
    std::uint64_t fromSource = 0;
    std::uint64_t toSource = 0;
    std::uint64_t fromSourceElement = 0;
    std::uint64_t toSourceElement = 0;
    NativeVec2 from;
    NativeVec2 to;
    double gapMm = 0.0;
    double bridgeLengthMm = 0.0;
};

struct NativeRoutedAssemblyReport
{
    std::uint64_t routedIndex = 0;
    std::uint64_t pathIndex = 0;
    bool wholeSource = false;
    std::vector<NativeAssemblyChainLink> chain; // in travel order
    std::vector<NativeAssemblyStitch> stitches;
    double maxGapMm = 0.0;
    double totalGapMm = 0.0;
    double maxStitchMm = 0.0;
};

// Valid when errors is empty; a failed result holds one error and nothing else.
struct NativeRoutedPathAssembly
{
    std::vector<NativePath> paths; // one per routed polygon
    std::vector<NativeRoutedAssemblyReport> reports;
    std::vector<NativeRoutedAssemblyError> errors;

    bool isValid() const { return errors.empty(); }
};

NativeRoutedPathAssembly assembleRoutedPaths(const std::vector<NativePath> &sources, const QList<QPolygonF> &routed,
                                             const NativeRoutedPathAssemblerOptions &options);

std::string errorCodeName(NativeRoutedAssemblyErrorCode code);
std::string toString(const NativeRoutedAssemblyError &error);
std::string toString(const NativeRoutedPathAssembly &assembly);

} // namespace FiberInkvane::NativeGeometry
