#pragma once

#include "firmware/native/NativePath.h"
#include "firmware/native/NativePoint2D.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Contour points become a native path of lines: duplicates dropped, nearly
// collinear points thinned, long segments cut to the planner's grid budget.
// The input is never modified and nothing is thrown; failures are reported
// in the result.
namespace InkvaneNativePath {

enum class NativeConditioningStatus : std::int32_t {
    Success = 0,
    EmptyInput = 1,
    TooFewPoints = 2, // also: no drawable segment
    NonFinitePoint = 3,
    InvalidDuplicateTolerance = 4,
    PathRejected = 5,
};

struct NativeConditioningResult
{
    NativeConditioningStatus status = NativeConditioningStatus::EmptyInput;
    std::string message;
    std::optional<FirmwareMirror::NativeGeometry::NativePath> path; // only on Success
    std::uint64_t inputCount = 0;
    std::uint64_t distinctCount = 0; // after duplicates and a repeated closing point
    std::uint64_t segmentCount = 0;
};

// The thinning fields of a run configuration.
struct NativeThinningOptions
{
    double simplifyTolerance = 0.0;          // 0 keeps every point
    double simplifyDuplicateTolerance = 0.0; // 0 disables skipping near the anchor
    std::uint64_t simplifyMaxRun = 64;       // below 2 counts as 2
};

// A point closer than duplicateTolerance to the last kept one is dropped
// (exact repeats always are). A closed polyline drops a last point that
// repeats the first and gets a closing line. A path whose join or seam is
// disconnected is refused; degenerate ones are left to the planner.
NativeConditioningResult conditionPolyline(const NativePoint2D *points, std::size_t count, bool closed,
                                           double duplicateTolerance,
                                           const FirmwareMirror::NativeGeometry::NativeArcLengthOptions &options);
NativeConditioningResult conditionPolyline(const std::vector<NativePoint2D> &points, bool closed,
                                           double duplicateTolerance,
                                           const FirmwareMirror::NativeGeometry::NativeArcLengthOptions &options);

// Indices of the points to keep, ascending; the first and the last are
// always kept. A point is dropped while every point since the last kept one
// stays within simplifyTolerance of the chord to the next point, in order.
std::vector<std::uint64_t> selectPolylineIndices(const NativePoint2D *points, std::size_t count,
                                                 const NativeThinningOptions &options);

// Number of equal pieces (a power of two, 1 to 4096) a segment of length L
// is cut into so that one piece costs at most half the grid budget. Callers
// pass the planner's maxGridSpacing as spacing.
std::uint64_t subdivisionCount(double length, double spacing, std::uint64_t gridBudget);
// Grid cost of one piece of half-length S: 3 up to one spacing, else 2P + 1
// with P the smallest power of two (2 to 2^20) for which S <= P spacing.
std::uint64_t pieceGridCost(double halfLength, double spacing);

} // namespace InkvaneNativePath
