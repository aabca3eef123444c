/*
 * Turns a list of constraint points into consecutive quintic pieces of arc length over time. For
 * an interval between two points, the end speeds and accelerations are given, so
 * buildQuinticTimeLaw varies just the duration: it proposes candidates in a fixed order,
 * DurationSearch builds a piece for each one it accepts, and checkPiece takes or refuses it.
 * checkPiece tests the scalar motion first and then its projection on the path against the axis
 * limits. The first passing duration wins, and its length moves the start time of the next piece.
 * Cancellation is polled between intervals and before each evaluation.
 */
#include "planning/native/planner/NativeTimeLaw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

namespace {

constexpr double kTimeLawPi = 3.14159265358979323846;

// Zero counts as positive, so b + sign(b) * sqrt(disc) never cancels: with b = 0 it is still
// sqrt(disc), and the later division by it stays usable.
double timeLawSign(double value)
{
    return value < 0.0 ? -1.0 : 1.0;
}

// Real roots of the piece's acceleration polynomial in u, any sign.
void timeLawAccelerationRoots(double k0, double k1, double k2, double k3, std::vector<double> &roots)
{
    // A coefficient counts as zero relative to the largest one, with 1 as the least scale.
    // Dividing by a tiny k3 would blow up the cubic's normalised coefficients, so such a piece
    // drops to the quadratic or linear case.
    const double g = 1e-12 * std::max({1.0, std::abs(k0), std::abs(k1), std::abs(k2), std::abs(k3)});
    if (std::abs(k3) <= g) {
        const double a = k2;
        const double b = k1;
        const double c = k0;
        if (std::abs(a) <= g) {
            if (std::abs(b) > g)
                roots.push_back(-c / b);
            return;
        }
        const double disc = b * b - 4.0 * a * c;
        if (disc < 0.0)
            return;
        // b and the root are added with equal signs to avoid cancellation; the second root then
        // follows from the product of the roots, c / a. When w is about zero that quotient is
        // meaningless and the second root is left out.
        const double w = -(b + timeLawSign(b) * std::sqrt(disc)) / 2.0;
        roots.push_back(w / a);
        if (std::abs(w) > g)
            roots.push_back(c / w);
        return;
    }
    const double a2 = k2 / k3;
    const double a1 = k1 / k3;
    const double a0 = k0 / k3;
    // Substituting u = x + shift removes the square term and leaves x³ + p x + q = 0, whose
    // discriminant decides between one real root and three.
    const double p = a1 - a2 * a2 / 3.0;
    const double q = 2.0 * a2 * a2 * a2 / 27.0 - a2 * a1 / 3.0 + a0;
    const double shift = -a2 / 3.0;
    const double disc = q * q / 4.0 + p * p * p / 27.0;
    if (disc > 0.0) {
        const double root = std::sqrt(disc);
        roots.push_back(std::cbrt(-q / 2.0 + root) + std::cbrt(-q / 2.0 - root) + shift);
        return;
    }
    // With disc not positive, p can reach zero only together with q, which is the triple root at
    // shift. Leaving here also keeps the division by p * radius below away from zero.
    if (p >= 0.0) {
        roots.push_back(shift);
        return;
    }
    // Three real roots in cosine form; the clamp keeps rounding from pushing acos out of its
    // domain. For 60u - 180u² + 120u³, p = -0.25, q = 0 and shift = 0.5, so radius is about 0.577,
    // phi is 30 degrees, and the roots come out as 1, 0.5 and 0.
    const double radius = 2.0 * std::sqrt(-p / 3.0);
    const double phi = std::acos(std::clamp(3.0 * q / (p * radius), -1.0, 1.0)) / 3.0;
    for (int k = 0; k < 3; ++k)
        roots.push_back(radius * std::cos(phi - 2.0 * kTimeLawPi * k / 3.0) + shift);
}

// std::to_chars ignores the locale, so the decimal separator is a point everywhere. The buffer
// holds the longest fixed double, 309 digits before the point, with sign and six decimals.
void appendTimeLawFixed(std::string &text, double value)
{
    char buffer[512];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec == std::errc())
        text.append(buffer, result.ptr);
    else
        text += "nan";
}

std::string timeLawFindingMessage(double v0, double a0, double v1, double a1, double ds, double baseT, double minT)
{
    std::string text = "No monotonic bounded-jerk quintic time piece is feasible (v0=";
    const std::pair<const char *, double> rest[] = {{", a0=", a0}, {", v1=", v1}, {", a1=", a1},
                                                    {", ds=", ds}, {", baseT=", baseT}, {", minT=", minT}};
    appendTimeLawFixed(text, v0);
    for (const auto &[label, value] : rest) {
        text += label;
        appendTimeLawFixed(text, value);
    }
    text += ")";
    return text;
}

// Tries the durations of one interval in their fixed order.
class DurationSearch
{
public:
    DurationSearch(const geo::NativePath &path, const NativePathPlannerConfig &config, double startTime, double s0,
                   double s1, double v0, double a0, double v1, double a1)
        : m_path(path), m_config(config), m_startTime(startTime), m_s0(s0), m_s1(s1), m_v0(v0), m_a0(a0), m_v1(v1),
          m_a1(a1)
    {
    }

    enum Outcome { Failed, Found, Cancelled };

    // early: one of the first candidates, recorded against repeats.
    Outcome tryDuration(double duration, bool first, bool early)
    {
        // A duration refused here, or as a repeat below, costs no evaluation. The test also drops
        // the negative values the closed-form candidates can yield.
        if (!std::isfinite(duration) || !(duration > 1e-12))
            return Failed;
        // Closed-form candidates often coincide. Late candidates are compared with the recorded
        // ones but not recorded themselves.
        for (const double recorded : m_recorded) {
            if (std::abs(duration - recorded) <= 1e-12 * std::max(1.0, std::abs(recorded)))
                return Failed;
        }
        // A budget of 0 means no limit. Once the budget is used up, further candidates fail
        // without being evaluated, while the first one is exempt.
        const std::uint32_t budget = m_config.timeLawEvaluationBudget;
        if (!first && budget != 0 && m_evaluations >= budget)
            return Failed;
        if (isCancelRequested(m_config))
            return Cancelled;
        ++m_evaluations;
        // Six slots cover the early candidates: the base duration, the acceleration ratio and up
        // to two roots from each of two quadratics.
        if (early && m_recorded.size() < 6)
            m_recorded.push_back(duration);
        const NativeTimePiece piece = makeTimePiece(m_startTime, duration, m_s0, m_s1, m_v0, m_a0, m_v1, m_a1);
        if (!checkPiece(m_path, m_config, piece))
            return Failed;
        m_found = piece;
        return Found;
    }

    std::uint32_t evaluations() const { return m_evaluations; }
    const NativeTimePiece &found() const { return m_found; }

private:
    // Held by reference, so path and config must outlive the search; buildQuinticTimeLaw creates
    // one search per interval on its stack.
    const geo::NativePath &m_path;
    const NativePathPlannerConfig &m_config;
    double m_startTime;
    double m_s0, m_s1, m_v0, m_a0, m_v1, m_a1;
    std::uint32_t m_evaluations = 0;
    std::vector<double> m_recorded;
    NativeTimePiece m_found;
};

} // namespace

NativeTimePiece makeTimePiece(double startTime, double duration, double s0, double s1, double v0, double a0,
                              double v1, double a1)
{
    NativeTimePiece piece{startTime, duration, s0, s1, v0, a0, v1, a1, {}};
    const double d = s1 - s0;
    const double t = duration;
    const double t2 = t * t;
    // The first three coefficients fix the start state and the last three solve for the end state.
    // Speeds carry a factor t and accelerations t² because the polynomial runs in u. From rest to
    // rest over d = 1 they are 0, 0, 0, 10, -15, 6, which sum to 1 at u = 1.
    piece.coefficients = {s0,
                          v0 * t,
                          a0 * t2 / 2.0,
                          10.0 * d - (6.0 * v0 + 4.0 * v1) * t - (1.5 * a0 - 0.5 * a1) * t2,
                          -15.0 * d + (8.0 * v0 + 7.0 * v1) * t + (1.5 * a0 - a1) * t2,
                          6.0 * d - 3.0 * (v0 + v1) * t - 0.5 * (a0 - a1) * t2};
    return piece;
}

NativeScalarState evaluatePiece(const NativeTimePiece &piece, double tau)
{
    // Needs a positive duration, since u and the derivatives divide by it. Each derivative in time
    // costs one more factor 1 / t.
    const double t = piece.duration;
    const std::array<double, 6> &c = piece.coefficients;
    const double u = std::clamp(tau, 0.0, t) / t;
    NativeScalarState state;
    state.arcLength = c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * (c[4] + u * c[5]))));
    state.speed = (c[1] + u * (2.0 * c[2] + u * (3.0 * c[3] + u * (4.0 * c[4] + u * 5.0 * c[5])))) / t;
    state.acceleration = (2.0 * c[2] + u * (6.0 * c[3] + u * (12.0 * c[4] + u * 20.0 * c[5]))) / (t * t);
    state.jerk = (6.0 * c[3] + u * (24.0 * c[4] + u * 60.0 * c[5])) / (t * t * t);
    // At the ends the stored values replace the polynomial's, so rounding in the coefficients
    // cannot shift the state away from the constraint point. The jerk has no stored value and
    // stays the polynomial's.
    if (tau <= 0.0) {
        state.arcLength = piece.startArcLength;
        state.speed = piece.startSpeed;
        state.acceleration = piece.startAcceleration;
    } else if (tau >= t) {
        state.arcLength = piece.endArcLength;
        state.speed = piece.endSpeed;
        state.acceleration = piece.endAcceleration;
    }
    return state;
}

std::optional<NativePlannerSample> evaluateKinematics(const geo::NativePath &path, const NativeScalarState &state,
                                                      double time)
{
    const std::optional<geo::NativePathSample> p = path.sampleAt(state.arcLength, geo::NativeWrapMode::Clamp);
    if (!p || !p->arcLengthDerivativesValid || !geo::isFinite(p->position))
        return std::nullopt;
    const double v = state.speed;
    const double a = state.acceleration;
    const double j = state.jerk;
    // Chain rule on position as a function of arc length. At speed 2 on a circle of radius 4 the
    // curvature is 0.25, so the curve adds 0.25 * 2² = 1 of acceleration across the tangent even
    // when a is 0.
    const geo::NativeVec2 velocity = p->tangent * v;
    const geo::NativeVec2 acceleration = p->tangent * a + p->curvatureVector * (v * v);
    const geo::NativeVec2 jerk = p->tangent * j + p->curvatureVector * (3.0 * v * a)
        + p->curvatureRateVector * (v * v * v);
    if (!geo::isFinite(velocity) || !geo::isFinite(acceleration) || !geo::isFinite(jerk))
        return std::nullopt;
    NativePlannerSample sample;
    sample.time = time;
    sample.arcLength = state.arcLength;
    sample.speed = v;
    sample.acceleration = a;
    sample.jerk = j;
    sample.x = p->position.x;
    sample.y = p->position.y;
    sample.velocityX = velocity.x;
    sample.velocityY = velocity.y;
    sample.accelerationX = acceleration.x;
    sample.accelerationY = acceleration.y;
    sample.jerkX = jerk.x;
    sample.jerkY = jerk.y;
    sample.segmentIndex = p->segmentIndex;
    return sample;
}

bool checkPiece(const geo::NativePath &path, const NativePathPlannerConfig &config, const NativeTimePiece &piece)
{
    const double bound = scalarAccelerationBound(config);
    const double jerk = scalarJerkBound(config);
    const double abs = config.absoluteTolerance;
    const double t = piece.duration;
    // The states at thirteen evenly spaced times are kept for the axis pass, which runs last
    // because it has to sample the path.
    NativeScalarState states[13];
    for (int i = 0; i <= 12; ++i) {
        const NativeScalarState s = evaluatePiece(piece, i * t / 12.0);
        if (!std::isfinite(s.arcLength) || !std::isfinite(s.speed) || !std::isfinite(s.acceleration)
            || !std::isfinite(s.jerk))
            return false;
        // Refuses pieces that run backwards or leave their interval by more than the absolute
        // tolerance, as a quintic can when its duration fits the end states badly.
        if (s.arcLength < piece.startArcLength - abs || s.arcLength > piece.endArcLength + abs || s.speed < -abs)
            return false;
        if (exceedsLimit(s.acceleration, bound, config) || exceedsLimit(s.jerk, jerk, config))
            return false;
        states[i] = s;
    }

    if (t > 0.0) {
        const std::array<double, 6> &c = piece.coefficients;
        std::vector<double> roots;
        roots.reserve(3);
        // Speed can turn only where the acceleration is zero, so testing these roots bounds it
        // between the samples; without a root inside, it stays between the end speeds. From rest
        // to rest over 10 in time 2, the root strictly inside is u = 0.5, with speed 1.875 * 10 /
        // 2 = 9.375, which a feed of 9 would refuse.
        timeLawAccelerationRoots(2.0 * c[2], 6.0 * c[3], 12.0 * c[4], 20.0 * c[5], roots);
        const double top = config.feed + std::abs(config.feed) * config.relativeTolerance + abs;
        for (const double u : roots) {
            if (!std::isfinite(u) || !(u > 0.0 && u < 1.0))
                continue;
            const double speed = (c[1] + u * (2.0 * c[2] + u * (3.0 * c[3] + u * (4.0 * c[4] + u * 5.0 * c[5])))) / t;
            // Written as a negated range so that a NaN speed is refused too.
            if (!(speed >= -abs && speed <= top))
                return false;
        }
    }

    for (int i = 0; i <= 12; ++i) {
        const std::optional<NativePlannerSample> sample =
            evaluateKinematics(path, states[i], piece.startTime + i * t / 12.0);
        if (!sample)
            return false;
        const NativeAxisLimits &x = config.xLimits;
        const NativeAxisLimits &y = config.yLimits;
        if (exceedsLimit(sample->velocityX, x.velocity, config) || exceedsLimit(sample->velocityY, y.velocity, config)
            || exceedsLimit(sample->accelerationX, x.acceleration, config)
            || exceedsLimit(sample->accelerationY, y.acceleration, config)
            || exceedsLimit(sample->jerkX, x.jerk, config) || exceedsLimit(sample->jerkY, y.jerk, config))
            return false;
    }
    return true;
}

void quadraticRoots(double a, double b, double c, std::vector<double> &roots)
{
    // The tolerance grows with the coefficients, and the discriminant, being of second degree in
    // them, is compared with g². A slightly negative discriminant is taken as rounding of a double
    // root.
    const double g = std::max({1.0, std::abs(a), std::abs(b), std::abs(c)});
    const double h = 1e-12 * g;
    const auto append = [&roots](double root) {
        if (std::isfinite(root) && root > 1e-12)
            roots.push_back(root);
    };
    if (std::abs(a) <= h) {
        if (std::abs(b) > h)
            append(-c / b);
        return;
    }
    double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) {
        if (disc > -1e-12 * g * g)
            disc = 0.0;
        else
            return;
    }
    const double q = -(b + timeLawSign(b) * std::sqrt(disc)) / 2.0;
    append(q / a);
    // With q near zero the quotient c / q is unreliable, so the vertex -b / (2a) stands in for the
    // second root.
    append(std::abs(q) <= h ? -b / (2.0 * a) : c / q);
}

NativeStageResult buildQuinticTimeLaw(const geo::NativePath &path, const NativePathPlannerConfig &config,
                                     const std::vector<NativeConstraintPoint> &points,
                                     std::vector<NativeTimePiece> &pieces, std::vector<NativePlanFailure> &findings)
{
    pieces.clear();
    findings.clear();
    const double bound = scalarAccelerationBound(config);
    const double jerk = scalarJerkBound(config);
    const double rel = config.relativeTolerance;
    const double abs = config.absoluteTolerance;
    const double dt = config.samplingPeriod;
    const double velocityLimit = std::min(config.xLimits.velocity, config.yLimits.velocity);
    const std::uint32_t budget = config.timeLawEvaluationBudget;
    double time = 0.0;

    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (isCancelRequested(config))
            return cancelledFailure();
        const NativeConstraintPoint &p = points[i];
        const NativeConstraintPoint &q = points[i + 1];
        const double s0 = p.arcLength;
        const double s1 = q.arcLength;
        const double v0 = p.speed;
        const double a0 = p.acceleration;
        const double v1 = q.speed;
        const double a1 = q.acceleration;
        const double d = s1 - s0;

        // Such an interval gets no piece and no time, so it is skipped only if speed and
        // acceleration also agree within tolerance; otherwise the motion would jump. With both
        // speeds zero the threshold is 0.
        const bool tooShort = d <= std::min(1e-6, 0.05 * dt * std::max(std::abs(v0), std::abs(v1)));
        if (tooShort && std::abs(v1 - v0) <= velocityLimit * rel + abs && std::abs(a1 - a0) <= bound * rel + abs)
            continue;

        // The duration at the mean of the end speeds. With both ends at rest it comes from the
        // rest-to-rest quintic instead, whose peak jerk is 60d / t³ and whose peak acceleration is
        // just under 6d / t².
        const double base = v0 + v1 > 1e-12 ? 2.0 * d / (v0 + v1)
                                            : std::max(std::cbrt(60.0 * d / jerk), std::sqrt(6.0 * d / bound));
        // The floor applies to t0 alone; the roots and the factors below 1 may give shorter
        // durations.
        const double minT = 0.05 * dt;
        const double t0 = std::max(minT, base);

        DurationSearch search(path, config, time, s0, s1, v0, a0, v1, a1);
        DurationSearch::Outcome outcome = search.tryDuration(t0, true, true);
        // Does nothing once a duration is found or the search is cancelled, so the loops below can
        // simply run out.
        const auto attempt = [&](double duration, bool early) {
            if (outcome == DurationSearch::Failed)
                outcome = search.tryDuration(duration, false, early);
        };

        // The duration over which an acceleration changing linearly from a0 to a1 gives the
        // required speed change. From speed 0 to 4 with accelerations 0 and 4 it is 2 * 4 / 4 = 2.
        if (std::abs(a0 + a1) > 1e-12 * std::max({std::abs(a0), std::abs(a1), 1.0}))
            attempt(2.0 * (v1 - v0) / (a0 + a1), true);
        std::vector<double> roots;
        // Durations at which the fourth-degree, then the fifth-degree coefficient vanishes, giving
        // a simpler curve. At constant speed 10 over d = 5 they are 75 / 150 and 30 / 60, both 0.5
        // and equal to t0, so they are dropped as repeats.
        quadraticRoots(1.5 * a0 - a1, 8.0 * v0 + 7.0 * v1, -15.0 * d, roots);
        quadraticRoots(0.5 * (a1 - a0), -3.0 * (v0 + v1), 6.0 * d, roots);
        for (const double root : roots)
            attempt(root, true);

        if (budget > 0) {
            static constexpr double kFactors[20] = {1.00001, 1.02, 1.25, 0.8,  2.5,     1.00002, 1.01,
                                                    1.5,     0.6,  6.0,  1.00004, 1.005,  1.75,    0.4,
                                                    12.0,    1.00008, 1.0025, 1.1,   2.0,     4.0};
            for (const double factor : kFactors)
                attempt(t0 * factor, false);
            if (outcome == DurationSearch::Failed && search.evaluations() < budget) {
                // Splits what is left into about a half, a quarter and two eighths: r = 100 gives
                // 50, 25, 12 and 13. A share of 0 skips its loop, so nothing divides by zero.
                const std::uint32_t r = budget - search.evaluations();
                const std::uint32_t q1 = (r + 1) / 2;
                const std::uint32_t r2 = r - q1;
                const std::uint32_t q2 = (r2 + 1) / 2;
                const std::uint32_t r3 = r2 - q2;
                const std::uint32_t q3 = r3 / 2;
                const std::uint32_t q4 = r3 - q3;
                // Spreads the shares over factors of t0: a fine grid just above 1 up to 1.01999,
                // then midpoints in 1.02 to 1.75 and in 0.4 to 1, and last a geometric spread from
                // 1.75 to 12.
                for (std::uint32_t l = 0; l < q1; ++l)
                    attempt(t0 * (1.0 + (std::floor((l + 0.5) * 1999.0 / q1) + 1.0) * 1e-5), false);
                for (std::uint32_t l = 0; l < q2; ++l)
                    attempt(t0 * (1.02 + 0.73 * (l + 0.5) / q2), false);
                for (std::uint32_t l = 0; l < q3; ++l)
                    attempt(t0 * (0.4 + 0.6 * (l + 0.5) / q3), false);
                for (std::uint32_t l = 0; l < q4; ++l)
                    attempt(t0 * 1.75 * std::pow(6.857142857142857, (l + 0.5) / q4), false);
            }
        } else {
            // Without a budget the same ranges are walked in full, so a failing interval can cost
            // more than 2700 evaluations. The last loop skips 1 to 1.75, which the first two have
            // covered.
            for (int j = 1; j <= 2000; ++j)
                attempt(t0 * (1.0 + j * 1e-5), false);
            for (int k = 21; k <= 750; ++k)
                attempt(t0 * (1.0 + k * 0.001), false);
            for (int k = 0; k <= 120; ++k) {
                const double factor = 0.4 * std::pow(1.03, k);
                if (factor < 1.0 || (factor > 1.75 && factor <= 12.0))
                    attempt(t0 * factor, false);
            }
        }

        if (outcome == DurationSearch::Cancelled)
            return cancelledFailure();
        if (outcome == DurationSearch::Found) {
            pieces.push_back(search.found());
            time += search.found().duration;
        } else {
            // A failed interval is recorded and the loop goes on, so one run can report several.
            // Time does not advance over it, and pieces keeps the intervals that succeeded
            // although the result is a failure.
            NativePlanFailure finding;
            finding.category = NativePlanCategory::ProfileFailure;
            finding.code = 18;
            // The value printed as baseT is t0, after the floor minT has been applied.
            finding.message = timeLawFindingMessage(v0, a0, v1, a1, d, t0, minT);
            finding.arcLength = (s0 + s1) / 2.0;
            finding.intervalStart = s0;
            finding.intervalEnd = s1;
            findings.push_back(finding);
        }
        if (isCancelRequested(config))
            return cancelledFailure();
    }
    if (!findings.empty())
        return findings.front();
    return std::nullopt;
}

} // namespace FiberInkvane::NativePlanning
