/*
 * Plans the motion along a path by trial, verification and correction until a plan passes or the
 * attempts run out. Input checks and join analysis run once; each attempt then builds a grid, a
 * speed profile and timed pieces, and verifies these under a time reparameterization. A failed
 * time law or verification lowers the working jerk or adds correction zones, and both carry over
 * to later attempts. Errors from the other steps end planning at once. makePlan runs the same loop
 * but keeps the motion and the path in a plan object.
 */
#include "firmware/native/NativeOutlinePlanner.h"

#include "firmware/native/NativeJoinStops.h"
#include "firmware/native/NativePlanVerification.h"
#include "firmware/native/NativeSpeedProfile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace FirmwareMirror::NativePlanning {

namespace {

NativePlanStatus plannerStatusFrom(const PlanningError &error, std::uint32_t attempt)
{
    NativePlanStatus status;
    status.category = error.category;
    status.code = error.code;
    status.message = error.message;
    status.attempt = attempt;
    status.time = error.time;
    status.arcLength = error.arcLength;
    status.segmentStart = error.segmentStart;
    status.segmentEnd = error.segmentEnd;
    status.value = error.value;
    status.limit = error.limit;
    return status;
}

// Category 7 says that the attempts ran out, while the code, position, value and limit are those
// of the last issue, so the caller can see which check was still failing.
NativePlanStatus plannerExhausted(const PlanIssue &issue)
{
    NativePlanStatus status;
    status.category = 7;
    status.code = std::uint32_t(issue.code);
    status.message = issue.message;
    status.attempt = std::uint32_t(issue.attempt);
    status.time = issue.time;
    status.arcLength = issue.arcLength;
    status.segmentStart = issue.segmentStart;
    status.segmentEnd = issue.segmentEnd;
    status.value = issue.value;
    status.limit = issue.limit;
    return status;
}

NativePlanStatus plannerCancelled(std::uint32_t attempt)
{
    return plannerStatusFrom(planningCancelled(), attempt);
}

// NaN would fail the comparisons in these helpers anyway; the finite test is what rejects
// infinity.
bool plannerPositive(double x) { return std::isfinite(x) && x > 0.0; }
bool plannerFraction(double x) { return std::isfinite(x) && x > 0.0 && x < 1.0; }
bool plannerNonNegative(double x) { return std::isfinite(x) && x >= 0.0; }

// The zone factors must lie strictly between 0 and 1: a factor of 1 would make a correction zone
// change nothing, and the next attempt would fail in the same way.
bool plannerOptionsValid(const NativePathPlannerConfig &c)
{
    return plannerPositive(c.maxGridSpacing) && plannerPositive(c.minGridSpacing)
        && c.maxGridSpacing >= c.minGridSpacing && plannerPositive(c.chordTolerance)
        && plannerPositive(c.angleTolerance) && c.maxGridPoints > 2 && c.maxOutputSamples > 1
        && c.maxSubdivisionDepth != 0 && c.maxCorrectionPasses != 0 && c.verificationChecksPerPeriod != 0
        && plannerFraction(c.zoneSpeedFactor) && plannerFraction(c.zoneSpacingFactor)
        && plannerNonNegative(c.relativeTolerance) && plannerNonNegative(c.absoluteTolerance);
}

// The grid and profile steps of one attempt: W1 carries the working jerk,
// W2 half of it.
std::optional<PlanningError> plannerProfileSteps(const NativeGeometry::NativePath &path,
                                                 const NativePathPlannerConfig &w1, const NativePathPlannerConfig &w2,
                                                 const std::vector<double> &anchors, const std::vector<CornerCap> &caps,
                                                 const std::vector<CorrectionZone> &zones, std::vector<double> &grid,
                                                 std::vector<ConstraintPoint> &points)
{
    // The order matters, as each step works on the result of the one before: the breakpoints go
    // into the finished adaptive grid, and the constraint points are built from the grid that
    // includes them. Breakpoints and profile use the halved jerk, while the constraints, like the
    // time law later, use the full working jerk.
    if (auto error = buildAdaptiveGrid(path, w1, zones, grid))
        return error;
    if (auto error = insertSCurveBreakpoints(path, w2, anchors, caps, grid))
        return error;
    if (auto error = buildConstraintGrid(path, w1, grid, anchors, caps, zones, points))
        return error;
    return buildSpeedProfile(w2, points);
}

} // namespace

// Returns the first rule that is broken, so the order of the checks decides which error a caller
// sees when several apply. A pending cancellation comes before all of them.
std::optional<PlanningError> validatePlannerInput(const NativeGeometry::NativePath &path,
                                                  const NativePathPlannerConfig &c)
{
    if (cancellationRequested(c))
        return planningCancelled();
    if (path.segments.empty())
        return planningError(2, 1, "Native path is empty");
    if (path.joinCountMismatch)
        return planningError(2, 11, "Native path interior join metadata count does not match its segment count");
    // Runs before the sign and range checks, so those need not deal with NaN or infinity in these
    // fields.
    for (const double x : {c.feed, c.samplingPeriod, c.startSpeed, c.startAcceleration, c.endSpeed, c.endAcceleration,
                           c.scalarAccelerationLimit, c.scalarJerkLimit}) {
        if (!std::isfinite(x))
            return planningError(1, 2, "Planner configuration contains a non-finite value");
    }
    if (!(c.feed > 0.0))
        return planningError(1, 3, "Requested feed must be positive");
    if (!(c.samplingPeriod > 0.0))
        return planningError(1, 4, "Sampling period must be positive");
    for (const double x : {c.maxVelocityX, c.maxAccelerationX, c.maxJerkX, c.maxVelocityY, c.maxAccelerationY,
                           c.maxJerkY}) {
        if (!plannerPositive(x))
            return planningError(1, 5, "Every X/Y velocity, acceleration and jerk limit must be positive");
    }
    if (c.startSpeed < 0.0 || c.endSpeed < 0.0 || c.scalarAccelerationLimit < 0.0 || c.scalarJerkLimit < 0.0)
        return planningError(1, 6, "Scalar velocities and optional scalar limits cannot be negative");
    if (!plannerOptionsValid(c))
        return planningError(1, 6, "Native planner options are outside their valid ranges");
    if (c.boundaryMode > 1)
        return planningError(1, 6, "Closed-path boundary mode is invalid");
    if (c.boundaryMode == 1) {
        if (path.closure.mode != 1)
            return planningError(1, 7, "Periodic boundary mode requires a closed native path");
        // The comparison is exact on purpose of the periodic rule: the end state of one lap is the
        // start state of the next, and no tolerance is applied.
        if (c.startSpeed != c.endSpeed || c.startAcceleration != c.endAcceleration)
            return planningError(3, 8, "Periodic start/end scalar states must be exactly equal");
    }
    if (!(std::isfinite(path.totalLength) && path.totalLength > 1e-12))
        return planningError(2, 9, "Native path has zero usable length");
    return std::nullopt;
}

CorrectionZone correctionZoneFor(const PlanIssue &issue, const NativePathPlannerConfig &config, double pathLength)
{
    // The zone reaches two of the largest grid spacings beyond the failing segment on both sides.
    // With a spacing of 0.5, a segment from 10 to 10.2 gives a zone from 9 to 11.2, cut to the
    // path if needed.
    const double w = 2.0 * config.maxGridSpacing;
    CorrectionZone zone;
    zone.start = std::max(issue.segmentStart - w, 0.0);
    zone.end = std::min(issue.segmentEnd + w, pathLength);
    // Clamping can leave an empty zone, for instance when the segment starts more than w beyond
    // the path's end. The zone is then laid around the issue's arc length instead.
    if (zone.end <= zone.start) {
        zone.start = std::max(issue.arcLength - w, 0.0);
        zone.end = std::min(issue.arcLength + w, pathLength);
    }
    zone.speedFactor = config.zoneSpeedFactor;
    // Issues with code 18 leave the spacing unscaled, so their zone acts through the speed factor
    // alone.
    zone.spacingFactor = issue.code == 18 ? 1.0 : config.zoneSpacingFactor;
    return zone;
}

std::vector<CorrectionZone> mergeCorrectionZones(std::vector<CorrectionZone> zones)
{
    std::sort(zones.begin(), zones.end(),
              [](const CorrectionZone &a, const CorrectionZone &b) { return a.start < b.start; });
    std::vector<CorrectionZone> merged;
    for (const CorrectionZone &zone : zones) {
        // Since the zones are sorted by start, only the last merged zone can touch the next one.
        // Zones 0 to 2 with speed factor 0.8 and 1.5 to 3 with 0.6 become 0 to 3 with 0.6: the
        // smaller of each factor holds over the whole union.
        if (!merged.empty() && zone.start <= merged.back().end + 1e-12) {
            CorrectionZone &last = merged.back();
            last.end = std::max(last.end, zone.end);
            last.speedFactor = std::min(last.speedFactor, zone.speedFactor);
            last.spacingFactor = std::min(last.spacingFactor, zone.spacingFactor);
        } else {
            merged.push_back(zone);
        }
    }
    return merged;
}

NativePlanStatus planNativePath(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config)
{
    return planNativePath(path, config, nullptr);
}

// With a plan, the verified motion is stored in it; with null, sampleOutput produces the samples
// instead. The plan is not touched before an attempt has passed verification.
NativePlanStatus planNativePath(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                NativePlan *plan)
{
    if (auto error = validatePlannerInput(path, config))
        return plannerStatusFrom(*error, 0);

    std::vector<double> anchors;
    std::vector<CornerCap> caps;
    if (auto error = analyzeJoins(path, config, anchors, caps))
        return plannerStatusFrom(*error, 0);

    const double L = path.totalLength;
    const std::uint32_t M = config.maxCorrectionPasses;
    const double J0 = scalarJerk(config);
    const double jerkFloor = 0.49 * J0;
    double J = J0;
    std::uint32_t attempt = 0;
    // Counts jerk reductions, at most 8. Each one extends the budget by an attempt, so lowering
    // the jerk does not use up the M correction passes. With M = 3 and no reductions, attempts 0
    // to 3 run, four in all.
    std::uint32_t R = 0;
    std::vector<CorrectionZone> zones;
    PlanIssue lastIssue;
    std::vector<double> grid;
    std::vector<ConstraintPoint> points;
    std::vector<TimePiece> pieces;
    std::vector<PlanIssue> issues;

    for (;;) {
        if (cancellationRequested(config))
            return plannerCancelled(attempt);
        const NativePathPlannerConfig w1 = withScalarJerkLimit(config, J);
        const NativePathPlannerConfig w2 = withScalarJerkLimit(config, J / 2.0);
        if (auto error = plannerProfileSteps(path, w1, w2, anchors, caps, zones, grid, points))
            return plannerStatusFrom(*error, attempt);

        if (auto error = buildTimeLaw(path, w1, points, pieces, issues)) {
            if (error->category == 9)
                return plannerCancelled(attempt);
            // The first issue stands for the attempt in the final status, so buildTimeLaw has to
            // leave at least one whenever it fails for a reason other than cancellation.
            lastIssue = issues.front();
            lastIssue.attempt = std::int32_t(attempt);
            if (attempt >= M + R)
                return plannerExhausted(lastIssue);
            // The jerk is lowered for the whole path first. Once a zone exists, eight reductions
            // were made or the jerk is down at its floor, only local zones are added here.
            if (!zones.empty() || R > 7 || J <= config.absoluteTolerance + jerkFloor) {
                std::vector<CorrectionZone> fresh;
                fresh.reserve(issues.size());
                for (const PlanIssue &issue : issues)
                    fresh.push_back(correctionZoneFor(issue, config, L));
                // The new zones are merged among themselves, not with those of earlier attempts,
                // which stay in the list unchanged.
                for (const CorrectionZone &zone : mergeCorrectionZones(std::move(fresh)))
                    zones.push_back(zone);
            } else {
                // From a jerk of 1000 the steps are 700 and 490, where the floor is reached.
                J = std::max(0.7 * J, jerkFloor);
                ++R;
            }
        } else {
            TimeReparameterization map;
            if (auto error = chooseTimeReparameterization(pieces, config, map))
                return plannerStatusFrom(*error, attempt);
            const std::optional<PlanIssue> issue = verifyPlan(path, config, pieces, map, attempt);
            if (!issue) {
                NativePlanStatus status;
                if (plan) {
                    if (pieces.empty())
                        return plannerStatusFrom(planningError(2, 9, "Native time law contains no motion piece"),
                                                 attempt);
                    // The pieces are moved away here, which is fine only because this branch
                    // returns without another attempt.
                    plan->setMotion(std::move(pieces), map, config.samplingPeriod);
                    // Sample indices start at 0, so a last index of 999 means 1000 samples.
                    status.sampleCount = map.lastSampleIndex + 1;
                    status.plannedDuration = map.plannedDuration;
                    status.outputDuration = map.outputDuration;
                } else if (auto error = sampleOutput(path, config, pieces, map, status)) {
                    return plannerStatusFrom(*error, attempt);
                }
                status.message = "Native path plan verified successfully";
                status.attempt = attempt;
                status.verifiedAttempt = attempt;
                status.gridPoints = points.size();
                return status;
            }
            if (issue->code == 31)
                return plannerCancelled(attempt);
            lastIssue = *issue;
            if (attempt >= M + R)
                return plannerExhausted(lastIssue);
            bool reduced = false;
            // Only this kind of issue, with a usable value above its limit, tells how far the jerk
            // should fall. Everything else is corrected by a zone.
            if (R < 8 && !map.identity && issue->code == 22 && std::isfinite(issue->value)
                && std::isfinite(issue->limit) && issue->limit > 0.0 && std::fabs(issue->value) > issue->limit) {
                const double ratio = 0.995 * issue->limit / std::fabs(issue->value);
                // The jerk shrinks by the measured excess with a small margin, but at most by
                // half. Value 125 against limit 100 gives 0.995 * 100 / 125 = 0.796 of J; value
                // 400 would give 0.249 and is held at J / 2. The floor used after time law
                // failures does not apply here.
                const double lower = ratio < 0.5 ? J / 2.0 : ratio > 0.999 ? 0.999 * J : ratio * J;
                // A cut no larger than the absolute tolerance would hardly change the next
                // attempt, so a zone is added instead.
                if (J - config.absoluteTolerance > lower) {
                    J = lower;
                    ++R;
                    reduced = true;
                }
            }
            if (!reduced) {
                CorrectionZone zone = correctionZoneFor(*issue, config, L);
                // Under a reparameterization that is not the identity, the zone only slows the
                // motion and leaves the grid spacing unscaled.
                if (!map.identity)
                    zone.spacingFactor = 1.0;
                zones.push_back(zone);
            }
        }
        ++attempt;
        if (attempt > R + M)
            return plannerExhausted(lastIssue);
    }
}

// Replaces whatever plan held before, even if planning then fails; plan is null after a failure.
// The path is taken by value because a successful plan keeps it.
NativePlanStatus makePlan(NativeGeometry::NativePath path, const NativePathPlannerConfig &config,
                          std::unique_ptr<NativePlan> &plan)
{
    plan = std::make_unique<NativePlan>();
    NativePathPlannerConfig copy = config;
    // The motion goes into the plan rather than to a consumer, so the consumer is cleared in a
    // copy and the caller's configuration stays as it was.
    copy.sampleConsumer = nullptr;
    NativePlanStatus status = planNativePath(path, copy, plan.get());
    // The path can be moved only now, since planning reads it by reference until it returns.
    if (status.category == 0)
        plan->setPath(std::move(path));
    else
        plan.reset();
    return status;
}

} // namespace FirmwareMirror::NativePlanning
