#pragma once

#include "firmware/native/NativePath.h"
#include "firmware/native/NativePlanStatus.h"
#include "firmware/native/NativeTimeReparameterization.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace FirmwareMirror::NativePlanning {

// Where a following plan may take over: an output time, its arc length and
// the motion's state there.
struct RestartState
{
    double time = 0.0;
    double arcLength = 0.0;
    NativePlannerSample sample;
};

// A verified plan kept for reading back: the path, the time pieces and the
// output map, sampled on demand. Filled once by the planner, then only read;
// reading moves a cursor, so one plan is read from one thread at a time.
// The read operations take the caller's owning pointer and answer a null
// one with false, 0 or null.
class NativePlan
{
public:
    // The sample at output time index * period, index 0 to N.
    static bool sampleAt(const std::unique_ptr<NativePlan> &plan, std::uint64_t index, NativePlannerSample &sample);
    // The latest start of a piece after the first at or before maxArcLength
    // whose start acceleration is at most maxAcceleration, if that start
    // lies after afterTime.
    static bool latestRestartState(const std::unique_ptr<NativePlan> &plan, double maxArcLength,
                                   double maxAcceleration, double afterTime, RestartState &state);
    // N for a plan with a path and a piece, else 0.
    static std::uint64_t lastSampleIndex(const std::unique_ptr<NativePlan> &plan);
    static double samplingPeriod(const std::unique_ptr<NativePlan> &plan);
    static const NativeGeometry::NativePath *plannedPath(const std::unique_ptr<NativePlan> &plan);
    static bool hasMotion(const std::unique_ptr<NativePlan> &plan);

    void setMotion(std::vector<TimePiece> pieces, const TimeReparameterization &map, double period);
    void setPath(NativeGeometry::NativePath path);
    const std::vector<TimePiece> &timePieces() const { return m_pieces; }
    const TimeReparameterization &timeMap() const { return m_map; }

private:
    bool readable() const { return m_hasPath && !m_pieces.empty(); }

    NativeGeometry::NativePath m_path;
    bool m_hasPath = false;
    std::vector<TimePiece> m_pieces;
    TimeReparameterization m_map;
    double m_period = 0.0;
    std::size_t m_cursor = 0;
};

// Emits the N + 1 samples at i * period in order, to the configuration's
// consumer or into the status, with the durations, count and peaks.
std::optional<PlanningError> sampleOutput(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                          const std::vector<TimePiece> &pieces, const TimeReparameterization &map,
                                          NativePlanStatus &status);

} // namespace FirmwareMirror::NativePlanning
