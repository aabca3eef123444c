/*
 * Searches for a seam speed at which a closed contour can run as pre-roll, cut lap and post-roll.
 * The outer loop walks down a speed ladder and plans the lap once per speed; the inner loop
 * lengthens the rolls until both ramps are feasible. The first combination that composes and
 * passes the optional acceptance callback wins, so ladder order decides the result. Phase failures
 * that mapPhaseFailure translates end the search, and the rest move it to the next rung. If the
 * ladder runs out without a veto, a rest-to-rest plan may be tried.
 */
#include "planning/native/NativeProcessPlanner.h"

#include "planning/native/NativeProcessComposition.h"
#include "planning/native/geometry/NativeJoinClassification.h"
#include "planning/native/geometry/NativeSpan.h"
#include "planning/native/planner/NativePathPlanner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

namespace {

// Builds a failure without search history: attempts, counters and phase status keep their
// defaults. Failures inside the search copy the running result instead, to keep that history.
NativeProcessResult processFailure(std::int32_t category, std::int32_t code, const char *message)
{
    NativeProcessResult result;
    result.category = category;
    result.code = code;
    result.message = message;
    return result;
}

// Infinity would pass the comparison alone, so the finite test is what keeps unbounded values out.
bool processFinitePositive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool processFiniteNonNegative(double value)
{
    return std::isfinite(value) && value >= 0.0;
}

// Rejects a seam that would force the motion to stop: too little continuity, a corner or cusp
// marked for preservation, or a stop policy. A seam that cannot be classified counts as
// impassable.
bool processSeamPassable(const geo::NativePath &source)
{
    const std::optional<geo::NativeJoinReport> seam = geo::classifySeam(source, {1e-7, 1e-6, 1e-7, 1e-6});
    if (!seam)
        return false;
    const bool smooth =
        seam->continuity == geo::NativeJoinContinuity::G2 || seam->continuity == geo::NativeJoinContinuity::G3;
    return smooth && seam->curvatureContinuous && seam->join.intent != geo::NativeJoinIntent::PreserveCorner
        && seam->join.intent != geo::NativeJoinIntent::PreserveCusp
        && seam->join.stopPolicy != geo::NativeStopPolicy::MustStop;
}

// Zero is accepted for the two scalar maxima, where processRampLimits reads it as no cap, but axis
// limits must be strictly positive. The correction factors must lie strictly between 0 and 1, so
// 1.0 is rejected.
bool processBaseValid(const NativePathPlannerConfig &c)
{
    const auto axisValid = [](const NativeAxisLimits &l) {
        return processFinitePositive(l.velocity) && processFinitePositive(l.acceleration) && processFinitePositive(l.jerk);
    };
    const auto inside = [](double f) { return std::isfinite(f) && f > 0.0 && f < 1.0; };
    return processFinitePositive(c.feed) && processFinitePositive(c.samplingPeriod) && axisValid(c.xLimits)
        && axisValid(c.yLimits) && std::isfinite(c.startVelocity) && std::isfinite(c.startAcceleration)
        && std::isfinite(c.endVelocity) && std::isfinite(c.endAcceleration)
        && processFiniteNonNegative(c.maxScalarAcceleration) && processFiniteNonNegative(c.maxScalarJerk)
        && processFinitePositive(c.maxGridSpacing) && processFinitePositive(c.minGridSpacing)
        && c.maxGridSpacing >= c.minGridSpacing && processFinitePositive(c.chordTolerance)
        && processFinitePositive(c.angleTolerance) && c.maxGridPoints > 2 && c.maxOutputSamples > 1
        && c.maxSubdivisionDepth != 0 && c.maxCorrectionRounds != 0 && c.verificationOversampling != 0
        && inside(c.correctionSpeedFactor) && inside(c.correctionSpacingFactor)
        && processFiniteNonNegative(c.relativeTolerance) && processFiniteNonNegative(c.absoluteTolerance);
}

// Secures what the ladder builders rely on: a speed factor below 1 makes speeds fall, while a
// growth factor above 1 and a positive step make lengths rise. It compares minSeamSpeed with the
// feed, so it runs after processBaseValid has checked that feed.
bool processOptionsValid(const NativeProcessConfig &c)
{
    return processFinitePositive(c.initialRollLength) && processFiniteNonNegative(c.maxRollLength)
        && std::isfinite(c.rollGrowthFactor) && c.rollGrowthFactor > 1.0 && processFinitePositive(c.rollLengthStep)
        && c.maxRollCandidates != 0 && std::isfinite(c.seamSpeedFactor) && c.seamSpeedFactor > 0.0
        && c.seamSpeedFactor < 1.0 && processFinitePositive(c.minSeamSpeed) && c.minSeamSpeed <= c.base.feed
        && c.maxSeamSpeedCandidates != 0 && processFiniteNonNegative(c.positionContinuityTolerance)
        && processFiniteNonNegative(c.velocityContinuityTolerance)
        && processFiniteNonNegative(c.accelerationContinuityTolerance);
}

// The acceleration and jerk the roll lengths are sized with.
void processRampLimits(const NativePathPlannerConfig &c, double &acceleration, double &jerk)
{
    // The weaker axis governs, because the contour's direction is not considered here.
    acceleration = std::min(c.xLimits.acceleration, c.yLimits.acceleration);
    if (c.maxScalarAcceleration > 0.0)
        acceleration = std::min(acceleration, c.maxScalarAcceleration);
    // Without a scalar jerk cap, half the weaker axis jerk is used. Axis jerks of 1000 and 800
    // give 400, while a scalar cap of 500 gives 500.
    if (c.maxScalarJerk > 0.0)
        jerk = std::min({c.maxScalarJerk, c.xLimits.jerk, c.yLimits.jerk});
    else
        jerk = std::min(c.xLimits.jerk, c.yLimits.jerk) / 2.0;
}

// Keeps the code, message and limit for diagnosis, so that a result does not carry the whole
// trajectory of one phase.
NativePlanStatus processPlanStatusOnly(const NativePlanStatus &status)
{
    NativePlanStatus copy = status;
    copy.samples.clear();
    copy.samples.shrink_to_fit();
    return copy;
}

// Sorts a failed phase plan into final or retryable. A returned result ends planNativeProcess;
// nullopt sends it on to the next roll length or seam speed. Copying running preserves the
// attempts and counters gathered so far.
std::optional<NativeProcessResult> mapPhaseFailure(const NativeProcessResult &running, std::int32_t phase,
                                                   std::int32_t seamRung, std::int32_t rollRung, double seamSpeed,
                                                   double rollLength, const NativePlanStatus &plan)
{
    // Gives each phase its own code: pre-roll 11, lap 10, post-roll 12. Bad post-roll geometry is
    // therefore category 4, code 12.
    const std::int32_t phaseCode = phase == 0 ? 11 : phase == 1 ? 10 : 12;
    std::int32_t category = 0;
    std::int32_t code = 0;
    const char *message = nullptr;
    switch (plan.category) {
    case NativePlanCategory::InvalidConfiguration:
        category = 1;
        code = 8;
        message = "Native phase planner rejected the base configuration";
        break;
    case NativePlanCategory::InvalidGeometry:
        category = 4;
        code = phaseCode;
        message = "Native phase planner rejected exact phase geometry";
        break;
    case NativePlanCategory::InfeasibleBoundary:
        // Only boundary code 13 is final. Other boundary codes leave the search running, and the
        // caller uses code 14 to lower its speed cap.
        if (plan.code != 13)
            return std::nullopt;
        category = 4;
        code = phaseCode;
        message = "Periodic seam is not G2/G3; no seam speed can satisfy it, so the speed ladder was abandoned";
        break;
    case NativePlanCategory::OutputLimit:
        category = 6;
        code = phaseCode;
        message = "A native process phase exceeded its sample limit";
        break;
    case NativePlanCategory::Cancelled:
        category = 7;
        code = 18;
        message = "Native process planning was cancelled";
        break;
    default:
        return std::nullopt;
    }
    NativeProcessResult result = running;
    result.category = category;
    result.code = code;
    result.message = message;
    result.phase = phase;
    result.seamRung = seamRung;
    result.rollRung = rollRung;
    result.seamSpeed = seamSpeed;
    result.rollLength = rollLength;
    result.phaseStatus = processPlanStatusOnly(plan);
    result.samples.clear();
    return result;
}

} // namespace

NativeProcessResult makeCancelledProcessResult()
{
    return processFailure(7, 18, "Native process planning was cancelled");
}

// Multiplies by seamSpeedFactor from the feed down, until the floor or the candidate count is
// reached. With factor 0.9, floor 0.1 and 32 candidates, a feed of 1 gives 23 rungs ending at 0.1,
// while a feed of 100 stops near 3.8 without reaching the floor.
std::vector<double> buildSeamSpeedLadder(const NativeProcessConfig &config)
{
    std::vector<double> ladder;
    ladder.reserve(config.maxSeamSpeedCandidates);
    double v = config.base.feed;
    while (ladder.size() < config.maxSeamSpeedCandidates) {
        ladder.push_back(v);
        if (config.minSeamSpeed >= v)
            break;
        // The clamp makes the floor a rung of its own: a product of 0.098 becomes 0.1.
        const double next = std::max(config.seamSpeedFactor * v, config.minSeamSpeed);
        // Guards against a step that does not decrease; the negated form also stops on NaN.
        if (!(next < v))
            break;
        v = next;
    }
    return ladder;
}

// Starts at the distance needed to ramp from rest to the seam speed. With a ramp of 2, limit 10,
// step 0.5 and factor 1.6, the ladder is 2, 3.2, 5.12, 8.192, 10. It holds at least one entry, so
// callers may use front().
std::vector<double> buildRollLengthLadder(double seamSpeed, double sourceLength, const NativeProcessConfig &config)
{
    double acceleration = 0.0;
    double jerk = 0.0;
    processRampLimits(config.base, acceleration, jerk);
    const double d = rampDistance(0.0, seamSpeed, acceleration, jerk);
    // rollLengthStep is the smallest ramp-based start; a ramp distance that is not finite and
    // positive falls back to initialRollLength.
    const double first = std::isfinite(d) && d > 0.0 ? std::max(config.rollLengthStep, d) : config.initialRollLength;
    // Rolls are cut from the contour itself, so they cannot exceed one full turn even if
    // maxRollLength is larger.
    const double upper = config.maxRollLength > 0.0 ? std::min(sourceLength, config.maxRollLength) : sourceLength;
    std::vector<double> ladder;
    ladder.reserve(config.maxRollCandidates);
    ladder.push_back(std::min(first, upper));
    // The margin avoids a near-duplicate rung when the last length lies a rounding error below the
    // limit.
    while (ladder.size() < config.maxRollCandidates && ladder.back() < upper - 1e-12) {
        const double last = ladder.back();
        // The fixed step dominates while lengths are short: from 0.5, a step of 0.5 gives 1.0
        // where a factor of 1.6 gives only 0.8.
        const double next = std::min(std::max(last + config.rollLengthStep, last * config.rollGrowthFactor), upper);
        if (!(next > last))
            break;
        ladder.push_back(next);
    }
    return ladder;
}

// Source checks come before configuration checks, and the first one that fails sets the code.
// Cancellation is polled before each seam speed and roll length, and again before the fallback.
NativeProcessResult planNativeProcess(const geo::NativePath &source, const NativeProcessConfig &config)
{
    const NativePathPlannerConfig &base = config.base;
    const auto cancelled = [&base] { return isCancelRequested(base); };
    if (cancelled())
        return makeCancelledProcessResult();

    if (source.segments.empty())
        return processFailure(2, 1, "Native process source path is empty");
    if (!source.isClosed())
        return processFailure(2, 2, "Native process planning requires a closed source path");
    const double length = source.totalLength;
    if (!std::isfinite(length) || length <= 1e-12)
        return processFailure(2, 4, "Native process source path has zero usable length");
    if (!processSeamPassable(source))
        return processFailure(2, 3, "Native process closing seam must support nonzero G2/G3 passage");
    if (base.boundaryMode != NativeBoundaryMode::Explicit)
        return processFailure(1, 5, "Process base configuration must use ExplicitStartEnd mode");
    // The comparison is exact because the outer ends of both rolls and the stopped-seam plan take
    // these values unchanged from base. NaN fails here as well.
    if (!(base.startVelocity == 0.0 && base.startAcceleration == 0.0 && base.endVelocity == 0.0
          && base.endAcceleration == 0.0))
        return processFailure(1, 6, "Process base start/end states must be exactly stopped");
    if (!processBaseValid(base))
        return processFailure(1, 8, "Process base native-planner configuration is invalid");
    if (!processOptionsValid(config))
        return processFailure(1, 7, "Native process search options are outside their valid ranges");

    const std::vector<double> seamLadder = buildSeamSpeedLadder(config);
    // Lowered whenever a failed lap reports a usable speed limit, so later rungs do not retry
    // speeds above it.
    double speedCap = std::numeric_limits<double>::infinity();
    std::optional<double> previous;
    std::int32_t lastFailingPhase = 1;
    NativePlanStatus lastPhaseStatus;
    bool vetoed = false;
    // Reported as the roll length if no rung gets as far as trying a roll.
    double lastRoll = buildRollLengthLadder(base.feed, length, config).front();
    double lastSeamSpeed = 0.0;
    std::int32_t lastSeamRung = 0;
    std::int32_t lastRollRung = 0;
    NativeProcessResult running;
    running.feed = base.feed;

    // Logs successful plans as well as failed ones. Rungs count from 1; roll rung 0 marks the lap,
    // which has no roll of its own.
    const auto attempt = [&running](std::int32_t phase, std::int32_t seamRung, std::int32_t rollRung, double v,
                                    double roll, const NativePlanStatus &plan) {
        running.attempts.push_back({phase, seamRung, rollRung, v, roll, static_cast<std::int32_t>(plan.category),
                                    plan.code});
    };
    // Keeps only the feed, the counters and the attempt log. The attempts must be moved out before
    // running is overwritten.
    const auto resetAfterVeto = [&running] {
        NativeProcessResult fresh;
        fresh.feed = running.feed;
        fresh.seamCandidatesTried = running.seamCandidatesTried;
        fresh.rollCandidatesTried = running.rollCandidatesTried;
        fresh.attempts = std::move(running.attempts);
        running = std::move(fresh);
    };

    for (std::size_t index = 0; index < seamLadder.size(); ++index) {
        if (cancelled())
            return makeCancelledProcessResult();
        const std::int32_t rung = static_cast<std::int32_t>(index + 1);
        // The cap lowers a rung, but never below the floor. If the lap at 100 reports a limit of
        // 42, the rungs 90, 81 and 72.9 all become 42: the first is planned and the repeats are
        // skipped until the ladder itself drops below 42.
        const double v = std::max(config.minSeamSpeed, std::min(seamLadder[index], speedCap));
        if (previous && *previous == v)
            continue;
        // Stores the ladder position, not the number of speeds planned, so skipped repeats leave
        // gaps.
        running.seamCandidatesTried = rung;
        lastSeamRung = rung;
        lastSeamSpeed = v;
        const std::vector<double> rolls = buildRollLengthLadder(v, length, config);

        // The lap starts and ends at v with zero acceleration, matching the inner ends of both
        // rolls. Its feed is lowered to v too, not just its boundary speeds.
        NativePathPlannerConfig lapConfig = base;
        lapConfig.feed = v;
        lapConfig.boundaryMode = NativeBoundaryMode::Periodic;
        lapConfig.startVelocity = lapConfig.endVelocity = v;
        lapConfig.startAcceleration = lapConfig.endAcceleration = 0.0;
        const NativePlanStatus lap = planNativePath(source, lapConfig);
        attempt(1, rung, 0, v, rolls.front(), lap);
        lastPhaseStatus = processPlanStatusOnly(lap);
        // Set before the outcome is checked, so a speed that failed is not planned again either.
        previous = v;
        if (lap.category != NativePlanCategory::Ok) {
            if (std::optional<NativeProcessResult> failure = mapPhaseFailure(running, 1, rung, 0, v, rolls.front(), lap))
                return std::move(*failure);
            if (lap.category == NativePlanCategory::InfeasibleBoundary && lap.code == 14 && std::isfinite(lap.limit)
                && lap.limit > 0.0)
                speedCap = std::min(speedCap, lap.limit);
            lastFailingPhase = 1;
            continue;
        }

        // The lap plan does not depend on the roll length, so it is reused for each roll at this
        // speed.
        for (std::size_t r = 0; r < rolls.size(); ++r) {
            if (cancelled())
                return makeCancelledProcessResult();
            const std::int32_t rollRung = static_cast<std::int32_t>(r + 1);
            const double roll = rolls[r];
            running.rollCandidatesTried = std::max(running.rollCandidatesTried, rollRung);
            lastRollRung = rollRung;
            lastRoll = roll;
            // The pre-roll covers the end of the contour and the post-roll its start, so both meet
            // the lap at the seam. With length 100 and roll 5 they span 95 to 100 and 0 to 5.
            const geo::NativeSpanResult preSpan = geo::extractSpan(source, length - roll, length);
            const geo::NativeSpanResult postSpan = geo::extractSpan(source, 0.0, roll);
            const bool preOk = preSpan.code == geo::NativeGeometryCode::Ok && preSpan.path;
            const bool postOk = postSpan.code == geo::NativeGeometryCode::Ok && postSpan.path;
            // A failed extraction ends the whole search. If both spans fail, the pre-roll is the
            // one reported.
            if (!preOk || !postOk) {
                NativeProcessResult failure = running;
                failure.category = 2;
                failure.code = 9;
                failure.message = "Exact pre-roll or post-roll source span extraction failed";
                failure.phase = preOk ? 2 : 0;
                failure.seamRung = rung;
                failure.rollRung = rollRung;
                failure.seamSpeed = v;
                failure.rollLength = roll;
                failure.spanStatus = static_cast<std::int32_t>(preOk ? postSpan.code : preSpan.code);
                failure.samples.clear();
                return failure;
            }

            // The start stays at rest, as in base; only the end is raised to v. The post-roll
            // below mirrors this.
            NativePathPlannerConfig preConfig = base;
            preConfig.feed = v;
            preConfig.endVelocity = v;
            const NativePlanStatus pre = planNativePath(*preSpan.path, preConfig);
            attempt(0, rung, rollRung, v, roll, pre);
            lastPhaseStatus = processPlanStatusOnly(pre);
            if (pre.category != NativePlanCategory::Ok) {
                if (std::optional<NativeProcessResult> failure = mapPhaseFailure(running, 0, rung, rollRung, v, roll, pre))
                    return std::move(*failure);
                lastFailingPhase = 0;
                // A longer roll may still reach v, so the post-roll is not planned for this
                // length.
                continue;
            }

            NativePathPlannerConfig postConfig = base;
            postConfig.feed = v;
            postConfig.startVelocity = v;
            const NativePlanStatus post = planNativePath(*postSpan.path, postConfig);
            attempt(2, rung, rollRung, v, roll, post);
            lastPhaseStatus = processPlanStatusOnly(post);
            if (post.category != NativePlanCategory::Ok) {
                if (std::optional<NativeProcessResult> failure =
                        mapPhaseFailure(running, 2, rung, rollRung, v, roll, post))
                    return std::move(*failure);
                lastFailingPhase = 2;
                continue;
            }

            // Points at locals of this iteration, so it must not outlive them.
            NativeProcessPhasePlans plans{&*preSpan.path, &pre, &lap, &*postSpan.path, &post};
            NativeProcessResult candidate =
                composeThreePhaseProcess(running, source, plans, v, roll, rung, rollRung, config);
            // A composition failure is final and keeps its own code; no other roll or speed is
            // tried.
            if (candidate.category != 0)
                return candidate;
            // The callback is optional, and calling an empty std::function would throw, so it is
            // tested first.
            if (!config.commandStageAcceptance || config.commandStageAcceptance(candidate))
                return candidate;
            resetAfterVeto();
            vetoed = true;
            lastFailingPhase = 2;
            if (cancelled())
                return makeCancelledProcessResult();
            // A veto gives up this speed altogether: the remaining roll lengths are skipped and
            // the next lower speed follows.
            break;
        }
    }
    if (cancelled())
        return makeCancelledProcessResult();

    std::string note = "not attempted";
    // After a veto the fallback is skipped and the failure is reported as code 14.
    if (config.allowStoppedSeamFallback && !vetoed) {
        // base was checked to be explicit and at rest at both ends, so it serves as the
        // rest-to-rest configuration unchanged.
        const NativePlanStatus plan = planNativePath(source, base);
        if (plan.category != NativePlanCategory::Ok) {
            note = "rest-to-rest plan failed: code=" + std::to_string(plan.code) + " " + plan.message;
        } else {
            note = "planned but sample composition failed";
            if (std::optional<NativeProcessResult> stopped = composeStoppedSeamProcess(running, source, plan, config)) {
                if (!config.commandStageAcceptance || config.commandStageAcceptance(*stopped))
                    return std::move(*stopped);
                // Switches the final report from code 13 to code 14.
                vetoed = true;
            }
        }
    }

    NativeProcessResult failure = std::move(running);
    failure.category = 3;
    if (vetoed) {
        failure.code = 14;
        failure.message = "No strictly lower periodic seam speed passed command-stage acceptance";
    } else {
        failure.code = 13;
        failure.message = "No nonzero periodic seam speed produced feasible pre-roll, cut and post-roll phases; "
                          "stopped-seam fallback "
            + note;
    }
    // These fields describe the last ladder attempt; the fallback plan shows up only in the
    // message.
    failure.phase = lastFailingPhase;
    failure.seamRung = lastSeamRung;
    failure.rollRung = lastRollRung;
    failure.seamSpeed = lastSeamSpeed;
    failure.rollLength = lastRoll;
    failure.phaseStatus = lastPhaseStatus;
    failure.samples.clear();
    return failure;
}

} // namespace FiberInkvane::NativePlanning
