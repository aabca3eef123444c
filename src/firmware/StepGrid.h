#pragma once

#include <cmath>

// The machine's position quantum: every head position lies on this grid.
namespace FirmwareMotion {

constexpr double kStepsPerMm = 69.44444444444444; // 5000 steps a motor turn over 72 mm

// The nearest whole step, halves away from zero.
inline long stepOf(double mm) { return std::lround(mm * kStepsPerMm); }

// The position of the nearest step.
inline double onStepGrid(double mm) { return std::round(mm * kStepsPerMm) / kStepsPerMm; }

} // namespace FirmwareMotion
