#pragma once

#include <cstdint>

namespace InkvaneNativePath {

// How the step materializer turns planner samples into step commands.
struct NativeMaterializerSettings
{
    double stepsPerMmX = 0.0; // both must be finite and positive
    double stepsPerMmY = 0.0;
    std::int32_t startStepX = 0; // the head's step position before the first command
    std::int32_t startStepY = 0;
    double nominalFeed = 0.0;      // the speed a command's speed ratio refers to
    bool coalesceCommands = false; // collect samples until a command has enough steps
    std::uint32_t minStepsPerCommand = 0; // on the busier axis; 0 counts as 1
    double maxCommandDuration = 0.0;      // s; 0 disables
    double mergeCorridor = 0.0;           // mm; 0 disables
    std::uint64_t maxPointsPerCommand = 0;
    double smoothingWindow1 = 0.0; // s; both 0 disable smoothing
    double smoothingWindow2 = 0.0;
    double resamplePeriod = 0.0; // s; 0 or less disables smoothing
};

} // namespace InkvaneNativePath
