/*
 * Checks a computed plan by evaluating it on the output time scale. For each piece it steps
 * through output time, maps that to the time law, evaluates the piece and lets the path supply the
 * axis values. Every sample is tested in a fixed order, from monotonic travel through feed and
 * scalar limits to the axes, and the first failure ends the run and decides the reported code. The
 * furthest arc length is carried from piece to piece, so the pieces must come in path order.
 */
#include "firmware/native/NativePlanVerification.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FirmwareMirror::NativePlanning {

namespace {

// The segment range reported here is the arc range of the time piece, not that of a path
// primitive.
PlanIssue verificationIssue(std::int32_t code, const char *message, std::uint32_t attempt, double time, double s,
                            const TimePiece &piece, double value, double limit)
{
    PlanIssue issue;
    issue.code = code;
    issue.message = message;
    issue.attempt = std::int32_t(attempt);
    issue.time = time;
    issue.arcLength = s;
    issue.segmentStart = piece.startArcLength;
    issue.segmentEnd = piece.endArcLength;
    issue.value = value;
    issue.limit = limit;
    return issue;
}

} // namespace

std::optional<PlanIssue> verifyPlan(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                    const std::vector<TimePiece> &pieces, const TimeReparameterization &map,
                                    std::uint32_t attempt)
{
    const double A = scalarAcceleration(config);
    const double J0 = scalarJerk(config);
    const double h = config.samplingPeriod;
    const double slack = config.absoluteTolerance;
    // This is the feed plus the usual slack, 100.0000021 for a feed of 100 with the default
    // tolerances. It is compared with the signed speed, since the monotonicity test has already
    // dealt with negative ones.
    const double fastest = std::fabs(config.feed) * config.relativeTolerance + slack + config.feed;
    const auto cancelled = [&] {
        PlanIssue issue;
        issue.code = 31;
        issue.message = "Native path planning was cancelled";
        issue.attempt = std::int32_t(attempt);
        return issue;
    };
    // Starting at minus infinity lets the first sample pass whatever its arc length is.
    double largest = -std::numeric_limits<double>::infinity();
    for (const TimePiece &piece : pieces) {
        if (cancellationRequested(config))
            return cancelled();
        const double t0 = piece.startTime;
        const double T = piece.duration;
        // Piece times belong to the planned law, while the samples are spaced in output time, so
        // both ends are converted first.
        const double xs = map.inverse(t0);
        const double xe = map.inverse(t0 + T);
        const double span = std::max(xe - xs, 0.0);
        const double periods = std::ceil(span / h);
        // With h = 0.001 and 4 checks per period, a span of 0.0105 s rounds up to 11 periods and
        // 44 steps. A span of 0.0015 s would give only 8 and is raised to 32.
        const std::uint64_t count =
            std::max<std::uint64_t>(32, std::uint64_t(periods) * config.verificationChecksPerPeriod);
        for (std::uint64_t i = 0; i <= count; ++i) {
            const double x = xs + double(i) * span / double(count);
            if (i % 256 == 0 && cancellationRequested(config))
                return cancelled();
            const TimeMapState m = map.evaluate(x);
            // The ends are pinned to exactly 0 and T, so rounding in the map and its inverse
            // cannot keep the piece's boundary states from being tested. Points between are
            // clamped into the piece.
            const double local = i == 0 ? 0.0 : i == count ? T : std::clamp(m.u - t0, 0.0, T);
            const TimeLawState state = reparameterizeState(evaluateTimePiece(piece, local), m);
            const std::optional<NativePlannerSample> sample = makeSample(path, state, x);
            if (!sample)
                return verificationIssue(11, "Verification could not evaluate native geometry", attempt, x, state.s,
                                         piece, 0.0, 0.0);
            const NativePlannerSample &p = *sample;
            const double s = p.arcLength;
            if (largest > s + slack || p.speed < -slack)
                return verificationIssue(19, "Scalar time law is not monotonic", attempt, x, s, piece, p.speed, 0.0);
            if (p.speed > fastest)
                return verificationIssue(20, "Scalar speed exceeds requested feed", attempt, x, s, piece, p.speed,
                                         config.feed);
            if (!withinTolerance(p.acceleration, A, config))
                return verificationIssue(21, "Scalar acceleration exceeds its bound", attempt, x, s, piece,
                                         p.acceleration, A);
            if (!withinTolerance(p.jerk, J0, config))
                return verificationIssue(22, "Scalar jerk exceeds its bound", attempt, x, s, piece, p.jerk, J0);
            // The row order settles which code is reported when one sample breaks several limits:
            // velocity before acceleration before jerk, and X before Y within each.
            const struct
            {
                std::int32_t code;
                const char *message;
                double value;
                double limit;
            } axes[] = {
                {23, "X velocity exceeds its limit", p.velocityX, config.maxVelocityX},
                {24, "Y velocity exceeds its limit", p.velocityY, config.maxVelocityY},
                {25, "X acceleration exceeds its limit", p.accelerationX, config.maxAccelerationX},
                {26, "Y acceleration exceeds its limit", p.accelerationY, config.maxAccelerationY},
                {27, "X jerk exceeds its limit", p.jerkX, config.maxJerkX},
                {28, "Y jerk exceeds its limit", p.jerkY, config.maxJerkY},
            };
            for (const auto &axis : axes) {
                if (!withinTolerance(axis.value, axis.limit, config))
                    return verificationIssue(axis.code, axis.message, attempt, x, s, piece, axis.value, axis.limit);
            }
            // Keeping the maximum, not the latest value, means that small backward steps within
            // the slack cannot add up over many samples.
            largest = std::max(largest, s);
        }
    }
    return std::nullopt;
}

} // namespace FirmwareMirror::NativePlanning
