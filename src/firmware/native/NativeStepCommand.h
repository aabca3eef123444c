#pragma once

#include <cstdint>

namespace InkvaneNativePath {

// One move of the head in whole motor steps, as the firmware queues it.
struct NativeStepCommand
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint64_t durationUs = 1; // at least 1
    double meanSpeed = 0.0;       // path length covered / duration, mm/s
    double speedRatio = 0.0;      // meanSpeed / nominal feed, within [0, 1]
    double endX = 0.0;            // planned end position, mm, unrounded
    double endY = 0.0;
    bool first = false;             // first command of a fresh start
    std::uint64_t sourceIndex = 0;  // of the last sample merged into the command
};

// Receives every finished command, synchronously; false refuses it.
using NativeStepSink = bool (*)(const NativeStepCommand &command, void *user);

} // namespace InkvaneNativePath
