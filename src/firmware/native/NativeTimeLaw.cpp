/*
 * Turns the speed profile at the constraint points into timed quintic pieces and converts a
 * piece's state into an axis sample. buildTimeLaw walks neighbouring points and passes one
 * TimePieceSearch per interval to tryTimePiece with one duration after another: a base duration,
 * then analytic candidates, then a scan over multiples of the base. tryTimePiece builds the
 * quintic and keeps it if isTimePieceAdmissible accepts it, so the first duration that fits wins
 * and the order of candidates shapes the result. An admitted piece's duration sets the next start
 * time; an interval without a fit is recorded and the walk goes on.
 */
#include "firmware/native/NativeTimeLaw.h"

#include "firmware/native/NativeMessageText.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMirror::NativePlanning {

namespace {

constexpr double kTimeLawPi = 3.14159265358979323846;

bool timeLawFinite(const TimeLawState &state)
{
    return std::isfinite(state.s) && std::isfinite(state.speed) && std::isfinite(state.acceleration)
        && std::isfinite(state.jerk);
}

// Real roots in (0, 1) of d3 x^3 + d2 x^2 + d1 x + d0, closed form.
int timeLawUnitRoots(double d3, double d2, double d1, double d0, double roots[3])
{
    // Coefficients up to this scaled threshold count as zero, which drops the cubic to a quadratic
    // and then to a line; dividing by a near-zero d3 would blow up b, c and d.
    const double g = 1e-12 * std::max({1.0, std::fabs(d0), std::fabs(d1), std::fabs(d2), std::fabs(d3)});
    double found[3];
    int count = 0;
    if (std::fabs(d3) <= g) {
        if (std::fabs(d2) <= g) {
            if (std::fabs(d1) > g)
                found[count++] = -d0 / d1;
        } else {
            const double discriminant = d1 * d1 - 4.0 * d2 * d0;
            if (discriminant >= 0.0) {
                const double root = std::sqrt(discriminant);
                found[count++] = (-d1 + root) / (2.0 * d2);
                found[count++] = (-d1 - root) / (2.0 * d2);
            }
        }
    } else {
        const double b = d2 / d3;
        const double c = d1 / d3;
        const double d = d0 / d3;
        // Substituting x = y - b/3 removes the square term and leaves y^3 + p y + q = 0; shift
        // turns y back into x. A positive delta means one real root, otherwise all roots are real.
        const double p = c - b * b / 3.0;
        const double q = 2.0 * b * b * b / 27.0 - b * c / 3.0 + d;
        const double shift = -b / 3.0;
        const double delta = q * q / 4.0 + p * p * p / 27.0;
        if (delta > 0.0) {
            const double root = std::sqrt(delta);
            found[count++] = std::cbrt(-q / 2.0 + root) + std::cbrt(-q / 2.0 - root) + shift;
        } else if (p < 0.0) {
            const double radius = 2.0 * std::sqrt(-p / 3.0);
            // Where two roots nearly meet, rounding can push the argument slightly past 1 in
            // magnitude; the clamp keeps acos from returning NaN.
            const double phi = std::acos(std::clamp((3.0 * q / (2.0 * p)) * std::sqrt(-3.0 / p), -1.0, 1.0));
            for (int k = 0; k < 3; ++k)
                found[count++] = radius * std::cos(phi / 3.0 - k * 2.0 * kTimeLawPi / 3.0) + shift;
        } else {
            // With p not negative and delta not positive, p and q are both zero: a triple root at
            // y = 0.
            found[count++] = shift;
        }
    }
    int inside = 0;
    for (int i = 0; i < count; ++i) {
        if (found[i] > 0.0 && found[i] < 1.0)
            roots[inside++] = found[i];
    }
    return inside;
}

bool timeLawSameCandidate(double remembered, double candidate)
{
    // Relative above 1 and absolute below: at 2.0 the bound is 2e-12, at 0.001 it stays 1e-12.
    const double bound = std::fabs(remembered) > 1.0 ? 1e-12 * std::fabs(remembered) : 1e-12;
    return std::fabs(remembered - candidate) <= bound;
}

PlanIssue timeLawInfeasibleIssue(double s0, double s1, double v0, double a0, double v1, double a1, double baseT,
                                 double minT)
{
    PlanIssue issue;
    issue.code = 18;
    std::string &m = issue.message;
    m = "No monotonic bounded-jerk quintic time piece is feasible (v0=";
    appendFixedText(m, v0);
    m += ", a0=";
    appendFixedText(m, a0);
    m += ", v1=";
    appendFixedText(m, v1);
    m += ", a1=";
    appendFixedText(m, a1);
    m += ", ds=";
    appendFixedText(m, s1 - s0);
    m += ", baseT=";
    appendFixedText(m, baseT);
    m += ", minT=";
    appendFixedText(m, minT);
    m += ")";
    issue.arcLength = 0.5 * (s0 + s1);
    issue.segmentStart = s0;
    issue.segmentEnd = s1;
    return issue;
}

// The candidate durations after the special ones, in the fixed order or
// spread over the evaluation budget.
void timeLawSearchSeries(double Tb, std::uint32_t budget, TimePieceSearch &search)
{
    if (budget == 0) {
        // Without a budget the scan starts just above Tb, up to 1.02 in steps of 1e-5, then up to
        // 1.75 in steps of 0.001, so a duration slightly longer than Tb is found before a much
        // longer or shorter one.
        for (int i = 1; i <= 2000; ++i) {
            if (tryTimePiece((1.0 + i * 1e-5) * Tb, search))
                return;
        }
        for (int i = 21; i <= 750; ++i) {
            if (tryTimePiece((1.0 + i * 0.001) * Tb, search))
                return;
        }
        // Steps of 3 percent cover the rest, from 0.4 to 12. Factors from 1 to 1.75 are left to
        // the loops above; i = 115 gives about 11.98 and is the last one tried.
        for (int i = 0; i <= 120; ++i) {
            const double m = 0.4 * std::pow(1.03, i);
            if ((m < 1.0 || (m > 1.75 && m <= 12.0)) && tryTimePiece(m * Tb, search))
                return;
        }
        return;
    }
    // With a budget, these scattered factors come first so that even a small one probes near,
    // above and below Tb.
    static const double multipliers[20] = {1.00001, 1.02,    1.25,   0.8, 2.5, 1.00002, 1.01, 1.5, 0.6, 6.0,
                                           1.00004, 1.005,   1.75,   0.4, 12.0, 1.00008, 1.0025, 1.1, 2.0, 4.0};
    for (const double m : multipliers) {
        if (search.evaluations >= budget)
            return;
        if (tryTimePiece(m * Tb, search))
            return;
    }
    if (search.evaluations >= budget)
        return;
    // Half of what is left goes to the fine band, and the rest is split over the three wider ones.
    // For r = 10 the counts are n1 = 5, n2 = 3, n3 = 1 and n4 = 1, which add up to r again.
    const std::uint32_t r = budget - search.evaluations;
    const std::uint32_t n1 = (r + 1) / 2;
    for (std::uint32_t j = 0; j < n1; ++j) {
        // The midpoint of each of n1 equal slices picks a step from 1 to 1999: with n1 = 5 the
        // first is floor(0.1 * 1999) + 1 = 200, a factor of 1.002.
        const double step = std::floor((j + 0.5) / n1 * 1999.0) + 1.0;
        if (tryTimePiece((1.0 + step * 1e-5) * Tb, search))
            return;
    }
    const std::uint32_t rest = r - n1;
    const std::uint32_t n2 = (rest + 1) / 2;
    const std::uint32_t n3 = (rest - n2) / 2;
    const std::uint32_t n4 = rest - n2 - n3;
    for (std::uint32_t j = 0; j < n2; ++j) {
        if (tryTimePiece((1.02 + 0.73 * (j + 0.5) / n2) * Tb, search))
            return;
    }
    for (std::uint32_t j = 0; j < n3; ++j) {
        if (tryTimePiece((0.4 + 0.6 * (j + 0.5) / n3) * Tb, search))
            return;
    }
    for (std::uint32_t j = 0; j < n4; ++j) {
        // 1.75 times 6.857142857142857 is 12, so the factors run geometrically between 1.75 and
        // 12; n4 = 1 gives their geometric mean, about 4.58.
        if (tryTimePiece(1.75 * std::pow(6.857142857142857, (j + 0.5) / n4) * Tb, search))
            return;
    }
}

} // namespace

TimePiece makeTimePiece(double startTime, double duration, double s0, double s1, double v0, double a0, double v1,
                        double a1)
{
    const double T = duration;
    const double ds = s1 - s0;
    TimePiece p;
    p.startTime = startTime;
    p.duration = T;
    p.startArcLength = s0;
    p.endArcLength = s1;
    p.startSpeed = v0;
    p.startAcceleration = a0;
    p.endSpeed = v1;
    p.endAcceleration = a1;
    p.c[0] = s0;
    p.c[1] = v0 * T;
    p.c[2] = a0 * T * T / 2.0;
    // These three solve the conditions on position, speed and acceleration at tau = 1. Speeds
    // carry a factor T and accelerations T^2 because the polynomial runs in tau. With zero end
    // speeds and accelerations they are 10 ds, -15 ds and 6 ds, which sum to ds.
    p.c[3] = 10.0 * ds - (6.0 * v0 + 4.0 * v1) * T - (1.5 * a0 - 0.5 * a1) * T * T;
    p.c[4] = -15.0 * ds + (8.0 * v0 + 7.0 * v1) * T + (1.5 * a0 - a1) * T * T;
    p.c[5] = 6.0 * ds - 3.0 * (v0 + v1) * T - 0.5 * (a0 - a1) * T * T;
    return p;
}

TimeLawState evaluateTimePiece(const TimePiece &piece, double t)
{
    const double T = piece.duration;
    // The test is written so that a NaN t lands on the start. The duration must be above zero, as
    // tau divides by it; tryTimePiece refuses 1e-12 and less.
    const double local = t > 0.0 ? std::min(t, T) : 0.0;
    const double tau = local / T;
    const std::array<double, 6> &c = piece.c;
    TimeLawState state;
    state.s = c[0] + tau * (c[1] + tau * (c[2] + tau * (c[3] + tau * (c[4] + tau * c[5]))));
    state.speed = (c[1] + tau * (2.0 * c[2] + tau * (3.0 * c[3] + tau * (4.0 * c[4] + tau * 5.0 * c[5])))) / T;
    state.acceleration = (2.0 * c[2] + tau * (6.0 * c[3] + tau * (12.0 * c[4] + tau * 20.0 * c[5]))) / (T * T);
    state.jerk = (6.0 * c[3] + tau * (24.0 * c[4] + tau * 60.0 * c[5])) / (T * T * T);
    // Rounding in the polynomial could miss the end values and leave a small step at the joint, so
    // the stored ends replace them. Jerk is not replaced and may jump from piece to piece.
    if (!(t > 0.0)) {
        state.s = piece.startArcLength;
        state.speed = piece.startSpeed;
        state.acceleration = piece.startAcceleration;
    } else if (t >= T) {
        state.s = piece.endArcLength;
        state.speed = piece.endSpeed;
        state.acceleration = piece.endAcceleration;
    }
    return state;
}

std::optional<NativePlannerSample> makeSample(const NativeGeometry::NativePath &path, const TimeLawState &state,
                                              double time)
{
    const std::optional<NativeGeometry::NativePathPoint> point =
        NativeGeometry::evaluateAtArcLength(path, state.s, NativeGeometry::ClampArcLength);
    if (!point || !point->frameValid || !std::isfinite(point->position.x) || !std::isfinite(point->position.y))
        return std::nullopt;
    const NativeGeometry::NativeVector2D t = point->tangent;
    const NativeGeometry::NativeVector2D k = point->curvatureVector;
    const NativeGeometry::NativeVector2D dk = point->curvatureVectorRate;
    const double v = state.speed;
    const double a = state.acceleration;
    const double j = state.jerk;
    NativePlannerSample sample;
    sample.time = time;
    sample.arcLength = state.s;
    sample.speed = v;
    sample.acceleration = a;
    sample.jerk = j;
    sample.x = point->position.x;
    sample.y = point->position.y;
    sample.velocityX = t.x * v;
    sample.velocityY = t.y * v;
    // The tangent's derivative by arc length is the curvature vector, so constant speed still
    // gives an acceleration of k v^2: on a circle of radius 10 at speed 5 that is 0.1 * 25 = 2.5.
    // Differentiating once more yields the jerk terms below.
    sample.accelerationX = t.x * a + k.x * v * v;
    sample.accelerationY = t.y * a + k.y * v * v;
    sample.jerkX = t.x * j + 3.0 * k.x * v * a + dk.x * v * v * v;
    sample.jerkY = t.y * j + 3.0 * k.y * v * a + dk.y * v * v * v;
    sample.primitiveIndex = point->segmentIndex;
    // Finite inputs can still overflow in the squared and cubed terms, so the results are checked
    // too.
    if (!std::isfinite(sample.velocityX) || !std::isfinite(sample.velocityY) || !std::isfinite(sample.accelerationX)
        || !std::isfinite(sample.accelerationY) || !std::isfinite(sample.jerkX) || !std::isfinite(sample.jerkY))
        return std::nullopt;
    return sample;
}

void positiveQuadraticRoots(double a, double b, double c, std::vector<double> &roots)
{
    const double g = std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(c)});
    const double e = 1e-12 * g;
    const auto append = [&](double root) {
        if (std::isfinite(root) && root > 1e-12)
            roots.push_back(root);
    };
    if (std::fabs(a) <= e) {
        if (std::fabs(b) > e)
            append(-c / b);
        return;
    }
    double discriminant = b * b - 4.0 * a * c;
    // A discriminant barely below zero is taken as rounding of a double root. The bound scales
    // with g squared because the discriminant is made of products of two coefficients.
    if (discriminant < 0.0) {
        if (discriminant > -1e-12 * g * g)
            discriminant = 0.0;
        else
            return;
    }
    // Giving the square root the sign of b avoids subtracting nearly equal numbers. For a = 1, b =
    // -3, c = 2 this gives q = 2, so the roots come out as 2 and then c / q = 1.
    const double q = -(b + (b < 0.0 ? -1.0 : 1.0) * std::sqrt(discriminant)) / 2.0;
    append(q / a);
    // A q near zero means b and the discriminant are near zero too; c / q would be unusable, so
    // the vertex stands in.
    append(std::fabs(q) <= e ? -b / (2.0 * a) : c / q);
}

bool isTimePieceAdmissible(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                           const TimePiece &piece)
{
    const double A = scalarAcceleration(config);
    const double J = scalarJerk(config);
    const double T = piece.duration;
    const double slack = config.absoluteTolerance;
    TimeLawState states[13];
    // Thirteen stations, both ends included, test the scalar values first. They need no path
    // lookup, so a duration that fails here never reaches the axis loop, which reuses the stored
    // states.
    for (int i = 0; i <= 12; ++i) {
        const TimeLawState state = evaluateTimePiece(piece, i * T / 12.0);
        if (!timeLawFinite(state) || state.s < piece.startArcLength - slack || state.s > piece.endArcLength + slack
            || state.speed < -slack || !withinTolerance(state.acceleration, A, config)
            || !withinTolerance(state.jerk, J, config))
            return false;
        states[i] = state;
    }
    if (T > 0.0) {
        const std::array<double, 6> &c = piece.c;
        double roots[3];
        // Speed can peak between stations, so its extrema are located as roots of s'' in tau.
        // Acceleration and jerk are judged at the stations only.
        const int count = timeLawUnitRoots(20.0 * c[5], 12.0 * c[4], 6.0 * c[3], 2.0 * c[2], roots);
        // scaledSpeed is the speed times T, hence both bounds carry T as well. The negated
        // comparison also refuses NaN.
        const double highest = (config.feed * (1.0 + config.relativeTolerance) + slack) * T;
        for (int i = 0; i < count; ++i) {
            const double tau = roots[i];
            const double scaledSpeed = c[1] + tau * (2.0 * c[2] + tau * (3.0 * c[3] + tau * (4.0 * c[4] + tau * 5.0 * c[5])));
            if (!(scaledSpeed >= -slack * T && scaledSpeed <= highest))
                return false;
        }
    }
    for (int i = 0; i <= 12; ++i) {
        const std::optional<NativePlannerSample> sample = makeSample(path, states[i], piece.startTime + i * T / 12.0);
        if (!sample || !withinTolerance(sample->velocityX, config.maxVelocityX, config)
            || !withinTolerance(sample->velocityY, config.maxVelocityY, config)
            || !withinTolerance(sample->accelerationX, config.maxAccelerationX, config)
            || !withinTolerance(sample->accelerationY, config.maxAccelerationY, config)
            || !withinTolerance(sample->jerkX, config.maxJerkX, config)
            || !withinTolerance(sample->jerkY, config.maxJerkY, config))
            return false;
    }
    return true;
}

bool tryTimePiece(double T, TimePieceSearch &search, bool special)
{
    if (!std::isfinite(T) || T <= 1e-12)
        return false;
    // A repeat returns before the counter below, so it costs no budget. The six slots suffice for
    // the base duration, the acceleration candidate and up to two roots from each of two
    // quadratics.
    for (std::uint32_t i = 0; i < search.rememberedCount; ++i) {
        if (timeLawSameCandidate(search.remembered[i], T))
            return false;
    }
    const NativePathPlannerConfig &config = *search.config;
    // A budget of 0 means no limit on evaluations.
    const std::uint32_t budget = config.maxPieceEvaluations;
    if (budget > 0 && search.evaluations >= budget)
        return false;
    ++search.evaluations;
    if (special && search.rememberedCount < search.remembered.size())
        search.remembered[search.rememberedCount++] = T;
    if (cancellationRequested(config))
        return false;
    const TimePiece piece = makeTimePiece(search.startTime, T, search.s0, search.s1, search.v0, search.a0, search.v1,
                                          search.a1);
    if (!isTimePieceAdmissible(*search.path, config, piece))
        return false;
    search.piece = piece;
    search.admitted = true;
    return true;
}

std::optional<PlanningError> buildTimeLaw(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                          const std::vector<ConstraintPoint> &points, std::vector<TimePiece> &pieces,
                                          std::vector<PlanIssue> &issues)
{
    pieces.clear();
    issues.clear();
    if (points.size() > 1)
        pieces.reserve(points.size() - 1);
    const double A = scalarAcceleration(config);
    const double J = scalarJerk(config);
    const double h = config.samplingPeriod;
    const double minT = 0.05 * h;
    const double speedSlack = std::min(config.maxVelocityX, config.maxVelocityY) * config.relativeTolerance
        + config.absoluteTolerance;
    const double accelerationSlack = A * config.relativeTolerance + config.absoluteTolerance;
    double time = 0.0;
    std::vector<double> roots;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        if (cancellationRequested(config))
            return planningCancelled();
        const ConstraintPoint &p = points[k];
        const ConstraintPoint &q = points[k + 1];
        const double s0 = p.arcLength;
        const double s1 = q.arcLength;
        const double v0 = p.profileSpeed;
        const double v1 = q.profileSpeed;
        const double a0 = p.profileAcceleration;
        const double a1 = q.profileAcceleration;
        const double ds = s1 - s0;
        // The length bound is the smaller of 1e-6 and the distance covered in 0.05 h at the faster
        // end. With both ends at rest it is 0, so a positive ds still gets its piece. Skipping
        // leaves time unchanged.
        if (ds <= std::min(1e-6, 0.05 * h * std::max(std::fabs(v0), std::fabs(v1)))
            && std::fabs(v1 - v0) <= speedSlack && std::fabs(a1 - a0) <= accelerationSlack)
            continue;

        // The first form is the time at the mean speed. From rest, the quintic with zero end
        // accelerations starts with jerk 60 ds / T^3 and peaks near 5.77 ds / T^2 in acceleration;
        // solving for T, with 6 as a slightly roomier factor, gives the second form. For ds = 1, J
        // = 60 and A = 6 both terms are 1.
        const double T0 = v0 + v1 > 1e-12 ? 2.0 * ds / (v0 + v1)
                                          : std::max(std::cbrt(60.0 * ds / J), std::sqrt(6.0 * ds / A));
        // The floor applies to the base only; the scan may still try 0.4 times it.
        const double Tb = std::max(T0, minT);
        TimePieceSearch search;
        search.path = &path;
        search.config = &config;
        search.startTime = time;
        search.s0 = s0;
        search.s1 = s1;
        search.v0 = v0;
        search.a0 = a0;
        search.v1 = v1;
        search.a1 = a1;
        bool done = tryTimePiece(Tb, search, true);
        // This is the time in which the mean of both accelerations makes the speed change: from 10
        // to 20 with accelerations 0 and 100 it is 0.2. The guard avoids dividing by a sum near
        // zero, and tryTimePiece refuses a negative result.
        if (!done && std::fabs(a0 + a1) > std::max({1.0, std::fabs(a0), std::fabs(a1)}) * 1e-12)
            done = tryTimePiece(2.0 * (v1 - v0) / (a0 + a1), search, true);
        if (!done) {
            roots.clear();
            // The first quadratic is c[4] = 0 and the second c[5] = 0, both written in T, so their
            // roots are durations at which the quintic loses one of its two highest terms.
            positiveQuadraticRoots(1.5 * a0 - a1, 8.0 * v0 + 7.0 * v1, -15.0 * ds, roots);
            positiveQuadraticRoots(0.5 * (a1 - a0), -3.0 * (v0 + v1), 6.0 * ds, roots);
            for (const double root : roots) {
                if ((done = tryTimePiece(root, search, true)))
                    break;
            }
        }
        if (!done)
            timeLawSearchSeries(Tb, config.maxPieceEvaluations, search);

        // tryTimePiece answers false on cancellation as well, so this must come before the failure
        // branch, or a cancelled search would be reported as an infeasible interval.
        if (cancellationRequested(config))
            return planningCancelled();
        if (search.admitted) {
            pieces.push_back(search.piece);
            time += search.piece.duration;
        } else {
            issues.push_back(timeLawInfeasibleIssue(s0, s1, v0, a0, v1, a1, Tb, minT));
        }
    }
    if (issues.empty())
        return std::nullopt;
    // On this path pieces still holds the intervals that were solved, with no time set aside for
    // the failed ones, so it is not a usable plan.
    const PlanIssue &first = issues.front();
    PlanningError error = planningError(5, std::uint32_t(first.code), first.message.c_str(), first.arcLength);
    error.attempt = std::uint32_t(first.attempt);
    error.time = first.time;
    error.segmentStart = first.segmentStart;
    error.segmentEnd = first.segmentEnd;
    error.value = first.value;
    error.limit = first.limit;
    return error;
}

} // namespace FirmwareMirror::NativePlanning
