#pragma once

#include "planning/native/geometry/NativePath.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Repairs what a caller's source path carries that the planner cannot move
// along (exact zero-length pieces, tiny end stubs and loops, cubics with a
// vanishing end tangent that trace a line) without moving the traced
// geometry beyond the caller's tolerance, and refuses what it cannot repair.
namespace FiberInkvane::NativeGeometry {

struct NativePathConditioningOptions
{
    double geometricTolerance = 0.0; // mm; removals beyond exact zero length only when > 0
    double tangentTolerance = 0.0; // mm per unit parameter
    double joinTolerance = 0.0; // mm
    std::array<double, 3> extraTolerances{}; // validated, not read here
    NativeArcLengthOptions arcLengthOptions;
};

enum class NativePathConditioningStatus : std::uint32_t {
    Succeeded = 0,
    InvalidOptions = 1,
    EmptySourcePath = 2,
    InvalidMetadata = 3,
    OnlyZeroLengthGeometry = 4,
    NonRepairableCubicEndpoint = 5,
    DisconnectedJoin = 6,
    GeometryFailure = 7,
};

enum class NativeConditioningAction : std::uint32_t {
    Retained = 0,
    RetainedShort = 1,
    RemovedExact = 2,
    RemovedWithinTolerance = 3,
    Reparameterized = 4,
    Rejected = 5,
};

enum class NativeConditioningReason : std::uint32_t {
    None = 0,
    ExactZeroLength = 1,
    OpenEndWithinTolerance = 2,
    NearZeroClosedSpan = 3,
    TopologyPreserved = 4,
    DegenerateCubicEndpoint = 5,
    DisconnectedJoin = 6,
};

// What was done to one source segment and why.
struct NativeSegmentConditioning
{
    std::uint64_t segmentIndex = 0;
    std::uint64_t sourceElement = 0;
    std::uint64_t sourceId = 0;
    NativePrimitiveKind sourceKind = NativePrimitiveKind::Line;
    NativePrimitiveKind conditionedKind = NativePrimitiveKind::Line;
    bool kept = false;
    NativeConditioningAction action = NativeConditioningAction::Retained;
    NativeConditioningReason reason = NativeConditioningReason::None;
    double arcLength = 0.0;
    double deviation = 0.0; // certified deviation of a removal
    bool failed = false; // this segment caused the refusal
    std::string note;
};

// A refusal keeps the reports gathered so far and has no path.
struct NativePathConditioningResult
{
    NativePathConditioningStatus status = NativePathConditioningStatus::Succeeded;
    std::string message;
    std::optional<NativePath> path;
    std::vector<NativeSegmentConditioning> segmentReports;
    std::uint64_t removedCount = 0;
    std::uint64_t reparameterizedCount = 0;
    double maxDeviation = 0.0;
};

// Pure and thread-safe; never throws for bad input.
NativePathConditioningResult conditionNativeSourcePath(const NativePath &source,
                                                       const NativePathConditioningOptions &options);

// Floating-point equality per kind: -0 equals 0, NaN equals nothing.
bool isExactZeroLength(const NativePrimitive &primitive);
// The stricter of two joins, field by field.
NativeJoin mergeJoins(const NativeJoin &accumulated, const NativeJoin &next);
// next when nothing has been accumulated yet, else mergeJoins.
NativeJoin accumulateJoin(const std::optional<NativeJoin> &accumulated, const NativeJoin &next);
// From the left primitive's point at t = 1 to the right one's at t = 0.
double segmentGap(const NativeSegment &left, const NativeSegment &right);

} // namespace FiberInkvane::NativeGeometry
