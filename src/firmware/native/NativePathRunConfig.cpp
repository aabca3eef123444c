/*
 * Copies the step resolution, start position and command-building values of a run configuration
 * into the materializer's settings, without checking them.
 */
#include "firmware/native/NativePathRunConfig.h"

namespace InkvaneNativePath {

NativeMaterializerSettings toMaterializerSettings(const NativePathRunConfig &config)
{
    NativeMaterializerSettings settings;
    settings.stepsPerMmX = config.stepsPerMmX;
    settings.stepsPerMmY = config.stepsPerMmY;
    settings.startStepX = config.startStepX;
    settings.startStepY = config.startStepY;
    // The one value taken from the nested planner settings; toPlannerConfig passes the same field
    // on, so planner and materializer work from one feed.
    settings.nominalFeed = config.planner.feed;
    settings.coalesceCommands = config.coalesceCommands;
    settings.minStepsPerCommand = config.minStepsPerCommand;
    settings.maxCommandDuration = config.maxCommandDuration;
    settings.mergeCorridor = config.mergeCorridor;
    settings.maxPointsPerCommand = config.maxPointsPerCommand;
    settings.smoothingWindow1 = config.smoothingWindow1;
    settings.smoothingWindow2 = config.smoothingWindow2;
    settings.resamplePeriod = config.resamplePeriod;
    return settings;
}

} // namespace InkvaneNativePath
