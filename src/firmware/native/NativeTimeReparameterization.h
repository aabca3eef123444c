#pragma once

#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativePlanningError.h"
#include "firmware/native/NativeTimeLaw.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace FirmwareMirror::NativePlanning {

// Planner time u and its derivatives with respect to output time.
struct TimeMapState
{
    double u = 0.0;
    double rate = 1.0;
    double curvature = 0.0;
    double curvatureRate = 0.0;
};

// Maps output time x in [0, H] onto planner time u in [0, T]: the identity,
// or a septic smoothstep stretch that ends the plan exactly on the last of
// N samples. Its slope is 1 and its next two derivatives 0 at both ends, so
// the end states are sampled unchanged.
struct TimeReparameterization
{
    double plannedDuration = 0.0; // T
    double outputDuration = 0.0;  // H = N h
    double stretch = 0.0;         // b = H - T, 0 for the identity
    std::uint64_t lastSampleIndex = 0; // N
    bool identity = true;

    TimeMapState evaluate(double x) const;
    // The output time of planner time u (Newton, kept in its bracket).
    double inverse(double u) const;
};

// The smallest slope of the map: 1 - 2.1875 b / H, 1 for the identity.
double stretchSlopeBound(const TimeReparameterization &map);

// The output grid for pieces that last T: N intervals of the sampling
// period (the limit is maxOutputSamples, or 4e9 with a sample consumer) and
// the map onto them, the identity when the plan is rest to rest or T is a
// multiple of the period.
std::optional<PlanningError> chooseTimeReparameterization(const std::vector<TimePiece> &pieces,
                                                          const NativePathPlannerConfig &config,
                                                          TimeReparameterization &map);

// The composed state at output time x: planner time from the map, the piece
// found from cursor (kept for the next call), and the chain rule.
TimeLawState composeTimeLawState(const std::vector<TimePiece> &pieces, const TimeReparameterization &map, double x,
                                 std::size_t &cursor);
// The chain rule from planner time to output time.
TimeLawState reparameterizeState(const TimeLawState &state, const TimeMapState &map);

} // namespace FirmwareMirror::NativePlanning
