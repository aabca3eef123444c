#pragma once

#include "firmware/native/NativePlannerSample.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FirmwareMirror::NativePlanning {

// The outcome of one planner call. Categories and codes as the planner's
// failures list them; (0, 0) with "Native path plan verified successfully"
// on success. The peaks cover the emitted samples only.
struct NativePlanStatus
{
    std::uint32_t category = 0;
    std::uint32_t code = 0;
    std::string message;
    std::uint32_t attempt = 0;
    double time = 0.0;
    double arcLength = 0.0;
    double segmentStart = 0.0;
    double segmentEnd = 0.0;
    double value = 0.0;
    double limit = 0.0;
    std::uint32_t verifiedAttempt = 0;
    std::uint64_t gridPoints = 0;
    std::uint64_t sampleCount = 0; // N + 1 with a plan object, else the samples emitted
    double plannedDuration = 0.0;  // T
    double outputDuration = 0.0;   // H = N h
    double speedPeak = 0.0;
    double accelerationPeak = 0.0;
    double jerkPeak = 0.0;
    double velocityXPeak = 0.0;
    double velocityYPeak = 0.0;
    double accelerationXPeak = 0.0;
    double accelerationYPeak = 0.0;
    double jerkXPeak = 0.0;
    double jerkYPeak = 0.0;
    std::vector<NativePlannerSample> samples; // only without a plan object and a sample consumer
};

} // namespace FirmwareMirror::NativePlanning
