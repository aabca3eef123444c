#pragma once

#include "firmware/ReplayMachine.h"

class QStringList;

namespace FirmwareReplay {

// The least limits the replay moves at. Its time and memory grow with the
// simulated time, and a limit no machine has (a travel speed of 1e-11 mm/s
// read from a damaged settings block) would make that time endless.
constexpr double kLeastSpeed = 0.1;        // mm/s
constexpr double kLeastAcceleration = 1.0; // mm/s²
constexpr double kLeastJerk = 1.0;         // mm/s³

// The machine as the replay runs it: each of the nine motion limits below
// its floor, or not a number, raised to the floor, every other field as
// given. For each raised limit one note is appended, in the order travel,
// fill, cut; speed, acceleration, jerk. A machine whose limits all reach
// their floors comes back unchanged and adds no note.
Machine flooredMachine(const Machine &machine, QStringList *notes = nullptr);

} // namespace FirmwareReplay
