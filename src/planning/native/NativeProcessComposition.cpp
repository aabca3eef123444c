/*
 * Joins separately planned phases into one stream of process samples with a uniform clock, each
 * sample traced back to a place on the source contour. The three-phase form checks both joins for
 * continuity and the total against its limit before mapping samples; the stopped-seam form maps a
 * single plan as the lap. Both append through composePhaseSamples to one list, so phases must be
 * passed in running order.
 */
#include "planning/native/NativeProcessComposition.h"

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

// Appends the first count samples of a plan. Returns false as soon as one cannot be mapped, or at
// the end if the plan held fewer than count; samples appended until then stay in out, so the
// caller must discard them.
bool composePhaseSamples(const geo::NativePath &source, const geo::NativePath &provenancePath,
                         const NativePlanStatus &plan, std::uint64_t count, double sourceOffset, std::int32_t phase,
                         std::int32_t laser, double samplingPeriod, double tolerance,
                         std::vector<NativeProcessSample> &out)
{
    const double length = source.totalLength;
    for (std::uint64_t k = 0; k < count && k < plan.samples.size(); ++k) {
        const NativePlannerSample &s = plan.samples[k];
        NativeProcessSample c;
        // The index in the joined list sets the time, so the clock runs on across phases whatever
        // s.time says. With a period of 0.001, the sample after 1500 others gets 1.5 s.
        c.time = static_cast<double>(out.size()) * samplingPeriod;
        c.arcLength = s.arcLength;
        c.speed = s.speed;
        c.tangentialAcceleration = s.acceleration;
        c.tangentialJerk = s.jerk;
        c.x = s.x;
        c.y = s.y;
        c.velocityX = s.velocityX;
        c.velocityY = s.velocityY;
        c.accelerationX = s.accelerationX;
        c.accelerationY = s.accelerationY;
        c.jerkX = s.jerkX;
        c.jerkY = s.jerkY;
        c.phasePrimitiveIndex = s.segmentIndex;
        c.phase = phase;
        c.laserOwned = laser;
        // The offset moves plan arc length onto the source: for a contour of length 100 and a roll
        // of 5, the pre-roll offset is 95 and arc length 2 lands at 97. Values past either end are
        // clamped, and NaN becomes 0.
        const double along = s.arcLength + sourceOffset;
        c.sourceArcLength = along < 0.0 || std::isnan(along) ? 0.0 : std::min(along, length);
        const std::optional<geo::NativePathSample> at = source.sampleAt(c.sourceArcLength, geo::NativeWrapMode::Clamp);
        if (!at)
            return false;
        c.sourcePrimitiveIndex = at->segmentIndex;
        // Negated so that a NaN distance is also rejected.
        if (!(std::hypot(at->position.x - s.x, at->position.y - s.y) <= tolerance))
            return false;
        // segmentIndex counts in the path that was planned, which for the rolls is not the source,
        // so provenance comes from provenancePath.
        if (s.segmentIndex >= provenancePath.segments.size())
            return false;
        c.provenance = provenancePath.segments[s.segmentIndex].provenance;
        out.push_back(c);
    }
    return count <= plan.samples.size();
}

static NativePlanStatus processStatusCopy(const NativePlanStatus &status)
{
    NativePlanStatus copy = status;
    copy.samples.clear();
    copy.samples.shrink_to_fit();
    return copy;
}

// The plan and path pointers in plans must be set, as they are dereferenced untested. The
// candidate starts as a copy of running, so the records of earlier attempts are carried on.
NativeProcessResult composeThreePhaseProcess(const NativeProcessResult &running, const geo::NativePath &source,
                                             const NativeProcessPhasePlans &plans, double seamSpeed, double rollLength,
                                             std::int32_t seamRung, std::int32_t rollRung,
                                             const NativeProcessConfig &config)
{
    NativeProcessResult candidate = running;
    // Clears the samples and returns a copy of candidate, so anything else the result should show
    // must be stored in candidate first.
    const auto report = [&](std::int32_t category, std::int32_t code, const char *message, std::int32_t phase) {
        candidate.category = category;
        candidate.code = code;
        candidate.message = message;
        candidate.phase = phase;
        candidate.seamSpeed = seamSpeed;
        candidate.rollLength = rollLength;
        candidate.seamRung = seamRung;
        candidate.rollRung = rollRung;
        candidate.samples.clear();
        return candidate;
    };
    const NativePlanStatus &pre = *plans.preRoll;
    const NativePlanStatus &lap = *plans.lap;
    const NativePlanStatus &post = *plans.postRoll;
    if (pre.samples.size() < 2 || lap.samples.size() < 2 || post.samples.size() < 2) {
        candidate.phaseStatus = processStatusCopy(pre);
        return report(4, 17, "A successful phase plan did not contain two boundary samples", 0);
    }

    const NativeSampleStateGap j1 = sampleStateGap(pre.samples.back(), lap.samples.front());
    const NativeSampleStateGap j2 = sampleStateGap(lap.samples.back(), post.samples.front());
    candidate.seamPositionJump = std::max(j1.position, j2.position);
    candidate.seamVelocityJump = std::max(j1.velocity, j2.velocity);
    candidate.seamAccelerationJump = std::max(j1.acceleration, j2.acceleration);
    if (candidate.seamPositionJump > config.positionContinuityTolerance
        || candidate.seamVelocityJump > config.velocityContinuityTolerance
        || candidate.seamAccelerationJump > config.accelerationContinuityTolerance) {
        // Phase 2 is named only if the join after the lap is worse in all three measures; a mixed
        // or equal picture gives phase 1.
        const bool leaving = j2.position > j1.position && j2.velocity > j1.velocity && j2.acceleration > j1.acceleration;
        candidate.positionJump = candidate.seamPositionJump;
        candidate.velocityJump = candidate.seamVelocityJump;
        candidate.accelerationJump = candidate.seamAccelerationJump;
        return report(5, 15, "Exact phase boundary states are not continuous through acceleration", leaving ? 2 : 1);
    }

    // The last sample of pre-roll and of lap matches the first of the next phase within tolerance,
    // so it is left out. With 101, 1001 and 101 samples the sum is 100 + 1000 + 101 = 1201.
    const std::uint64_t nPre = pre.samples.size() - 1;
    const std::uint64_t nLap = lap.samples.size() - 1;
    const std::uint64_t nPost = post.samples.size();
    const std::uint64_t limit =
        config.combinedSampleLimit != 0 ? config.combinedSampleLimit : config.base.maxOutputSamples;
    if (nPre + nLap + nPost > limit)
        return report(6, 16, "Complete three-phase process exceeds its combined sample limit", candidate.phase);

    const double length = source.totalLength;
    const double period = config.base.samplingPeriod;
    // The floor of 1e-9 leaves room for rounding when the configured tolerance is zero or tiny.
    const double tolerance = std::max(1e-9, config.positionContinuityTolerance);
    candidate.samples.clear();
    candidate.samples.reserve(nPre + nLap + nPost);
    if (!composePhaseSamples(source, *plans.preRollPath, pre, nPre, length - rollLength, 0, 0, period, tolerance,
                             candidate.samples)
        || !composePhaseSamples(source, source, lap, nLap, 0.0, 1, 1, period, tolerance, candidate.samples)
        || !composePhaseSamples(source, *plans.postRollPath, post, nPost, 0.0, 2, 0, period, tolerance,
                                candidate.samples))
        return report(4, 17, "A phase sample could not be mapped exactly to source provenance", candidate.phase);

    // The entries give the first index, the count and the stretch of source covered; with the
    // counts above the phases start at 0, 100 and 1100.
    candidate.phases[0] = {pre.counters, 0, nPre, length - rollLength, length};
    candidate.phases[1] = {lap.counters, nPre, nLap, 0.0, length};
    candidate.phases[2] = {post.counters, nPre + nLap, nPost, 0.0, rollLength};
    candidate.statistics.merge(pre.counters);
    candidate.statistics.merge(lap.counters);
    candidate.statistics.merge(post.counters);
    candidate.feed = config.base.feed;
    candidate.processSeamSpeed = seamSpeed;
    candidate.processRollLength = rollLength;
    candidate.sourceLength = length;
    candidate.duration = candidate.samples.empty() ? 0.0 : candidate.samples.back().time;
    // report empties the sample list, so the samples are moved out before the call and put back
    // after it.
    std::vector<NativeProcessSample> samples = std::move(candidate.samples);
    report(0, 0, NativeProcessMessages::kThreePhase, 2);
    candidate.samples = std::move(samples);
    return candidate;
}

std::optional<NativeProcessResult> composeStoppedSeamProcess(const NativeProcessResult &running,
                                                             const geo::NativePath &source,
                                                             const NativePlanStatus &plan,
                                                             const NativeProcessConfig &config)
{
    // Fields are carried over one by one so that the category, message and phase status of an
    // earlier failed candidate stay out of the new result.
    NativeProcessResult result;
    result.feed = running.feed;
    result.processSeamSpeed = running.processSeamSpeed;
    result.processRollLength = running.processRollLength;
    result.sourceLength = running.sourceLength;
    result.duration = running.duration;
    result.seamCandidatesTried = running.seamCandidatesTried;
    result.rollCandidatesTried = running.rollCandidatesTried;
    result.stoppedSeam = running.stoppedSeam;
    result.seamPositionJump = running.seamPositionJump;
    result.seamVelocityJump = running.seamVelocityJump;
    result.seamAccelerationJump = running.seamAccelerationJump;
    result.statistics = running.statistics;
    result.phases = running.phases;
    result.attempts = running.attempts;

    const double length = source.totalLength;
    result.stoppedSeam = true;
    result.processSeamSpeed = 0.0;
    result.processRollLength = 0.0;
    result.feed = config.base.feed;
    result.sourceLength = length;
    result.samples.reserve(plan.samples.size());
    // No phase follows, so the final sample is kept and the whole plan is mapped with laser
    // ownership.
    if (!composePhaseSamples(source, source, plan, plan.samples.size(), 0.0, 1, 1, config.base.samplingPeriod,
                             config.positionContinuityTolerance, result.samples))
        return std::nullopt;
    result.statistics.merge(plan.counters);
    result.phases[1] = {plan.counters, 0, result.samples.size(), 0.0, length};
    result.duration = result.samples.empty() ? 0.0 : result.samples.back().time;
    result.category = 0;
    result.code = 0;
    result.message = NativeProcessMessages::kStoppedSeam;
    return result;
}

} // namespace FiberInkvane::NativePlanning
