#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanGrid.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"
#include "planning/native/planner/NativeTimeLaw.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// Output on the sampling cadence: a map from output time to planned time
// that ends the motion on a whole number of periods, the dense re-check of
// the mapped motion, and the output samples.
namespace FiberInkvane::NativePlanning {

struct FixedCadenceTimeMap
{
    double plannedDuration = 0.0;
    double outputDuration = 0.0;
    double stretch = 0.0;
    std::uint64_t periods = 0;
    bool identity = true;
};

struct NativeMappedTime
{
    double tau = 0.0;
    double slope = 1.0;
    double second = 0.0;
    double third = 0.0;
};

// A plan at rest at both ends is padded with its end state; any other one
// is stretched smoothly, with slope 1 at both ends.
std::variant<FixedCadenceTimeMap, NativePlanFailure> makeFixedCadenceTimeMap(const std::vector<NativeTimePiece> &pieces,
                                                                             const NativePathPlannerConfig &config);
NativeMappedTime mapTime(const FixedCadenceTimeMap &map, double x);
double unmapTime(const FixedCadenceTimeMap &map, double tau);
// Checks verification makes over a piece whose mapped duration is given.
std::uint64_t verificationCheckCount(double mappedDuration, double samplingPeriod, std::uint32_t oversampling);
// The first place where the mapped motion breaks a limit, or nothing.
NativeStageResult verifyTimeLaw(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                               const std::vector<NativeTimePiece> &pieces, const FixedCadenceTimeMap &map,
                               std::int32_t attempt);
NativeStageResult sampleFixedCadence(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                    const std::vector<NativeTimePiece> &pieces, const FixedCadenceTimeMap &map,
                                    std::vector<NativePlannerSample> &samples, NativePlanCounters &counters);

} // namespace FiberInkvane::NativePlanning
