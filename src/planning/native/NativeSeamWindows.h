#pragma once

#include "planning/native/NativeProcessPlanner.h"

#include <array>
#include <cstdint>
#include <string>

// Where a three-phase process crosses its seam, with the samples a verifier
// needs to check the motion across each crossing.
namespace FiberInkvane::NativePlanning {

struct NativeSeamWindow
{
    std::int32_t phaseBefore = 0;
    std::int32_t phaseAfter = 1;
    std::uint64_t jerkSampleIndex = 0;
    std::uint64_t beforeSampleIndex = 0;
    std::uint64_t seamSampleIndex = 0;
    double sourceArcLengthBefore = 0.0;
    double unwrapLength = 0.0;
    std::int32_t laserBefore = 0;
};

struct NativeSeamWindows
{
    std::int32_t status = 0;
    std::string message;
    std::array<NativeSeamWindow, 2> windows{};
};

NativeSeamWindows computeSeamWindows(const NativeProcessResult &result, double sourceLength);

} // namespace FiberInkvane::NativePlanning
