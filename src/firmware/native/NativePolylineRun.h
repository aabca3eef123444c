#pragma once

#include "firmware/native/NativePathRunConfig.h"
#include "firmware/native/NativePoint2D.h"
#include "firmware/native/NativeStepCommand.h"
#include "firmware/native/NativeStepMaterializer.h"

#include <cstdint>
#include <string>
#include <vector>

// A whole polyline planned in one call: prepared (duplicates dropped, the
// closing point added, thinned, long segments cut), cut into chunks at sharp
// corners, and each chunk planned from rest to rest.
namespace InkvaneNativePath {

struct NativePreparedPolyline
{
    std::vector<NativePoint2D> points;
    // The input point each comes from; an inserted point takes the next
    // input point's, the closing point of a closed polyline the input count.
    std::vector<std::uint64_t> sourceIndex;
};

enum class NativePolylineRunStatus : std::int32_t {
    Success = 0,
    InputFailure = 1, // also a chunk that cannot be conditioned
    PlanningFailure = 2,
    StepOutputFailure = 3,
};

struct NativePolylineRunResult
{
    NativePolylineRunStatus status = NativePolylineRunStatus::InputFailure;
    std::string message;
    std::int32_t conditioningStatus = 0; // of an input failure
    std::uint32_t planCategory = 0;      // of the last plan
    std::uint32_t planCode = 0;
    std::string planMessage;
    std::uint32_t planAttempt = 0;
    double planArcLength = 0.0;
    double planValue = 0.0;
    double planLimit = 0.0;
    NativeMaterializerStatus materializerStatus = NativeMaterializerStatus::Success;
    std::uint64_t inputPoints = 0;
    std::uint64_t preparedPoints = 0;
    std::uint64_t chunkPoints = 0; // points of the chunks planned
    std::uint64_t segments = 0;    // segments planned
    std::uint64_t samplesPlanned = 0;
    std::uint64_t commandsEmitted = 0;
    std::uint64_t chunkSplits = 0;
    std::uint64_t sinkRetries = 0;
    double lastTargetTime = 0.0;
    // Where the failed chunk starts, offered when it emitted nothing.
    bool fallbackAvailable = false;
    NativePoint2D fallbackStart;
    std::uint64_t fallbackStartIndex = 0;
};

// False with an input failure in result.
bool preparePolyline(const std::vector<NativePoint2D> &points, const NativePathRunConfig &config,
                     NativePreparedPolyline &prepared, NativePolylineRunResult &result);
// Plans the prepared polyline as one open path and keeps nothing.
NativePolylineRunResult planPolyline(const std::vector<NativePoint2D> &points, const NativePathRunConfig &config);
// Plans chunk by chunk into step commands for the sink. A chunk the planner
// cannot plan is split at a sharp corner; a refused command may be retried
// from where the accepted motion ends (retryAfterRejection). The smoothing
// is not drained at the end.
NativePolylineRunResult runPolyline(const std::vector<NativePoint2D> &points, const NativePathRunConfig &config,
                                    NativeStepSink sink, void *user);

} // namespace InkvaneNativePath
