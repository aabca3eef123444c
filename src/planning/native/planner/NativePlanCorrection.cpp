/*
 * Makes the conditions for the next attempt milder, either by lowering the scalar jerk bound or by
 * adding zones that cut the speed, and often the grid spacing, around a finding. The bound never
 * rises and zones are never removed, so corrections build on one another. Time law failures try
 * the jerk bound first; verification failures choose by the kind of time map and by the finding's
 * code.
 */
#include "planning/native/planner/NativePlanCorrection.h"

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativePlanning {

CorrectionZone makeCorrectionZone(const NativePlanFailure &finding, const NativeGeometry::NativePath &path,
                                  const NativePathPlannerConfig &config)
{
    const double widening = 2.0 * config.maxGridSpacing;
    const double length = path.totalLength;
    CorrectionZone zone;
    // With a maximum spacing of 0.5, an interval from 3 to 4 becomes a zone from 2 to 5, cut off
    // at the ends of the path.
    zone.start = std::max(finding.intervalStart - widening, 0.0);
    zone.end = std::min(finding.intervalEnd + widening, length);
    // Clamping can leave no width, as for an interval that lies beyond the path's end by more than
    // the widening; the zone is then centred on the finding's arc length.
    if (zone.end <= zone.start) {
        zone.start = std::max(finding.arcLength - widening, 0.0);
        zone.end = std::min(finding.arcLength + widening, length);
    }
    zone.speedFactor = config.correctionSpeedFactor;
    // The grid multiplies this factor into its spacing, so 1.0 means that code 18 slows the
    // stretch without refining it.
    zone.spacingFactor = finding.code == 18 ? 1.0 : config.correctionSpacingFactor;
    return zone;
}

NativePlanCorrection::NativePlanCorrection(const NativePathPlannerConfig &config)
    : m_initialJerk(scalarJerkBound(config)), m_jerk(m_initialJerk)
{
}

void NativePlanCorrection::afterTimeLawFailure(const std::vector<NativePlanFailure> &findings,
                                               const NativeGeometry::NativePath &path,
                                               const NativePathPlannerConfig &config)
{
    // Starting from 1000 the bound goes to 700 and then to the floor of 490, after which zones
    // take over. Once a zone exists, or eight reductions were made, this path is closed.
    const double floor = 0.49 * m_initialJerk;
    if (m_zones.empty() && m_reductions <= 7 && m_jerk > floor + config.absoluteTolerance) {
        m_jerk = std::max(0.7 * m_jerk, floor);
        ++m_reductions;
        return;
    }
    std::vector<CorrectionZone> made;
    made.reserve(findings.size());
    for (const NativePlanFailure &finding : findings)
        made.push_back(makeCorrectionZone(finding, path, config));
    // The merge below compares a zone with the last merged one only, which works only if the zones
    // are ordered by their start.
    std::stable_sort(made.begin(), made.end(),
                     [](const CorrectionZone &a, const CorrectionZone &b) { return a.start < b.start; });
    std::vector<CorrectionZone> merged;
    for (const CorrectionZone &zone : made) {
        // Overlapping zones from one attempt become one, because the grid multiplies the factors
        // of all zones at a point. Zones 1 to 4 and 3 to 6 with a speed factor of 0.8 give 1 to 6
        // at 0.8, not 0.64 in the overlap. Zones from earlier attempts are not merged and do
        // compound.
        if (!merged.empty() && zone.start <= merged.back().end + 1e-12) {
            CorrectionZone &last = merged.back();
            last.end = std::max(last.end, zone.end);
            last.speedFactor = std::min(last.speedFactor, zone.speedFactor);
            last.spacingFactor = std::min(last.spacingFactor, zone.spacingFactor);
        } else {
            merged.push_back(zone);
        }
    }
    m_zones.insert(m_zones.end(), merged.begin(), merged.end());
}

void NativePlanCorrection::afterVerificationFailure(const NativePlanFailure &finding, bool identityMap,
                                                    const NativeGeometry::NativePath &path,
                                                    const NativePathPlannerConfig &config)
{
    CorrectionZone zone = makeCorrectionZone(finding, path, config);
    // After eight reductions the jerk bound stays put and zones are the remaining means, which
    // also limits the extra attempts that reductions can grant.
    if (m_reductions >= 8) {
        if (!identityMap)
            zone.spacingFactor = 1.0;
        m_zones.push_back(zone);
        return;
    }
    if (identityMap) {
        m_zones.push_back(zone);
        return;
    }
    const double measured = std::abs(finding.measured);
    const double limit = finding.limit;
    // The bound is scaled by how far the limit was exceeded, with half a percent to spare, but at
    // most halved. At a bound of 1000 and a limit of 100, a measured 125 gives a ratio of 0.796
    // and a bound of 796, while a measured 400 gives 500.
    if (finding.code == 22 && std::isfinite(measured) && std::isfinite(limit) && limit > 0.0 && measured > limit) {
        const double ratio = 0.995 * limit / measured;
        double lowered = m_jerk / 2.0;
        if (ratio > 0.999)
            lowered = 0.999 * m_jerk;
        else if (ratio >= 0.5)
            lowered = ratio * m_jerk;
        // A reduction within the absolute tolerance would hardly change the next attempt, so a
        // zone is added instead.
        if (lowered < m_jerk - config.absoluteTolerance) {
            m_jerk = lowered;
            ++m_reductions;
            return;
        }
    }
    zone.spacingFactor = 1.0;
    m_zones.push_back(zone);
}

} // namespace FiberInkvane::NativePlanning
