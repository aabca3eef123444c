/*
 * Plans in rounds: input checks and join anchors run once, then each attempt builds a grid, a
 * speed profile, a time law and a cadence map, and re-checks the mapped motion before it samples
 * it. A correction object carries a jerk bound and slow-down zones from one attempt to the next,
 * while grid, points and pieces are built anew. Findings from the time law or the verification
 * lead to another attempt as long as rounds remain; a failure in another stage ends the plan at
 * once.
 */
#include "planning/native/planner/NativePathPlanner.h"

#include "planning/native/planner/FixedCadenceTimeMap.h"
#include "planning/native/planner/NativePlanChecks.h"
#include "planning/native/planner/NativePlanCorrection.h"
#include "planning/native/planner/NativePlanGrid.h"
#include "planning/native/planner/NativeTimeLaw.h"

#include <variant>
#include <vector>

namespace FiberInkvane::NativePlanning {

static NativePlanStatus plannerStatusAt(const NativePlanFailure &failure, std::int32_t attempt)
{
    NativePlanStatus status = statusFromFailure(failure);
    status.attempt = attempt;
    return status;
}

NativePlanStatus planNativePath(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config)
{
    if (const std::optional<NativePlanFailure> failure = checkPlannerInput(path, config))
        return plannerStatusAt(*failure, 0);

    // Anchors depend on the path and the caller's configuration but not on the corrections, so one
    // pass before the loop serves each attempt.
    std::vector<double> anchors;
    if (const NativeStageResult failure = collectJoinAnchors(path, config, anchors))
        return plannerStatusAt(*failure, 0);

    NativePlanCorrection correction(config);
    NativePlanFailure lastFinding;
    std::vector<double> grid;
    std::vector<NativeConstraintPoint> points;
    std::vector<NativeTimePiece> pieces;
    std::vector<NativePlanFailure> findings;
    // Signed and 64 bits wide, so the sum with the jerk reductions cannot wrap and the comparison
    // with the signed attempt stays signed.
    const std::int64_t allowed = config.maxCorrectionRounds;

    for (std::int32_t attempt = 0;; ++attempt) {
        if (isCancelRequested(config))
            return plannerStatusAt(cancelledFailure(), attempt);

        // Two copies differ in their jerk bound. The grid and the time law get the full corrected
        // bound, the ramp breakpoints and the speed profile half of it, which leaves the time law
        // headroom: at a bound of 1000 the profile is solved with 500.
        NativePathPlannerConfig full = config;
        full.maxScalarJerk = correction.jerk();
        NativePathPlannerConfig profile = config;
        profile.maxScalarJerk = correction.jerk() / 2.0;
        const std::vector<CorrectionZone> &zones = correction.zones();

        // Each stage runs only if the ones before it succeeded. Ramp breakpoints must be in the
        // grid before the constraint points are made, because those points are taken from the
        // finished grid.
        NativeStageResult failure = buildAdaptiveGrid(path, full, zones, grid);
        if (!failure)
            failure = insertRampBreakpoints(path, profile, anchors, grid);
        if (!failure)
            failure = buildConstraintGrid(path, full, grid, anchors, zones, points);
        if (!failure)
            failure = solveSpeedProfile(points, profile);
        if (failure)
            return plannerStatusAt(*failure, attempt);

        bool timeLawFailed = false;
        bool identityMap = true;
        if (const NativeStageResult timeLaw = buildQuinticTimeLaw(path, full, points, pieces, findings)) {
            lastFinding = *timeLaw;
            timeLawFailed = true;
        } else {
            const std::variant<FixedCadenceTimeMap, NativePlanFailure> made = makeFixedCadenceTimeMap(pieces, config);
            if (const NativePlanFailure *mapFailure = std::get_if<NativePlanFailure>(&made))
                return plannerStatusAt(*mapFailure, attempt);
            const FixedCadenceTimeMap &map = std::get<FixedCadenceTimeMap>(made);
            identityMap = map.identity;
            // Verification gets the caller's configuration, not the corrected copies: a lowered
            // jerk bound is a means of planning, while the motion is judged by the limits that
            // were asked for.
            if (const NativeStageResult finding = verifyTimeLaw(path, config, pieces, map, attempt)) {
                // Code 31 is passed on as a cancellation; as an ordinary finding it would produce
                // a correction and one more attempt.
                if (finding->code == 31)
                    return plannerStatusAt(cancelledFailure(), attempt);
                lastFinding = *finding;
            } else {
                NativePlanStatus status;
                status.counters.correctionRounds = attempt;
                status.counters.gridPoints = static_cast<std::int64_t>(points.size());
                if (const NativeStageResult sampling =
                        sampleFixedCadence(path, config, pieces, map, status.samples, status.counters)) {
                    // A new status is returned so that samples already written to the first one do
                    // not go out with a failure.
                    NativePlanStatus failed = plannerStatusAt(*sampling, attempt);
                    failed.counters.correctionRounds = attempt;
                    failed.counters.gridPoints = status.counters.gridPoints;
                    return failed;
                }
                status.category = NativePlanCategory::Ok;
                status.code = 0;
                status.message = NativePlanMessages::kSuccess;
                status.attempt = attempt;
                return status;
            }
        }

        // A jerk reduction extends the loop by one attempt and so costs no correction round. With
        // 3 rounds allowed and 2 reductions made, attempts 0 to 5 can run.
        if (attempt >= allowed + correction.jerkReductions())
            break;
        if (timeLawFailed)
            correction.afterTimeLawFailure(findings, path, config);
        else
            correction.afterVerificationFailure(lastFinding, identityMap, path, config);
        if (attempt + 1 > allowed + correction.jerkReductions())
            break;
    }

    // Code and message still describe the last finding; the category alone says that the rounds
    // ran out.
    NativePlanStatus status = statusFromFailure(lastFinding);
    status.category = NativePlanCategory::NotConverged;
    status.attempt = static_cast<std::int32_t>(config.maxCorrectionRounds);
    return status;
}

} // namespace FiberInkvane::NativePlanning
