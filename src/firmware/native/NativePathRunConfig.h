#pragma once

#include "firmware/native/NativeMaterializerSettings.h"
#include "firmware/native/NativePlannerSettings.h"

#include <cstdint>
#include <functional>

namespace InkvaneNativePath {

// A contour run through the native planner into step commands: planner
// settings, step resolution, polyline conditioning and chunking.
struct NativePathRunConfig
{
    NativePlannerSettings planner;
    double stepsPerMmX = 0.0;
    double stepsPerMmY = 0.0;
    std::int32_t startStepX = 0;
    std::int32_t startStepY = 0;
    bool coalesceCommands = true;
    std::uint32_t minStepsPerCommand = 1;
    double maxCommandDuration = 0.0;
    double mergeCorridor = 0.0;
    std::uint64_t maxPointsPerCommand = 64;
    double smoothingWindow1 = 0.0;
    double smoothingWindow2 = 0.0;
    double resamplePeriod = 0.001;
    bool closed = false;              // one-shot runs only
    double duplicateTolerance = 1e-7; // closer points after a kept one are dropped
    double simplifyTolerance = 0.0;   // 0 keeps every point
    double simplifyDuplicateTolerance = 0.0;
    std::uint64_t simplifyMaxRun = 64;
    std::uint64_t segmentCap = 0;      // most segments per chunk, 0 for no cap
    std::uint64_t gridBudget = 0;      // 0: derived from planner.maxGridPoints
    std::uint64_t maxSplits = 0;       // 0: the number of segments
    std::uint64_t bytesPerSegment = 480;
    std::uint64_t bytesPerGridPoint = 420;
    std::uint64_t fixedBytes = 12288;
    std::function<std::uint64_t()> memoryBudget; // empty: unlimited; eight tenths are used
    std::function<bool()> retryAfterRejection;   // go on after the step sink refused a command
    std::uint64_t maxRetries = 64;
    std::function<void()> chunkStarted;
};

// The step fields and the eight from coalesceCommands to resamplePeriod;
// the nominal feed is the planner's feed.
NativeMaterializerSettings toMaterializerSettings(const NativePathRunConfig &config);

} // namespace InkvaneNativePath
