/*
 * Checks a sampled motion trajectory against separate cut and travel limits and reports issues
 * (unusable input or absent coverage) apart from violations (broken limits). validateTrajectory
 * cuts the samples into runs of one category, has validateTrajectoryRun judge each run, shifts the
 * sample indexes back and merges the findings. Contour error is measured in a further pass over
 * the whole path, and the steps between runs get their own boundary checks. Inside a run,
 * velocity, acceleration and jerk come from successive differences, so input checks must come
 * first: the divisions rely on strictly increasing times. A result passes only when it was
 * analysed and holds neither issues nor violations.
 */
#include "preview/TrajectoryValidation.h"

#include <algorithm>
#include <cmath>

namespace trajectoryVerification {

namespace {

constexpr double kTrajectoryInfinity = std::numeric_limits<double>::infinity();

// Accepts zero, positive values and +infinity, which stands for no limit. NaN and -infinity fail
// both halves of the test.
bool trajectoryLimitValid(double value)
{
    return (std::isfinite(value) && !(value < 0.0)) || value == kTrajectoryInfinity;
}

bool trajectoryFiniteNonNegative(double value)
{
    return std::isfinite(value) && !(value < 0.0);
}

bool trajectoryPairFinite(const AxisPair &pair)
{
    return std::isfinite(pair.x) && std::isfinite(pair.y);
}

// The bits are combined over a range of samples, so one mask can name both categories and both
// flag states at once.
enum : quint32 {
    kMaskCut = 1u << 0,
    kMaskTravel = 1u << 1,
    kMaskAuxiliarySet = 1u << 2,
    kMaskAuxiliaryClear = 1u << 3,
};

// Both ends are inclusive and are clamped to the samples; an empty range gives 0. A cut sample
// with the flag set followed by a travel sample without it gives 1 | 4 | 2 | 8 = 15.
quint32 trajectoryCategoryMask(const std::vector<TrajectorySample> &samples, qint64 from, qint64 to)
{
    const qint64 last = static_cast<qint64>(samples.size()) - 1;
    from = std::max<qint64>(from, 0);
    to = std::min(to, last);
    quint32 mask = 0;
    for (qint64 i = from; i <= to; ++i) {
        const TrajectorySample &s = samples[static_cast<size_t>(i)];
        // Category 0 is cut; every other value counts as travel, here and where limits are chosen.
        mask |= s.category == 0 ? kMaskCut : kMaskTravel;
        mask |= s.auxiliaryFlag ? kMaskAuxiliarySet : kMaskAuxiliaryClear;
    }
    return mask;
}

// |value| above the limit widened by the tolerances; an infinite limit never breaks.
bool trajectoryBreaks(double value, double limit, double absolute, double relative)
{
    // The relative part is left out for an infinite limit because 0 * infinity would be NaN. With
    // limit 100, absolute 0.5 and relative 0.01 the bound is 101.5, and a value of exactly 101.5
    // still holds. A NaN value compares false and so does not count as a break.
    const double bound = limit + absolute + (std::isfinite(limit) ? relative * limit : 0.0);
    return std::fabs(value) > bound;
}

// Compares index and text exactly. The merged result needs this because the contour pass repeats
// input checks that the runs have already made, and the final coverage checks can repeat the
// contour pass.
void trajectoryAddIssueOnce(std::vector<TrajectoryIssue> &issues, qint32 sample, const std::string &message)
{
    for (const TrajectoryIssue &issue : issues) {
        if (issue.sampleIndex == sample && issue.message == message)
            return;
    }
    issues.push_back({sample, message});
}

// Orders by sample range first, then sample, kind and category, so the report does not depend on
// which check ran first. A sample of -1, used for a whole segment, comes before real indexes in
// the same range. Entries equal in all keys keep the order in which they were added.
void trajectorySortViolations(std::vector<TrajectoryViolation> &violations)
{
    std::stable_sort(violations.begin(), violations.end(),
                     [](const TrajectoryViolation &a, const TrajectoryViolation &b) {
                         if (a.fromSample != b.fromSample)
                             return a.fromSample < b.fromSample;
                         if (a.toSample != b.toSample)
                             return a.toSample < b.toSample;
                         if (a.sample != b.sample)
                             return a.sample < b.sample;
                         if (a.kind != b.kind)
                             return a.kind < b.kind;
                         if (a.hasCategory != b.hasCategory)
                             return a.hasCategory < b.hasCategory;
                         return a.category < b.category;
                     });
}

// A violation's place, time and source; check() fills in the kind, the
// limit set and the value whenever a bound is broken.
struct TrajectoryBreachSite
{
    // Not owned; it must point at the result's list before check() is called, since a breach is
    // written through it unconditionally.
    std::vector<TrajectoryViolation> *out = nullptr;
    qint32 sample = -1;
    qint32 fromSample = 0;
    qint32 toSample = 0;
    double fromTime = 0.0;
    double toTime = 0.0;
    double time = 0.0;
    quint8 source = 0;
    quint8 sourceDetail = 0;
    quint32 categoryMask = 0;
    std::string label;
    // Both widen the limit inside check() only. The violation records the plain limit, so its
    // magnitude can be compared with what the caller configured.
    double absolute = 0.0;
    double relative = 0.0;

    void check(quint8 kind, quint8 category, double value, double limit) const
    {
        if (!trajectoryBreaks(value, limit, absolute, relative))
            return;
        TrajectoryViolation v;
        v.kind = kind;
        v.sample = sample;
        v.fromSample = fromSample;
        v.toSample = toSample;
        v.fromTime = fromTime;
        v.toTime = toTime;
        v.time = time;
        // magnitude drops the sign for judging size, while value keeps it to show the direction: a
        // velocity of -120 gives 120 and -120.
        v.magnitude = std::fabs(value);
        v.value = value;
        v.limit = limit;
        v.source = source;
        v.sourceDetail = sourceDetail;
        v.categoryMask = categoryMask;
        v.hasCategory = true;
        v.category = category;
        v.label = label;
        out->push_back(std::move(v));
    }

    // x then y against one limit pair, kinds firstKind and firstKind + 1.
    void checkPair(quint8 firstKind, quint8 category, const AxisPair &value, const AxisPair &limit) const
    {
        check(firstKind, category, value.x, limit.x);
        // Relies on the Y kind having the number right after its X kind; renumbering the kinds
        // must keep each such pair together.
        check(static_cast<quint8>(firstKind + 1), category, value.y, limit.y);
    }

    // Against every limit set the mask names: cut first, then travel.
    void checkSets(quint8 firstKind, const AxisPair &value, const TrajectoryLimits &limits,
                   const AxisPair KinematicLimits::*quantity, quint32 mask) const
    {
        // The two tests are independent. A range that touches both categories is held to both
        // sets, so one estimate can produce up to four violations, two axes times two sets.
        if (mask & kMaskCut)
            checkPair(firstKind, 0, value, limits.cut.*quantity);
        if (mask & kMaskTravel)
            checkPair(firstKind, 1, value, limits.travel.*quantity);
    }
};

void trajectoryCheckLimitSet(std::vector<TrajectoryIssue> &issues, const std::string &name,
                             const KinematicLimits &set)
{
    // Adds the quantity and axis to the set's name, as in "cut.velocity.x". The index -1 marks an
    // issue that belongs to the whole input and not to one sample.
    const auto checkPair = [&](const char *quantity, const AxisPair &pair) {
        const std::string prefix = name + "." + quantity;
        if (!trajectoryLimitValid(pair.x))
            issues.push_back({-1, prefix + ".x must be non-negative or +infinity"});
        if (!trajectoryLimitValid(pair.y))
            issues.push_back({-1, prefix + ".y must be non-negative or +infinity"});
    };
    checkPair("velocity", set.velocity);
    checkPair("acceleration", set.acceleration);
    checkPair("jerk", set.jerk);
}

// The checks on the options and the whole input, before any sample.
void trajectoryCheckOptions(TrajectoryValidationResult &result, const std::vector<TrajectorySample> &samples,
                            const TrajectoryLimits &limits, const TrajectoryValidationOptions &options)
{
    // The checks do not stop at the first problem, so the caller gets the whole list of bad
    // options in one go.
    std::vector<TrajectoryIssue> &issues = result.issues;
    if (samples.empty())
        issues.push_back({-1, "trajectory must contain at least one sample"});
    if (!trajectoryFiniteNonNegative(options.absoluteComparisonTolerance))
        issues.push_back({-1, "absoluteComparisonTolerance must be finite and non-negative"});
    if (!trajectoryFiniteNonNegative(options.relativeComparisonTolerance))
        issues.push_back({-1, "relativeComparisonTolerance must be finite and non-negative"});
    if (!trajectoryFiniteNonNegative(options.velocityCommandRelativeQuantum))
        issues.push_back({-1, "velocityCommandRelativeQuantum must be finite and non-negative"});
    trajectoryCheckLimitSet(issues, "cut", limits.cut);
    trajectoryCheckLimitSet(issues, "travel", limits.travel);
    trajectoryCheckLimitSet(issues, "comparisonTolerance", options.comparisonTolerance);
    // Records what was asked for, even if the quantum turns out to be unusable; the caller of this
    // function checks the quantum itself.
    result.quantized = options.quantizeCommands == 1;
}

// Callers compare the count with 0 and with the sample count to tell none, all and a mixture
// apart.
size_t trajectoryTimestampedCount(const std::vector<TrajectorySample> &samples)
{
    return static_cast<size_t>(std::count_if(samples.begin(), samples.end(),
                                             [](const TrajectorySample &s) { return s.hasTimestamp; }));
}

// The quantum must be finite and positive, which the caller checks before using this. With quantum
// 0.5, 1.25 becomes 2.5 steps, rounds to 3 and gives 1.5; -1.25 gives -1.5.
double trajectoryQuantize(double value, double quantum)
{
    return std::round(value / quantum) * quantum; // halves away from zero
}

// The per-sample estimates of one derivative, one slot per sample.
using EstimateSlots = std::vector<DerivativeEstimate>;

DerivativeEstimate trajectoryEstimate(double x, double y, qint32 from, qint32 to, qint32 order, quint8 source,
                                      double time)
{
    DerivativeEstimate e;
    e.x = x;
    e.y = y;
    // The checks and comparisons skip an estimate without this flag, so an overflowed difference
    // is not judged as a real value.
    e.finite = std::isfinite(x) && std::isfinite(y);
    e.fromSample = from;
    e.toSample = to;
    e.order = order;
    e.source = source;
    e.time = time;
    return e;
}

// Slots first..n-1 from the differences of the lower-order slots.
void trajectoryDifferentiate(const EstimateSlots &lower, EstimateSlots &higher, size_t first, qint32 order,
                             quint8 source)
{
    // first must be at least 1 and chosen so that lower[first - 1] is already filled. Positions 0,
    // 1, 3 at times 0, 1, 2 give velocities 1 at 0.5 and 2 at 1.5; their difference is an
    // acceleration of 1 at time 1.0, covering samples 0 to 2. If there are fewer slots than first,
    // nothing is written.
    for (size_t j = first; j < lower.size(); ++j) {
        const DerivativeEstimate &a = lower[j - 1];
        const DerivativeEstimate &b = lower[j];
        const double dt = b.time - a.time;
        higher[j] = trajectoryEstimate((b.x - a.x) / dt, (b.y - a.y) / dt, a.fromSample,
                                       static_cast<qint32>(j), order, source, (a.time + b.time) / 2.0);
    }
}

} // namespace

// Judges the samples as one continuous motion. Every input problem is collected before the first
// division, and if there is one the function returns without estimates, segments or violations.
TrajectoryValidationResult validateTrajectoryRun(const std::vector<TrajectorySample> &samples,
                                                 const TrajectoryLimits &limits,
                                                 const TrajectoryValidationOptions &options)
{
    TrajectoryValidationResult result;
    result.commandInterpolation = options.commandInterpolation;
    result.kinematicsSource = options.kinematicsSource;
    const size_t n = samples.size();
    std::vector<TrajectoryIssue> &issues = result.issues;

    trajectoryCheckOptions(result, samples, limits, options);
    const AxisPair &quantum = options.commandQuantumMm;
    // Both axes must be usable because trajectoryQuantize divides by the quantum. If this is
    // false, the commands below are the plain positions.
    const bool quantumValid = result.quantized && std::isfinite(quantum.x) && quantum.x > 0.0
        && std::isfinite(quantum.y) && quantum.y > 0.0;
    if (result.quantized && !quantumValid)
        issues.push_back({-1, "commandQuantumMm must be finite and positive on X and Y"});

    // The sample period matters only when no sample has a time of its own, so a bad period is no
    // issue for fully timestamped input.
    const size_t timestamped = trajectoryTimestampedCount(samples);
    const bool allTimestamped = n > 0 && timestamped == n;
    if (timestamped > 0 && timestamped < n)
        issues.push_back({-1, "timestamps must be supplied for every sample or for none"});
    else if (timestamped == 0 && !(std::isfinite(options.samplePeriodSec) && options.samplePeriodSec > 0.0))
        issues.push_back({-1, "samplePeriodSec must be finite and positive"});

    std::vector<double> &t = result.timestamps;
    std::vector<AxisPair> command(n);
    t.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        const TrajectorySample &s = samples[j];
        const auto index = static_cast<qint32>(j);
        if (!std::isfinite(s.x) || !std::isfinite(s.y))
            issues.push_back({index, "position is not finite"});
        if (s.hasVelocity && !trajectoryPairFinite(s.velocity))
            issues.push_back({index, "velocity is not finite"});
        if (s.hasAcceleration && !trajectoryPairFinite(s.acceleration))
            issues.push_back({index, "acceleration is not finite"});
        if (s.hasJerk && !trajectoryPairFinite(s.jerk))
            issues.push_back({index, "jerk is not finite"});
        // Multiplies the index by the period instead of adding it up, so rounding errors do not
        // accumulate over a long trajectory.
        t.push_back(allTimestamped ? s.timestamp : static_cast<double>(j) * options.samplePeriodSec);
        if (!std::isfinite(t[j]))
            issues.push_back({index, "timestamp is not finite"});
        // Written as a negated "less than" so that NaN fails along with equal and falling times.
        // Later steps divide by these differences, so a zero step must be stopped here.
        if (j > 0 && !(t[j - 1] < t[j]))
            issues.push_back({index, "timestamps must be strictly increasing"});
        command[j] = quantumValid ? AxisPair {trajectoryQuantize(s.x, options.commandQuantumMm.x),
                                              trajectoryQuantize(s.y, options.commandQuantumMm.y)}
                                  : AxisPair {s.x, s.y};
    }
    // In this mode velocity is read from the samples' commands and not derived from positions,
    // which moves each derivative one slot earlier.
    const bool feedforward = options.kinematicsSource == 1;
    if (feedforward) {
        for (size_t j = 0; j < n; ++j) {
            if (!samples[j].hasVelocity)
                issues.push_back(
                    {static_cast<qint32>(j),
                     "velocity-feedforward kinematics requires a velocity command at every sample"});
        }
    }
    // Issues found up to here end the analysis. Those added further down leave analyzed true and
    // only keep the run from passing.
    if (!issues.empty())
        return result;

    result.analyzed = true;

    // Slot j belongs to the estimate that ends at sample j. Leading slots without enough history
    // stay as constructed.
    EstimateSlots velocity(n), acceleration(n), jerk(n);
    if (feedforward) {
        for (size_t j = 0; j < n; ++j) {
            velocity[j] = trajectoryEstimate(samples[j].velocity.x, samples[j].velocity.y, qint32(j),
                                             qint32(j), 1, SourceVelocityCommand, t[j]);
        }
    } else {
        // A move from 0 to 0.5 in 0.001 s gives 500. The estimate is dated at the middle of the
        // step, which is what makes the time differences of the next order right.
        for (size_t j = 1; j < n; ++j) {
            const double dt = t[j] - t[j - 1];
            velocity[j] = trajectoryEstimate((command[j].x - command[j - 1].x) / dt,
                                             (command[j].y - command[j - 1].y) / dt, qint32(j - 1), qint32(j),
                                             1, SourcePositionDifference, (t[j - 1] + t[j]) / 2.0);
        }
    }
    // The start slot is the first with two filled neighbours below it. Velocities from positions
    // begin at slot 1, so acceleration begins at 2 and jerk at 3; commanded velocities begin at
    // slot 0, so each starts one earlier.
    trajectoryDifferentiate(velocity, acceleration, feedforward ? 1 : 2, 2,
                            feedforward ? SourceVelocityCommandDifference : SourcePositionDifference);
    trajectoryDifferentiate(acceleration, jerk, feedforward ? 2 : 3, 3,
                            feedforward ? SourceVelocityCommandSecondDifference : SourcePositionDifference);
    const auto count = static_cast<qint32>(n);
    // Five samples give 4, 3 and 2 estimates from positions, or 5, 4 and 3 from velocity commands.
    // The clamp keeps one-sample runs from producing negative counts.
    result.velocityEstimateCount = std::max(0, feedforward ? count : count - 1);
    result.accelerationEstimateCount = std::max(0, feedforward ? count - 1 : count - 2);
    result.jerkEstimateCount = std::max(0, result.velocityEstimateCount - 2);
    result.velocityCovered = result.velocityEstimateCount > 0;
    result.accelerationCovered = result.accelerationEstimateCount > 0;
    result.jerkCovered = result.jerkEstimateCount > 0;

    const bool linear = options.commandInterpolation == 1;
    result.commandSegmentCount = std::max(0, count - 1);
    for (size_t j = 1; j < n; ++j) {
        CommandSegment segment;
        segment.fromSample = qint32(j - 1);
        segment.toSample = qint32(j);
        segment.startTime = t[j - 1];
        segment.endTime = t[j];
        segment.startX = command[j - 1].x;
        segment.startY = command[j - 1].y;
        // With linear interpolation the command ramps to the next sample. Otherwise it is held, so
        // the command at the end of the segment is still the starting one, while endX and endY
        // hold the next command.
        segment.endCommandX = linear ? command[j].x : command[j - 1].x;
        segment.endCommandY = linear ? command[j].y : command[j - 1].y;
        segment.endX = command[j].x;
        segment.endY = command[j].y;
        if (linear) {
            const double dt = t[j] - t[j - 1];
            segment.velocityX = (command[j].x - command[j - 1].x) / dt;
            segment.velocityY = (command[j].y - command[j - 1].y) / dt;
        }
        segment.interpolation = options.commandInterpolation;
        // A held segment carries only its first sample's command, so only that sample's category
        // counts; a linear one depends on both ends.
        segment.categoryMask
            = trajectoryCategoryMask(samples, qint64(j) - 1, linear ? qint64(j) : qint64(j) - 1);
        result.commandSegments.push_back(segment);

        // This velocity comes from the positions even when the kinematics come from velocity
        // commands, so it also catches positions that move faster than the commanded velocity
        // admits.
        if (linear) {
            TrajectoryBreachSite site;
            site.out = &result.violations;
            site.fromSample = segment.fromSample;
            site.toSample = segment.toSample;
            site.fromTime = segment.startTime;
            site.toTime = segment.endTime;
            site.time = (segment.startTime + segment.endTime) / 2.0;
            site.source = SourceSegmentVelocity;
            site.categoryMask = segment.categoryMask;
            site.label = "linear command-segment velocity";
            site.absolute = options.absoluteComparisonTolerance;
            site.relative = options.relativeComparisonTolerance;
            site.checkSets(KindSegmentVelocityX, {segment.velocityX, segment.velocityY}, limits,
                           &KinematicLimits::velocity, segment.categoryMask);
        }

        if (options.contourEvaluator) {
            ContourSegmentRequest request;
            request.fromSample = segment.fromSample;
            request.toSample = segment.toSample;
            request.sampleCount = count;
            request.startTime = segment.startTime;
            request.endTime = segment.endTime;
            request.start = command[j - 1];
            request.endCommand = {segment.endCommandX, segment.endCommandY};
            request.end = command[j];
            request.interpolation = options.commandInterpolation;
            request.categoryMask = segment.categoryMask;
            const ContourErrorResult answer = options.contourEvaluator->evaluate(request);
            // The answer is kept before it is judged, so inapplicable and invalid answers can be
            // inspected too.
            result.contourEvaluations.push_back({request, answer});
            // This leaves the whole loop body for the segment, so work added after the contour
            // block would be skipped as well. The segment is not counted as evaluated, which keeps
            // contourComplete false.
            if (!answer.applicable)
                continue;
            // An infinite tolerance is allowed, but the error itself must be finite. The fraction
            // has to lie within 0 to 1 because the breach time is interpolated from it.
            const bool valid = answer.measured && trajectoryFiniteNonNegative(answer.error)
                && trajectoryLimitValid(answer.tolerance) && std::isfinite(answer.fraction)
                && answer.fraction >= 0.0 && answer.fraction <= 1.0 && std::isfinite(answer.signedError)
                && std::isfinite(answer.auxiliaryValue)
                && trajectoryFiniteNonNegative(answer.auxiliaryMagnitude);
            if (!valid) {
                issues.push_back({segment.fromSample, "contour evaluator returned an invalid result"});
                continue;
            }
            ++result.contourEvaluatedCount;
            // Only the absolute tolerance widens the contour limit. With tolerance 0.04 and
            // absolute 0.001, an error of 0.05 exceeds 0.041 and is reported.
            if (answer.error > options.absoluteComparisonTolerance + answer.tolerance) {
                TrajectoryViolation v;
                v.kind = KindContourError;
                v.sample = -1;
                v.fromSample = segment.fromSample;
                v.toSample = segment.toSample;
                v.fromTime = segment.startTime;
                v.toTime = segment.endTime;
                // A fraction of 0.25 in a segment from 2.0 to 2.4 places the breach at 2.1.
                v.time = segment.startTime + answer.fraction * (segment.endTime - segment.startTime);
                v.magnitude = answer.error;
                v.value = answer.error;
                v.limit = answer.tolerance;
                v.source = SourceContourEvaluator;
                v.categoryMask = request.categoryMask;
                // Contour error is not tied to the cut or travel limits, so readers must test this
                // flag before using category.
                v.hasCategory = false;
                v.category = 1;
                v.label = answer.label;
                result.violations.push_back(std::move(v));
            }
        }
    }
    // Every segment needs a valid answer, and there must be at least one segment; a single sample
    // is therefore incomplete.
    result.contourComplete
        = result.commandSegmentCount >= 1 && result.commandSegmentCount == result.contourEvaluatedCount;

    // Velocity commands carry a relative resolution; the differences of
    // rounded commands may exceed a limit by that much at the shortest step.
    double velocityAllowance = 0.0;
    double accelerationAllowance = 0.0;
    double jerkAllowance = 0.0;
    if (options.velocityCommandRelativeQuantum > 0.0 && n >= 2) {
        // The shortest step gives the largest possible error in a difference, so one allowance
        // covers every step of the run.
        double h = kTrajectoryInfinity;
        for (size_t j = 1; j < n; ++j)
            h = std::min(h, t[j] - t[j - 1]);
        if (std::isfinite(h) && h > 0.0) {
            double largest = 0.0;
            for (const DerivativeEstimate &e : velocity) {
                if (e.finite)
                    largest = std::max({largest, std::fabs(e.x), std::fabs(e.y)});
            }
            // If each velocity may be off by u, the difference of two may be off by 2u and a
            // second difference by 4u. With a quantum of 0.0001, a largest velocity of 200 and h =
            // 0.001, u is 0.02, the acceleration allowance 40 and the jerk allowance 80000.
            const double u = options.velocityCommandRelativeQuantum * largest;
            velocityAllowance = u;
            accelerationAllowance = 2.0 * u / h;
            jerkAllowance = 4.0 * u / (h * h);
        }
    }

    // One row per derivative, so the loops below handle velocity, acceleration and jerk with the
    // same code. The member pointers pick the matching field in the limits, the sample and the
    // comparison tolerances.
    struct Order
    {
        // Refers to the vectors above without copying them, so they must stay alive and unchanged
        // while the table is in use.
        const EstimateSlots &estimates;
        quint8 firstKind;
        const AxisPair KinematicLimits::*limit;
        double allowance;        // for the estimates
        double plannerAllowance; // for the planner-supplied values
        const char *name;
        bool TrajectorySample::*present;
        const AxisPair TrajectorySample::*planner;
        const AxisPair KinematicLimits::*comparison;
    };
    // Keep the rows in this order: the row number is stored as the order of a planner comparison.
    // Planner velocities get no rounding allowance, while planner accelerations and jerks get the
    // same one as the estimates.
    const Order orders[3] = {
        {velocity, KindVelocityX, &KinematicLimits::velocity, velocityAllowance, 0.0, "velocity",
         &TrajectorySample::hasVelocity, &TrajectorySample::velocity, &KinematicLimits::velocity},
        {acceleration, KindAccelerationX, &KinematicLimits::acceleration, accelerationAllowance,
         accelerationAllowance, "acceleration", &TrajectorySample::hasAcceleration,
         &TrajectorySample::acceleration, &KinematicLimits::acceleration},
        {jerk, KindJerkX, &KinematicLimits::jerk, jerkAllowance, jerkAllowance, "jerk",
         &TrajectorySample::hasJerk, &TrajectorySample::jerk, &KinematicLimits::jerk},
    };

    for (size_t k = 0; k < n; ++k) {
        const TrajectorySample &s = samples[k];
        const auto index = static_cast<qint32>(k);

        SampleDiagnostics d;
        d.sample = index;
        d.fromSample = index;
        d.toSample = index;
        // Widens the range to every sample that contributed to an estimate here. At sample 3,
        // derived from positions, velocity covers 2 to 3, acceleration 1 to 3 and jerk 0 to 3, so
        // the result is 0 to 3.
        for (const Order &order : orders) {
            const DerivativeEstimate &e = order.estimates[k];
            if (e.finite) {
                d.fromSample = std::min(d.fromSample, e.fromSample);
                d.toSample = std::max(d.toSample, e.toSample);
            }
        }
        d.time = t[k];
        d.commandX = command[k].x;
        d.commandY = command[k].y;
        d.quantizationErrorX = command[k].x - s.x;
        d.quantizationErrorY = command[k].y - s.y;
        d.velocity = {velocity[k].x, velocity[k].y};
        d.acceleration = {acceleration[k].x, acceleration[k].y};
        d.jerk = {jerk[k].x, jerk[k].y};
        d.plannerVelocity = s.velocity;
        d.plannerAcceleration = s.acceleration;
        d.plannerJerk = s.jerk;
        d.hasPlannerVelocity = s.hasVelocity;
        d.hasPlannerAcceleration = s.hasAcceleration;
        d.hasPlannerJerk = s.hasJerk;
        d.velocityFinite = velocity[k].finite;
        d.accelerationFinite = acceleration[k].finite;
        d.jerkFinite = jerk[k].finite;
        d.velocitySource = velocity[k].source;
        d.accelerationSource = acceleration[k].source;
        d.jerkSource = jerk[k].source;
        d.categoryMask = trajectoryCategoryMask(samples, d.fromSample, d.toSample);
        result.sampleDiagnostics.push_back(d);

        // Estimates are held to the limits of every category in the range they were computed from,
        // since the motion of all those samples went into the value.
        for (const Order &order : orders) {
            const DerivativeEstimate &e = order.estimates[k];
            if (!e.finite)
                continue;
            TrajectoryBreachSite site;
            site.out = &result.violations;
            site.sample = index;
            site.fromSample = e.fromSample;
            site.toSample = e.toSample;
            site.fromTime = t[size_t(e.fromSample)];
            site.toTime = t[size_t(e.toSample)];
            site.time = e.time;
            site.source = e.source;
            site.categoryMask = trajectoryCategoryMask(samples, e.fromSample, e.toSample);
            site.label = std::string("command-update difference ") + order.name;
            site.absolute = options.absoluteComparisonTolerance + order.allowance;
            site.relative = options.relativeComparisonTolerance;
            site.checkSets(order.firstKind, {e.x, e.y}, limits, order.limit, site.categoryMask);
        }

        // A value supplied by the planner describes this one sample, so it is checked against its
        // own category's limits only.
        const quint8 ownSet = s.category == 0 ? 0 : 1;
        const KinematicLimits &ownLimits = s.category == 0 ? limits.cut : limits.travel;
        for (const Order &order : orders) {
            if (!(s.*order.present))
                continue;
            TrajectoryBreachSite site;
            site.out = &result.violations;
            site.sample = index;
            site.fromSample = index;
            site.toSample = index;
            site.fromTime = t[k];
            site.toTime = t[k];
            site.time = t[k];
            site.source = SourcePlanner;
            site.sourceDetail = 1;
            site.categoryMask = trajectoryCategoryMask(samples, index, index);
            site.label = std::string("planner-supplied ") + order.name;
            site.absolute = options.absoluteComparisonTolerance + order.plannerAllowance;
            site.relative = options.relativeComparisonTolerance;
            site.checkPair(order.firstKind, ownSet, s.*order.planner, ownLimits.*order.limit);
        }

        for (size_t o = 0; o < 3; ++o) {
            const Order &order = orders[o];
            const DerivativeEstimate &e = order.estimates[k];
            // A comparison needs both a derived and a supplied value. With velocity commands as
            // the source, the velocity row compares the command with itself and gives a difference
            // of 0.
            if (!e.finite || !(s.*order.present))
                continue;
            PlannerComparison c;
            c.sample = index;
            // Counts from 0 for velocity, whereas the order inside DerivativeEstimate counts from
            // 1.
            c.order = static_cast<quint8>(o);
            c.derived = {e.x, e.y};
            c.planner = s.*order.planner;
            c.difference = {std::fabs(e.x - c.planner.x), std::fabs(e.y - c.planner.y)};
            c.tolerance = options.comparisonTolerance.*order.comparison;
            c.withinTolerance = c.difference.x <= c.tolerance.x && c.difference.y <= c.tolerance.y;
            result.plannerComparisons.push_back(c);
            // The comparison is recorded either way; only this option turns a mismatch into an
            // issue that fails the run.
            if (!c.withinTolerance && options.reportPlannerMismatch)
                issues.push_back({index,
                                  std::string("planner-supplied ") + order.name
                                      + " mismatches command-update difference"});
        }
    }

    // Absent coverage is an issue and not a violation, so a trajectory too short to be judged does
    // not pass when coverage is required.
    if (options.requireVelocityCoverage && !result.velocityCovered)
        issues.push_back({-1, "required command-update velocity coverage is absent"});
    if (options.requireAccelerationCoverage && !result.accelerationCovered)
        issues.push_back({-1, "required command-update acceleration coverage is absent"});
    if (options.requireJerkCoverage && !result.jerkCovered)
        issues.push_back({-1, "required command-update jerk coverage is absent"});
    if (options.requireContourCoverage && !result.contourComplete)
        issues.push_back({-1, "required contour-error coverage is absent or incomplete"});

    // Segment breaches were added in the first loop and sample breaches in the second, so they
    // need sorting together.
    trajectorySortViolations(result.violations);
    result.passed = result.analyzed && issues.empty() && result.violations.empty();
    return result;
}

// Combines per-run kinematics, a whole-path contour pass and boundary checks into one result. The
// caller's samples are not changed; the runs work on copies.
TrajectoryValidationResult validateTrajectory(const std::vector<TrajectorySample> &samples,
                                              const TrajectoryLimits &limits,
                                              const TrajectoryValidationOptions &options,
                                              const CategoryBoundaryTolerances &boundaryTolerances)
{
    const size_t n = samples.size();
    const size_t timestamped = trajectoryTimestampedCount(samples);
    // These inputs go to validateTrajectoryRun whole, which reports the problem and stops.
    // Splitting a mixture first could hide it, because a single run might be fully timestamped.
    if (n == 0 || (timestamped > 0 && timestamped < n))
        return validateTrajectoryRun(samples, limits, options);

    TrajectoryValidationResult result;
    result.analyzed = true;
    result.commandInterpolation = options.commandInterpolation;
    result.kinematicsSource = options.kinematicsSource;
    std::vector<TrajectoryIssue> &issues = result.issues;

    // Unlike trajectoryLimitValid this is written as a NaN and sign test, but it accepts the same
    // values: zero, positive and +infinity.
    const auto toleranceValid = [](double value) {
        return !std::isnan(value) && !(value < 0.0);
    };
    if (!toleranceValid(boundaryTolerances.position) || !toleranceValid(boundaryTolerances.velocity)
        || !toleranceValid(boundaryTolerances.acceleration)) {
        result.analyzed = false;
        issues.push_back({-1, "category-boundary tolerances must be non-negative or +infinity"});
        return result;
    }

    // Kinematics per run of one category: a derivative across a change of
    // category mixes two motions and means nothing.
    TrajectoryValidationOptions runOptions = options;
    // Runs are judged without contour or coverage demands: the contour needs the whole path, and a
    // run of one or two samples may rightly lack estimates. Coverage is judged at the end from the
    // summed counts.
    runOptions.contourEvaluator = nullptr;
    runOptions.requireVelocityCoverage = false;
    runOptions.requireAccelerationCoverage = false;
    runOptions.requireJerkCoverage = false;
    runOptions.requireContourCoverage = false;
    const bool synthesise = timestamped == 0;
    // Turns an index within a run into one within the trajectory: sample 3 of a run starting at 10
    // becomes 13. Negative indexes mean the whole input or a segment and are left alone.
    const auto shifted = [](qint32 index, size_t offset) {
        return index < 0 ? index : static_cast<qint32>(index + qint64(offset));
    };
    for (size_t i = 0; i < n;) {
        // j ends one past the run, and the next run starts there. Categories 0, 0, 1, 1, 1, 0 give
        // the ranges 0 to 1, 2 to 4 and 5 to 5.
        size_t j = i + 1;
        while (j < n && samples[j].category == samples[i].category)
            ++j;
        std::vector<TrajectorySample> run(samples.begin() + qint64(i), samples.begin() + qint64(j));
        if (synthesise) {
            // The runs keep the whole trajectory's time base.
            for (size_t r = 0; r < run.size(); ++r) {
                // With a period of 0.001, a run starting at sample 100 begins at 0.1 and not at 0.
                // Breach times are then already right, and merging has to shift only the indexes.
                run[r].timestamp = static_cast<double>(i + r) * options.samplePeriodSec;
                run[r].hasTimestamp = true;
            }
        }
        // What the planner says about the first samples of a run came from
        // before the change of category.
        run[0].hasAcceleration = false;
        // Clearing the flag is enough, because the finiteness, limit and comparison steps read the
        // value only where the flag is set.
        run[0].hasJerk = false;
        if (run.size() > 1)
            run[1].hasJerk = false;

        const TrajectoryValidationResult part = validateTrajectoryRun(run, limits, runOptions);
        // One run that cannot be analysed marks the whole result as not analysed, but the
        // remaining runs are still examined and their findings kept.
        result.analyzed = result.analyzed && part.analyzed;
        result.quantized = result.quantized || part.quantized;
        for (const TrajectoryIssue &issue : part.issues)
            issues.push_back({shifted(issue.sampleIndex, i), issue.message});
        for (TrajectoryViolation v : part.violations) {
            v.sample = shifted(v.sample, i);
            v.fromSample = shifted(v.fromSample, i);
            v.toSample = shifted(v.toSample, i);
            result.violations.push_back(std::move(v));
        }
        result.velocityEstimateCount += part.velocityEstimateCount;
        result.accelerationEstimateCount += part.accelerationEstimateCount;
        result.jerkEstimateCount += part.jerkEstimateCount;
        i = j;
    }

    // The contour follows the whole path, across every change of category.
    if (options.contourEvaluator || options.requireContourCoverage) {
        // Mismatch reports are off because this pass differentiates across changes of category,
        // where a disagreement with the planner is expected.
        TrajectoryValidationOptions contourOptions = options;
        contourOptions.requireVelocityCoverage = false;
        contourOptions.requireAccelerationCoverage = false;
        contourOptions.requireJerkCoverage = false;
        contourOptions.reportPlannerMismatch = false;
        const TrajectoryValidationResult pass
            = validateTrajectoryRun(samples, TrajectoryLimits(), contourOptions);
        result.analyzed = result.analyzed && pass.analyzed;
        result.quantized = result.quantized || pass.quantized;
        result.commandSegments = pass.commandSegments;
        result.contourEvaluations = pass.contourEvaluations;
        result.contourComplete = pass.contourComplete;
        result.contourEvaluatedCount = pass.contourEvaluatedCount;
        result.commandSegmentCount = pass.commandSegmentCount;
        for (const TrajectoryIssue &issue : pass.issues)
            trajectoryAddIssueOnce(issues, issue.sampleIndex, issue.message);
        for (const TrajectoryViolation &v : pass.violations) {
            // The pass also makes kinematic checks on mixed motion; these are dropped, since the
            // runs have already judged the kinematics.
            if (v.kind == KindContourError)
                result.violations.push_back(v);
        }
    }

    std::vector<double> &t = result.timestamps;
    t.reserve(n);
    for (size_t j = 0; j < n; ++j)
        t.push_back(samples[j].hasTimestamp ? samples[j].timestamp
                                            : static_cast<double>(j) * options.samplePeriodSec);

    for (size_t b = 1; b < n; ++b) {
        const size_t a = b - 1;
        const TrajectorySample &sa = samples[a];
        const TrajectorySample &sb = samples[b];
        // Only pairs of neighbours with different categories go on: the last sample of one run and
        // the first of the next.
        if (sa.category == sb.category)
            continue;
        TrajectoryBreachSite site;
        site.out = &result.violations;
        site.sample = qint32(b);
        site.fromSample = qint32(a);
        site.toSample = qint32(b);
        site.fromTime = t[a];
        site.toTime = t[b];
        site.time = t[b];
        site.sourceDetail = 1;
        site.categoryMask = trajectoryCategoryMask(samples, qint64(a), qint64(b));
        // The site's own tolerances stay at zero because each limit passed in already contains its
        // boundary tolerance. The label is the kind's number as decimal text, and breaches are
        // recorded under the category that begins here.
        const auto check = [&](quint8 kind, quint8 source, double value, double limit) {
            site.source = source;
            site.label = std::to_string(kind);
            site.check(kind, sb.category, value, limit);
        };

        // Measures the straight distance between the unrounded positions: offsets of 0.03 and 0.04
        // make a jump of 0.05. An infinite tolerance switches the check off.
        check(KindBoundaryPosition, SourceBoundaryPosition, std::hypot(sb.x - sa.x, sb.y - sa.y),
              boundaryTolerances.position);

        if (sa.hasVelocity && sb.hasVelocity) {
            const double dt = t[b] - t[a];
            if (std::isfinite(dt) && dt > 0.0) {
                // The limits come from the category that is ending, for the velocity step as well
                // as for the change in acceleration.
                const KinematicLimits &set = sa.category == 0 ? limits.cut : limits.travel;
                const AxisPair step {sb.velocity.x - sa.velocity.x, sb.velocity.y - sa.velocity.y};
                // The velocity may change by what the acceleration limit permits in this step plus
                // the tolerance. With 5000, a step of 0.001 and a tolerance of 0.1 the limit is
                // 5.1, so a change of -6 is a breach.
                check(KindBoundaryVelocityX, SourceVelocityCommandDifference, step.x,
                      set.acceleration.x * dt + boundaryTolerances.velocity);
                check(KindBoundaryVelocityY, SourceVelocityCommandDifference, step.y,
                      set.acceleration.y * dt + boundaryTolerances.velocity);
                // The acceleration before the boundary needs two samples of the ending category
                // with velocities. A run of one sample has none, so this check is skipped without
                // an issue.
                if (a > 0 && samples[a - 1].category == sa.category && samples[a - 1].hasVelocity) {
                    const TrajectorySample &sp = samples[a - 1];
                    const double dtBefore = t[a] - t[a - 1];
                    if (std::isfinite(dtBefore) && dtBefore > 0.0) {
                        // The two accelerations sit at the middles of their steps, so the time
                        // between them is the mean of both: 0.001 and 0.002 give 0.0015. A jerk
                        // limit of 100000 then permits a change of 150 plus the tolerance.
                        const double meanDt = (dt + dtBefore) / 2.0;
                        check(KindBoundaryAccelerationX, SourceVelocityCommandSecondDifference,
                              step.x / dt - (sa.velocity.x - sp.velocity.x) / dtBefore,
                              set.jerk.x * meanDt + boundaryTolerances.acceleration);
                        check(KindBoundaryAccelerationY, SourceVelocityCommandSecondDifference,
                              step.y / dt - (sa.velocity.y - sp.velocity.y) / dtBefore,
                              set.jerk.y * meanDt + boundaryTolerances.acceleration);
                    }
                }
            } else {
                // The runs are validated apart, so none of them sees the step from one to the
                // next; its time order is checked here.
                trajectoryAddIssueOnce(issues, qint32(b),
                                       "category-boundary timestamps are not strictly increasing");
            }
        } else {
            // Without both velocities the boundary cannot be judged, and the issue keeps the
            // trajectory from passing.
            trajectoryAddIssueOnce(issues, qint32(b), "category-boundary velocity commands are unavailable");
        }
    }

    // Coverage counts over the whole trajectory, so one run long enough to yield a jerk estimate
    // is enough for jerk.
    result.velocityCovered = result.velocityEstimateCount > 0;
    result.accelerationCovered = result.accelerationEstimateCount > 0;
    result.jerkCovered = result.jerkEstimateCount > 0;
    if (options.requireVelocityCoverage && !result.velocityCovered)
        trajectoryAddIssueOnce(issues, -1, "required command-update velocity coverage is absent");
    if (options.requireAccelerationCoverage && !result.accelerationCovered)
        trajectoryAddIssueOnce(issues, -1, "required command-update acceleration coverage is absent");
    if (options.requireJerkCoverage && !result.jerkCovered)
        trajectoryAddIssueOnce(issues, -1, "required command-update jerk coverage is absent");
    // The contour pass can already have added the same text, and adding it once keeps the report
    // free of a duplicate.
    if (options.requireContourCoverage && !result.contourComplete)
        trajectoryAddIssueOnce(issues, -1, "required contour-error coverage is absent or incomplete");

    // Each run arrives sorted, but contour and boundary breaches were appended after them, so the
    // merged list is sorted again.
    trajectorySortViolations(result.violations);
    result.passed = result.analyzed && issues.empty() && result.violations.empty();
    return result;
}

} // namespace trajectoryVerification
