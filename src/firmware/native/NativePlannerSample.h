#pragma once

#include <cstdint>

namespace FirmwareMirror::NativePlanning {

// One state of a planned motion: along the path (s and its time
// derivatives) and on the two axes. Seconds, millimetres, mm/s, mm/s^2, mm/s^3.
struct NativePlannerSample
{
    double time = 0.0;
    double arcLength = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
    double x = 0.0;
    double y = 0.0;
    double velocityX = 0.0;
    double velocityY = 0.0;
    double accelerationX = 0.0;
    double accelerationY = 0.0;
    double jerkX = 0.0;
    double jerkY = 0.0;
    std::uint64_t primitiveIndex = 0; // the path primitive that holds arcLength
};

} // namespace FirmwareMirror::NativePlanning
