#pragma once

#include <atomic>

struct AdvanceConfigProperties;

// The records a replay of the job text runs under: the machine's limits,
// which firmware generation to mirror, and the cell through which the caller
// follows and stops a run. Lengths in mm, speeds in mm/s, accelerations in
// mm/s², jerks in mm/s³.
namespace FirmwareReplay {

// The limits the preview keeps between runs.
struct MachineLimits
{
    double travelSpeed = 400.0;
    double travelAccel = 3000.0;
    double travelJerk = 30000.0;
    double fillSpeed = 800.0;
    double fillAccel = 10000.0;
    double fillJerk = 100000.0;
    double cutSpeed = 150.0;
    double cutAccel = 3000.0;
    double cutJerk = 30000.0;
    double maxPositionError = 0.08; // mm
    bool fromConfig = false;

    MachineLimits() = default;
    // The machine's own travel, fill/image and cutting limits, but only when
    // all nine are above 0 (one unusable value keeps every default); its
    // cutting position error only when that is above 0 as well.
    explicit MachineLimits(const AdvanceConfigProperties &config);
};

// The machine of one run: the limits, where the job's origin lies on the
// machine and the reachable bed. The bed checks run only when both bed sizes
// are above 0.
struct Machine : MachineLimits
{
    double originX = 0.0;
    double originY = 0.0;
    double bedWidth = 0.0;
    double bedHeight = 0.0;

    Machine() = default;
    // The limits and their source; origin and bed 0.
    explicit Machine(const MachineLimits &limits) : MachineLimits(limits) {}
};

// Every value other than FinalFirmware replays as the legacy firmware.
enum Firmware : int {
    LegacyFirmware = 0, // the legacy outline planner cuts every block
    FinalFirmware = 1,  // the native contour planner, per cut falling back to the combined planner
};

// Shared by the replay's thread and its caller; the caller may embed it.
struct Progress
{
    std::atomic<int> permille{0}; // written by the replay; 1000 once a run finished uncancelled
    std::atomic<bool> cancel{false}; // set by the caller to stop the run
};

} // namespace FirmwareReplay
