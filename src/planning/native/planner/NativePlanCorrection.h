#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanGrid.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"

#include <cstdint>
#include <vector>

// What a failed planning attempt leaves for the next one: a lower jerk bound
// or zones that slow the failing places down.
namespace FiberInkvane::NativePlanning {

class NativePlanCorrection
{
public:
    // Starts at the configuration's own jerk bound, without zones.
    explicit NativePlanCorrection(const NativePathPlannerConfig &config);

    double jerk() const { return m_jerk; }
    double initialJerk() const { return m_initialJerk; }
    std::uint32_t jerkReductions() const { return m_reductions; }
    const std::vector<CorrectionZone> &zones() const { return m_zones; }

    // After a time law without a feasible piece (findings may be empty
    // when it was cancelled).
    void afterTimeLawFailure(const std::vector<NativePlanFailure> &findings, const NativeGeometry::NativePath &path,
                             const NativePathPlannerConfig &config);
    // After a verification finding; identityMap tells how the plan was mapped.
    void afterVerificationFailure(const NativePlanFailure &finding, bool identityMap,
                                  const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config);

private:
    double m_initialJerk = 0.0;
    double m_jerk = 0.0;
    std::uint32_t m_reductions = 0;
    std::vector<CorrectionZone> m_zones;
};

// The stretch of path around a finding, widened by two grid spacings.
CorrectionZone makeCorrectionZone(const NativePlanFailure &finding, const NativeGeometry::NativePath &path,
                                  const NativePathPlannerConfig &config);

} // namespace FiberInkvane::NativePlanning
