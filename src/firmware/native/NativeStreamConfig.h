#pragma once

#include "firmware/native/NativePathRunConfig.h"

#include <cstdint>
#include <functional>

namespace InkvaneNativePath {

// What the contour streamer does after a stop.
struct NativeStopDecision
{
    std::int32_t kind = 0; // 0 keep the current status, 1 stop, 2 resume
    double x = 0.0;        // the resume point
    double y = 0.0;
    std::int64_t index = -1; // first contour point after the resume point; -1: the contour's first
};

// A run configuration and what streaming a contour adds to it; converts to
// materializer settings through its run fields.
struct NativeStreamConfig : NativePathRunConfig
{
    std::function<std::uint64_t()> queueRoom; // 0 pauses emission
    std::function<double()> queuedTime;       // s already queued downstream; empty counts as 1e9
    std::function<bool()> cancelled;
    std::function<NativeStopDecision()> stopDecision; // empty keeps the status
    std::function<std::uint64_t()> retainFrom; // lowest point index still needed; max u64: no limit
    double maxQueuedTime = 1.0;
    double refillBelow = 0.1;
    bool firstChunkByLength = false;
    std::uint64_t firstChunkMinPoints = 2; // below 2 counts as 2
    double firstChunkMinLength = 0.0;      // 0 or not finite plans at once
    std::uint64_t lookaheadPoints = 96;
    std::uint64_t maxPendingPoints = 1536;
    std::uint64_t maxChunkPoints = 2048;
};

} // namespace InkvaneNativePath
