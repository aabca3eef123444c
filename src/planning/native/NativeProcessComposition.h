/*
 * Declares how finished phase plans become one sampled process. planNativeProcess uses the
 * three-phase route once pre-roll, lap and post-roll are all feasible at one seam speed. It takes
 * the stopped-seam route only after the speed ladder has ended without a result. Both read the
 * running result through a const reference, so the caller's search state stays as it was.
 */
#pragma once

#include "planning/native/NativeProcessPlanner.h"

#include <optional>

// Joins the three phase plans of a process, or the one rest-to-rest plan of
// a stopped seam, into one timeline mapped back onto the source contour.
namespace FiberInkvane::NativePlanning {

bool composePhaseSamples(const NativeGeometry::NativePath &source, const NativeGeometry::NativePath &provenancePath,
                         const NativePlanStatus &plan, std::uint64_t count, double sourceOffset, std::int32_t phase,
                         std::int32_t laser, double samplingPeriod, double tolerance,
                         std::vector<NativeProcessSample> &out);

// Non-owning view of one feasible combination. The caller's paths and plans must outlive the
// composition call; the lap has no path here because it runs on the source itself.
struct NativeProcessPhasePlans
{
    const NativeGeometry::NativePath *preRollPath = nullptr;
    const NativePlanStatus *preRoll = nullptr;
    const NativePlanStatus *lap = nullptr;
    const NativeGeometry::NativePath *postRollPath = nullptr;
    const NativePlanStatus *postRoll = nullptr;
};

// A nonzero category in the returned result ends the caller's search, while category 0 goes on to
// the acceptance callback.
NativeProcessResult composeThreePhaseProcess(const NativeProcessResult &running, const NativeGeometry::NativePath &source,
                                             const NativeProcessPhasePlans &plans, double seamSpeed, double rollLength,
                                             std::int32_t seamRung, std::int32_t rollRung,
                                             const NativeProcessConfig &config);
// An empty optional means that the samples could not be composed, which the caller reports in its
// failure message.
std::optional<NativeProcessResult> composeStoppedSeamProcess(const NativeProcessResult &running,
                                                             const NativeGeometry::NativePath &source,
                                                             const NativePlanStatus &plan,
                                                             const NativeProcessConfig &config);

namespace NativeProcessMessages {
inline constexpr const char *kThreePhase = "Native pre-roll, one periodic cut lap and post-roll verified successfully";
inline constexpr const char *kStoppedSeam =
    "No nonzero seam speed was feasible; the contour was planned from rest to rest at the seam. The beam is "
    "stationary at the seam: pierce/dwell handling is the caller's responsibility.";
} // namespace NativeProcessMessages

} // namespace FiberInkvane::NativePlanning
