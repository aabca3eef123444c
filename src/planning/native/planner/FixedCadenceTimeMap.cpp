/*
 * Fits a planned time law onto a grid of equal sampling periods, then checks and samples the
 * fitted motion. makeFixedCadenceTimeMap chooses the number of periods and, for a motion that does
 * not begin and end at rest, a smooth stretch that fills the last one. mapTime turns output time
 * into planned time and unmapTime inverts it. verifyTimeLaw and sampleFixedCadence evaluate a
 * piece at planned time, convert its derivatives with mappedState and pass the state to
 * evaluateKinematics. Both need the map built from the same pieces and configuration, as it
 * supplies their durations.
 */
#include "planning/native/planner/FixedCadenceTimeMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

namespace {

// Value and derivatives of the mapped motion, by the chain rule.
NativeScalarState mappedState(const NativeScalarState &state, const NativeMappedTime &m)
{
    // The state is already taken at the mapped time, so the arc length passes through. With slope
    // 0.9 and no higher terms, speed 10 becomes 9, acceleration 100 becomes 81 and jerk 1000
    // becomes 729.
    const double g1 = m.slope;
    return {state.arcLength, state.speed * g1, state.acceleration * g1 * g1 + state.speed * m.second,
            state.jerk * g1 * g1 * g1 + 3.0 * state.acceleration * g1 * m.second + state.speed * m.third};
}

// Leaves the attempt unset; verifyTimeLaw fills it in once for whichever check failed.
NativePlanFailure verificationFinding(std::int32_t code, const char *message, const NativePlannerSample &sample,
                                      const NativeTimePiece &piece, double measured, double limit)
{
    NativePlanFailure finding = makePlanFailure(NativePlanCategory::NotConverged, code, message);
    finding.time = sample.time;
    finding.arcLength = sample.arcLength;
    finding.intervalStart = piece.startArcLength;
    finding.intervalEnd = piece.endArcLength;
    finding.measured = measured;
    finding.limit = limit;
    return finding;
}

} // namespace

std::variant<FixedCadenceTimeMap, NativePlanFailure> makeFixedCadenceTimeMap(const std::vector<NativeTimePiece> &pieces,
                                                                             const NativePathPlannerConfig &config)
{
    const double dt = config.samplingPeriod;
    // The end of the last piece is taken as the end of the plan, so the pieces must be in time
    // order.
    const double planned = pieces.empty() ? 0.0 : pieces.back().startTime + pieces.back().duration;
    const double ratio = planned / dt;
    // Rounds first and takes the ceiling only if that misses, so a ratio a rounding error above 3
    // does not cost a fourth period. Planned 0.32 with dt 0.1 rounds to 3, misses by 0.02 and goes
    // up to 4.
    double periods = std::round(ratio);
    const double scale = std::max({planned, 1.0, dt});
    const bool exact = std::abs(periods * dt - planned) <= scale * 2.842170943040401e-14;
    if (!exact)
        periods = std::ceil(ratio);
    // An empty or zero-length plan still gets one period, which keeps the output duration above
    // zero for the divisions by it.
    if (periods < 1.0)
        periods = 1.0;
    // There is one more sample than periods, hence >=: a limit of 1000 allows 999 periods. The
    // test also has to precede the cast below, since converting NaN or an out-of-range double to
    // an integer is undefined.
    if (!std::isfinite(periods) || periods < 0.0 || periods >= static_cast<double>(config.maxOutputSamples)) {
        NativePlanFailure failure = makePlanFailure(NativePlanCategory::OutputLimit, 29,
                                                    "Trajectory exceeds the configured fixed-cadence output sample limit");
        failure.measured = periods + 1.0;
        failure.limit = static_cast<double>(config.maxOutputSamples);
        return failure;
    }

    FixedCadenceTimeMap map;
    map.plannedDuration = planned;
    map.periods = static_cast<std::uint64_t>(periods);
    map.outputDuration = static_cast<double>(map.periods) * dt;
    const bool atRest = std::abs(config.startVelocity) <= 1e-12 && std::abs(config.endVelocity) <= 1e-12
        && std::abs(config.startAcceleration) <= 1e-12 && std::abs(config.endAcceleration) <= 1e-12;
    // A motion at rest at both ends can simply hold its end state until the grid point. A moving
    // one would jump in speed if held, so it is stretched instead, unless it already fits the
    // grid.
    map.identity = atRest || exact;
    double leastSlope = 1.0;
    if (map.identity) {
        map.stretch = 0.0;
    } else {
        map.stretch = map.outputDuration - planned;
        // The slope of the map is smallest at mid-time, where 140 (1/2)^6 = 2.1875. Planned 0.32
        // and output 0.4 give 1 - 2.1875 * 0.08 / 0.4 = 0.5625. Planned 0.05 and output 0.1 give
        // -0.09375: time would run backwards there, and the check below fails.
        leastSlope = 1.0 - 2.1875 * map.stretch / map.outputDuration;
    }
    const double tout = map.outputDuration;
    // The comparisons are written as negations so that a NaN fails them too.
    if (!std::isfinite(tout) || !std::isfinite(map.stretch) || !std::isfinite(leastSlope) || !(tout > 0.0)
        || !(map.stretch >= 0.0) || !(leastSlope > 1e-12)) {
        NativePlanFailure failure = makePlanFailure(NativePlanCategory::ProfileFailure, 19,
                                                    "Fixed-cadence C3 time reparameterization is not monotone");
        // Reports the middle of the output, where the slope is smallest.
        failure.time = tout / 2.0;
        if (!pieces.empty()) {
            failure.intervalStart = pieces.front().startArcLength;
            failure.intervalEnd = pieces.back().endArcLength;
            failure.arcLength = (failure.intervalStart + failure.intervalEnd) / 2.0;
        }
        failure.measured = leastSlope;
        failure.limit = 0.0;
        return failure;
    }
    return map;
}

// Planned time and its three derivatives at output time x. A stretched map is x minus the stretch
// times a ramp from 0 to 1, so it runs from 0 to the planned duration. The ramp's first three
// derivatives vanish at both ends, which leaves the boundary speed, acceleration and jerk of the
// motion unchanged.
NativeMappedTime mapTime(const FixedCadenceTimeMap &map, double x)
{
    const double tout = map.outputDuration;
    if (x <= 0.0)
        return {0.0, 1.0, 0.0, 0.0};
    // Under an identity map x can lie past the planned end and still be returned as it is; callers
    // have to limit the local time themselves.
    if (x >= tout || map.identity)
        return {x >= tout ? map.plannedDuration : x, 1.0, 0.0, 0.0};
    const double b = map.stretch;
    const double c = x / tout;
    const double d = 1.0 - c;
    const double c2 = c * c;
    const double c3 = c2 * c;
    const double c4 = c3 * c;
    // The degree 7 ramp in c, 0.5 at c = 0.5. With stretch 0.08 and output 0.4, x = 0.2 maps to
    // 0.2 - 0.04 = 0.16.
    const double smooth = 35.0 * c4 - 84.0 * c4 * c + 70.0 * c4 * c2 - 20.0 * c4 * c3;
    NativeMappedTime m;
    m.tau = x - b * smooth;
    // The ramp's derivative is 140 c³ d³; each derivative by x adds one division by tout. The
    // slope dips below 1 in between and is 1 again at the end.
    m.slope = 1.0 - 140.0 * b * c3 * d * d * d / tout;
    // Negative in the first half and positive in the second, as the slope falls to its minimum at
    // c = 0.5 and recovers.
    m.second = -420.0 * b * c2 * d * d * (1.0 - 2.0 * c) / (tout * tout);
    m.third = -840.0 * b * c * d * (1.0 - 5.0 * c + 5.0 * c2) / (tout * tout * tout);
    return m;
}

// Inverts mapTime by Newton steps kept inside a shrinking bracket. This relies on the map being
// increasing, which makeFixedCadenceTimeMap has checked.
double unmapTime(const FixedCadenceTimeMap &map, double tau)
{
    const double tout = map.outputDuration;
    if (tau <= 0.0)
        return 0.0;
    // The planned end maps to the output end under an identity map too, so the last piece then
    // also covers the held tail.
    if (tau >= map.plannedDuration)
        return tout;
    if (map.identity)
        return std::min(tau, tout);
    // The ramp lies between 0 and 1, so x is at least tau and at most tau plus the stretch. For
    // tau = 0.16 and stretch 0.08 the bracket is 0.16 to 0.24, and its middle 0.2 is already the
    // answer.
    double lo = tau;
    double hi = std::min(tau + map.stretch, tout);
    double x = (lo + hi) / 2.0;
    const double stop = std::ldexp(1.0, -46) * std::max(tout, 1.0);
    for (int i = 0; i < 16; ++i) {
        const NativeMappedTime m = mapTime(map, x);
        const double d = m.tau - tau;
        if (std::abs(d) <= stop)
            break;
        // The map increases, so a result below tau means x is too small. The bracket is tightened
        // before the step, which is then tested against the new bounds.
        if (d < 0.0)
            lo = x;
        else
            hi = x;
        double next = x - d / m.slope;
        // A Newton step that leaves the bracket is replaced by its midpoint, so the search cannot
        // run away where the slope is small.
        if (!std::isfinite(next) || !(next > lo && next < hi))
            next = (lo + hi) / 2.0;
        x = next;
    }
    // After sixteen rounds the latest estimate is returned even if it has not met the stop
    // tolerance.
    return std::clamp(x, lo, hi);
}

// Returns points, one more than the intervals. Length 0.0505 at period 0.001 with oversampling 4
// gives 51 * 4 = 204 intervals and 205 points; short pieces still get 32 intervals.
std::uint64_t verificationCheckCount(double mappedDuration, double samplingPeriod, std::uint32_t oversampling)
{
    const double periods = std::ceil(std::max(mappedDuration, 0.0) / samplingPeriod);
    const double wanted = periods * static_cast<double>(oversampling);
    // The cap keeps the cast in range for huge or infinite counts; a NaN fails the finiteness test
    // and falls back to 32.
    const double capped = std::min(wanted, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    const std::uint64_t n = std::isfinite(capped) ? static_cast<std::uint64_t>(capped) : 32;
    return std::max<std::uint64_t>(n, 32) + 1;
}

// Samples each piece in output time and returns the first violation found, or an empty result when
// all checks pass.
NativeStageResult verifyTimeLaw(const geo::NativePath &path, const NativePathPlannerConfig &config,
                               const std::vector<NativeTimePiece> &pieces, const FixedCadenceTimeMap &map,
                               std::int32_t attempt)
{
    const double bound = scalarAccelerationBound(config);
    const double jerk = scalarJerkBound(config);
    const double abs = config.absoluteTolerance;
    const double dt = config.samplingPeriod;
    const double top = config.feed + std::abs(config.feed) * config.relativeTolerance + abs;
    const NativeAxisLimits &xl = config.xLimits;
    const NativeAxisLimits &yl = config.yLimits;
    // Kept across pieces, so a step back in arc length from one piece to the next is caught as
    // well.
    double highest = -std::numeric_limits<double>::infinity();

    for (const NativeTimePiece &piece : pieces) {
        if (isCancelRequested(config)) {
            NativePlanFailure failure = cancelledFailure();
            failure.attempt = attempt;
            return failure;
        }
        // Piece ends are planned times; converting them lets the checks run at even steps of
        // output time, on the motion after stretching.
        const double x0 = unmapTime(map, piece.startTime);
        const double x1 = unmapTime(map, piece.startTime + piece.duration);
        const double len = std::max(x1 - x0, 0.0);
        // Turns the point count back into intervals. It is at least 32, so the division by n below
        // is sound.
        const std::uint64_t n = verificationCheckCount(len, dt, config.verificationOversampling) - 1;
        for (std::uint64_t i = 0; i <= n; ++i) {
            if (i % 256 == 0 && isCancelRequested(config)) {
                NativePlanFailure failure = cancelledFailure();
                failure.attempt = attempt;
                return failure;
            }
            const double x = x0 + static_cast<double>(i) * len / static_cast<double>(n);
            const NativeMappedTime m = mapTime(map, x);
            double local = std::clamp(m.tau - piece.startTime, 0.0, piece.duration);
            // The trip through unmapTime and mapTime is only accurate to a tolerance. Pinning the
            // first and last point makes each piece get checked at its exact ends.
            if (i == 0)
                local = 0.0;
            else if (i == n)
                local = piece.duration;
            const NativeScalarState state = mappedState(evaluatePiece(piece, local), m);
            const std::optional<NativePlannerSample> sample = evaluateKinematics(path, state, x);
            if (!sample) {
                NativePlanFailure finding = makePlanFailure(NativePlanCategory::NotConverged, 11,
                                                            "Verification could not evaluate native geometry");
                finding.attempt = attempt;
                finding.time = x;
                finding.arcLength = state.arcLength;
                finding.intervalStart = piece.startArcLength;
                finding.intervalEnd = piece.endArcLength;
                return finding;
            }
            const NativePlannerSample &s = *sample;
            std::optional<NativePlanFailure> finding;
            // Compares with the highest arc length so far and not the previous sample, so a slow
            // drift backwards adds up until it exceeds the tolerance.
            if (s.arcLength + abs < highest || s.speed < -abs)
                finding = verificationFinding(19, "Scalar time law is not monotonic", s, piece, s.speed, 0.0);
            highest = std::max(highest, s.arcLength);
            // The empty-finding test in each check keeps the first violation, so the order of the
            // checks decides which one a sample reports.
            if (!finding && s.speed > top)
                finding = verificationFinding(20, "Scalar speed exceeds requested feed", s, piece, s.speed, config.feed);
            if (!finding && exceedsLimit(s.acceleration, bound, config))
                finding = verificationFinding(21, "Scalar acceleration exceeds its bound", s, piece, s.acceleration,
                                              bound);
            if (!finding && exceedsLimit(s.jerk, jerk, config))
                finding = verificationFinding(22, "Scalar jerk exceeds its bound", s, piece, s.jerk, jerk);
            if (!finding && exceedsLimit(s.velocityX, xl.velocity, config))
                finding = verificationFinding(23, "X velocity exceeds its limit", s, piece, s.velocityX, xl.velocity);
            if (!finding && exceedsLimit(s.velocityY, yl.velocity, config))
                finding = verificationFinding(24, "Y velocity exceeds its limit", s, piece, s.velocityY, yl.velocity);
            if (!finding && exceedsLimit(s.accelerationX, xl.acceleration, config))
                finding = verificationFinding(25, "X acceleration exceeds its limit", s, piece, s.accelerationX,
                                              xl.acceleration);
            if (!finding && exceedsLimit(s.accelerationY, yl.acceleration, config))
                finding = verificationFinding(26, "Y acceleration exceeds its limit", s, piece, s.accelerationY,
                                              yl.acceleration);
            if (!finding && exceedsLimit(s.jerkX, xl.jerk, config))
                finding = verificationFinding(27, "X jerk exceeds its limit", s, piece, s.jerkX, xl.jerk);
            if (!finding && exceedsLimit(s.jerkY, yl.jerk, config))
                finding = verificationFinding(28, "Y jerk exceeds its limit", s, piece, s.jerkY, yl.jerk);
            if (finding) {
                finding->attempt = attempt;
                return finding;
            }
        }
    }
    return std::nullopt;
}

// Fills samples with one entry per grid point, both ends included, and returns an empty result on
// success.
NativeStageResult sampleFixedCadence(const geo::NativePath &path, const NativePathPlannerConfig &config,
                                    const std::vector<NativeTimePiece> &pieces, const FixedCadenceTimeMap &map,
                                    std::vector<NativePlannerSample> &samples, NativePlanCounters &counters)
{
    samples.clear();
    // Four periods need five samples, at 0, 1, 2, 3 and 4 times dt.
    samples.reserve(map.periods + 1);
    const double dt = config.samplingPeriod;
    std::size_t cursor = 0;
    for (std::uint64_t k = 0; k <= map.periods; ++k) {
        if (k % 256 == 0 && isCancelRequested(config))
            return cancelledFailure();
        // Multiplied out from k each time, so rounding errors do not add up over a long
        // trajectory.
        const double x = static_cast<double>(k) * dt;
        std::optional<NativePlannerSample> sample;
        // A time law whose intervals were all too short to need a piece has
        // nothing to evaluate: that is a failure, not a held start.
        if (!pieces.empty()) {
            const NativeMappedTime m = mapTime(map, x);
            // The cursor only moves forward, which needs pieces in time order and a map that never
            // decreases. The last piece is never left, and a time exactly on a boundary stays with
            // the earlier piece.
            while (cursor + 1 < pieces.size() && pieces[cursor].startTime + pieces[cursor].duration < m.tau)
                ++cursor;
            const NativeTimePiece &piece = pieces[cursor];
            // Past the planned end the samples hold the exact end state, not
            // the last piece evaluated a rounding error short of its end.
            const double local = m.tau >= map.plannedDuration ? piece.duration : m.tau - piece.startTime;
            sample = evaluateKinematics(path, mappedState(evaluatePiece(piece, local), m), x);
        }
        if (!sample) {
            // Drops the samples gathered so far, so a failed evaluation does not leave a partial
            // trajectory behind.
            samples.clear();
            NativePlanFailure failure = makePlanFailure(NativePlanCategory::SamplingFailure, 11,
                                                        "Output sampling could not evaluate native geometry");
            failure.time = x;
            return failure;
        }
        samples.push_back(*sample);
    }

    // Reached only when every sample succeeded, so a failure or cancellation leaves the counters
    // untouched.
    counters.plannedDuration = map.plannedDuration;
    counters.outputDuration = map.outputDuration;
    for (const NativePlannerSample &s : samples) {
        // Each maximum is raised from the value already in counters and not reset here, so larger
        // values from before would remain. Magnitudes are used because the quantities can be
        // negative.
        counters.maxSpeed = std::max(counters.maxSpeed, std::abs(s.speed));
        counters.maxAcceleration = std::max(counters.maxAcceleration, std::abs(s.acceleration));
        counters.maxJerk = std::max(counters.maxJerk, std::abs(s.jerk));
        counters.maxVelocityX = std::max(counters.maxVelocityX, std::abs(s.velocityX));
        counters.maxVelocityY = std::max(counters.maxVelocityY, std::abs(s.velocityY));
        counters.maxAccelerationX = std::max(counters.maxAccelerationX, std::abs(s.accelerationX));
        counters.maxAccelerationY = std::max(counters.maxAccelerationY, std::abs(s.accelerationY));
        counters.maxJerkX = std::max(counters.maxJerkX, std::abs(s.jerkX));
        counters.maxJerkY = std::max(counters.maxJerkY, std::abs(s.jerkY));
    }
    return std::nullopt;
}

} // namespace FiberInkvane::NativePlanning
