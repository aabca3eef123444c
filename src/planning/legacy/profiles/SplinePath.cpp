/*
 * Joins neighbouring path points by Bezier spans and turns them into positions with velocities,
 * slowed where the curve is tight. velocityPoints() samples at equal arc lengths, then smooths and
 * prunes the list. timedVelocityPoints() walks the same spans in 1 ms steps and carries a
 * TimedWalk from span to span, so the vertices do not interrupt the motion. Both routes take their
 * speeds from curvatureSpeedCap() and begin and end their raw list with the first path point at
 * zero velocity.
 */
#include "planning/legacy/profiles/SplinePath.h"

#include "planning/legacy/profiles/LegacyFirFilter.h"
#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr double kSplineArcStep = 0.01;
// The number of chords times kArcTableStep must remain 1 (32 * 0.03125), or the arc table no
// longer covers the whole span.
constexpr int kArcTableChords = 32;
constexpr double kArcTableStep = 0.03125;
// The full window is 2 * 12 + 1 = 25 entries, which is the divisor below; change both together.
constexpr int kSmoothingReach = 12;
constexpr double kSmoothingDivisor = 25;
constexpr double kPruneVelocityTolerance = 0.1;
constexpr double kPruneHeadingTolerance = 0.01;
constexpr double kSplineTimeStep = 0.001;

// The parameter at arc length s by the span's arc table; NaN when no row holds s.
double spanParameterAtArcLength(const BezierSpan &span, double s)
{
    using trajectoryPlanner::isGreaterOrEqualWithin;
    using trajectoryPlanner::isLessOrEqualWithin;
    // Rows are (parameter, arc length) and both rise along the table. Between rows the parameter
    // is interpolated linearly: for rows (0.25, 2.0) and (0.28125, 2.4), s = 2.1 lies a quarter of
    // the way and gives about 0.2578.
    const std::vector<std::pair<double, double>> &table = span.arcTable;
    for (std::size_t q = 0; q + 1 < table.size(); ++q) {
        const double s0 = table[q].second;
        const double s1 = table[q + 1].second;
        if (isGreaterOrEqualWithin(s, s0) && isLessOrEqualWithin(s, s1)) {
            // A row without length would divide 0 by 0.
            if (s1 == s0)
                return table[q].first;
            return (s - s0) / (s1 - s0) * (table[q + 1].first - table[q].first) + table[q].first;
        }
    }
    return std::nan("");
}

} // namespace

// What must outlive a single span in the timed walk. Fresh filters at each vertex would start from
// zero samples again, as if the path had stopped there.
struct SplinePath::TimedWalk
{
    LegacyFirFilter xFirst;
    LegacyFirFilter xSecond;
    LegacyFirFilter yFirst;
    LegacyFirFilter ySecond;
    trajectoryPlanner::Point2D filteredVelocity;
    // Distance from the point where the previous span's walk stopped to its end.
    double leftover = 0.0;
};

PathLimits SplinePath::limits() const
{
    return PathLimits{vMax, aMax, jMax, maxDeviation, contourErrorTolerance};
}

trajectoryPlanner::Point2D SplinePath::tangentAt(unsigned i) const
{
    if (points.size() < 2 || i >= points.size())
        throw std::out_of_range("SplinePath: no tangent at vertex " + std::to_string(i) + " of "
                                + std::to_string(points.size()));
    const std::size_t last = points.size() - 1;
    if (i == 0)
        return points[1] - points[0];
    if (i == last)
        return points[last] - points[last - 1];
    // An inner vertex takes the direction between its two neighbours: for (0,0), (1,0), (1,1) the
    // middle one gets (1,1). The length is not normalised; bezierSpan() does that.
    return points[i + 1] - points[i - 1];
}

std::unique_ptr<BezierSpan> SplinePath::bezierSpan(unsigned n, const PathLimits &limits) const
{
    using trajectoryPlanner::headingOf;
    using trajectoryPlanner::isGreaterBeyond;
    using trajectoryPlanner::isZeroWithin;

    // Widened before adding 1, so the largest unsigned n cannot wrap to 0 and pass the check.
    if (std::size_t(n) + 1 >= points.size())
        throw std::out_of_range("SplinePath: no span from vertex " + std::to_string(n) + " of "
                                + std::to_string(points.size()));
    const trajectoryPlanner::Point2D T0 = tangentAt(n);
    const trajectoryPlanner::Point2D T1 = tangentAt(n + 1);
    auto span = std::make_unique<BezierSpan>();
    span->P0 = points[n];
    span->P3 = points[n + 1];
    const double L = trajectoryPlanner::distanceBetween(span->P0, span->P3);
    const double h = limits.maxDeviation;

    const double chord = headingOf(span->P0, span->P3);
    double a0 = headingOf(span->P0, span->P0 + T0);
    double a1 = headingOf(span->P0, span->P0 + T1);
    // A full turn is added so that the angle from the chord to the tangent does not come out
    // negative. The handle lengths use only the magnitudes of its sine and cosine.
    if (isGreaterBeyond(chord, a0))
        a0 += kTwoPi;
    const double theta0 = a0 - chord;
    if (isGreaterBeyond(chord, a1))
        a1 += kTwoPi;
    const double theta1 = kTwoPi - (a1 - chord);

    // Within h of the chord line, and no further along the chord than a third of it.
    const auto handle = [h, L](double theta) {
        // h / |sin| is the length at which the handle's tip lies h away from the chord, L / (3
        // |cos|) the one at which it reaches a third along it. With L = 3, h = 0.1 and 30 degrees
        // these are 0.2 and 1.15, so 0.2 wins. A Bezier curve stays inside the hull of its control
        // points, so the curve keeps within h as well.
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        if (isZeroWithin(c))
            return std::abs(h / s);
        // A tangent along the chord has no sideways limit, and h / s would blow up. At angle 0 and
        // L = 3 the handle is 1 long.
        if (isZeroWithin(s))
            return std::abs(L / (3 * c));
        return std::min(std::abs(h / s), std::abs(L / (3 * c)));
    };
    const auto unit = [](const trajectoryPlanner::Point2D &t) {
        // The tangent is zero when the neighbours of a vertex coincide, as on a path that doubles
        // back. It is passed on unscaled to avoid dividing by 0.
        return isZeroWithin(t.norm) ? t : trajectoryPlanner::divideVec(t, t.norm);
    };
    span->P1 = span->P0 + trajectoryPlanner::scaleVec(unit(T0), handle(theta0));
    // The next span uses this same tangent for its first handle, so the heading runs on through
    // the shared vertex.
    span->P2 = span->P3 - trajectoryPlanner::scaleVec(unit(T1), handle(theta1));
    return span;
}

double SplinePath::curvatureSpeedCap(double R, double T1, double T2) const
{
    // The sign of R only tells the side of the bend and must not affect the speed. The first two
    // candidates bound v² / R by aMax and v³ / R² by jMax: radius 4 gives 20 for aMax = 100 and
    // about 25.2 for jMax = 1000. The third solves v² (T1² + T2²) / (24 R) = tolerance, the fourth
    // lets the path turn at most a quarter circle within T1 + T2. Each candidate grows with the
    // radius, so gentle bends are left to vMax.
    const double radius = std::abs(R);
    const double candidates[] = {
        std::sqrt(aMax * radius),
        std::cbrt(jMax * R * R),
        std::sqrt(contourErrorTolerance * 24 * radius / (T1 * T1 + T2 * T2)),
        radius * kPi / ((T2 + T1) * 2),
        std::cbrt(R * R) / T1,
        std::cbrt(R * R) / T2,
    };
    double v = vMax;
    for (const double candidate : candidates) {
        if (trajectoryPlanner::isLessBeyond(candidate, v, 1e-8))
            v = candidate;
    }
    return v;
}

void SplinePath::appendArcLengthSamples(BezierSpan &span, double T1, double T2,
                                        std::vector<VelocityPoint> &entries) const
{
    // The table must be complete before the sampling below, which looks up parameters in it. Arc
    // length is approximated by the sum of 32 chords.
    span.arcTable.clear();
    span.arcTable.emplace_back(0.0, 0.0);
    double s = 0.0;
    for (int j = 1; j <= kArcTableChords; ++j) {
        const double u = j * kArcTableStep;
        s += trajectoryPlanner::distanceBetween(span.pointAt(u - kArcTableStep), span.pointAt(u));
        span.arcTable.emplace_back(u, s);
    }
    const double spanLength = s;

    std::vector<double> parameters;
    for (int m = 0;; ++m) {
        // Multiplied rather than accumulated, so rounding does not build up over a long span.
        const double arc = m * kSplineArcStep;
        if (!trajectoryPlanner::isLessBeyond(arc, spanLength))
            break;
        const double u = spanParameterAtArcLength(span, arc);
        if (!std::isnan(u))
            parameters.push_back(u);
    }

    // Each pair yields one entry at its far end, so a span of length 0.035 with arcs 0, 0.01, 0.02
    // and 0.03 adds three. Fewer than two parameters add none.
    for (std::size_t k = 0; k + 1 < parameters.size(); ++k) {
        const double ua = parameters[k];
        const double ub = parameters[k + 1];
        const double v = curvatureSpeedCap(span.radiusAt(ua), T1, T2);
        const trajectoryPlanner::Point2D from = span.pointAt(ua);
        const trajectoryPlanner::Point2D to = span.pointAt(ub);
        const trajectoryPlanner::Point2D chord = to - from;
        // Dividing by the travel time gives a vector of length v along the chord: (0.006, 0.008)
        // at v = 50 takes 0.0002 and becomes (30, 40).
        entries.push_back({to, trajectoryPlanner::divideVec(chord, chord.norm / v)});
    }
}

std::vector<VelocityPoint> SplinePath::arcLengthSamples() const
{
    const trajectoryPlanner::Point2D first = points.at(0);
    const double T1 = vMax / aMax;
    // Reduces to aMax / jMax. vMax = 100, aMax = 1000, jMax = 20000 give T1 = 0.1 and T2 = 0.05.
    const double T2 = vMax / (T1 * jMax);
    std::vector<VelocityPoint> entries;
    entries.push_back({first, trajectoryPlanner::Point2D()});
    const PathLimits pathLimits = limits();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const std::unique_ptr<BezierSpan> span = bezierSpan(unsigned(i), pathLimits);
        appendArcLengthSamples(*span, T1, T2, entries);
    }
    entries.push_back({first, trajectoryPlanner::Point2D()});
    return entries;
}

// Works in place: the up to 12 entries before i are already smoothed when they enter the sum,
// those after it are not. Summing from a copy would give other velocities.
void SplinePath::smoothVelocities(std::vector<VelocityPoint> &entries)
{
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        const int lo = std::max(i - kSmoothingReach, 0);
        const int hi = std::min(i + kSmoothingReach, count - 1);
        double x = 0.0;
        double y = 0.0;
        for (int k = lo; k <= hi; ++k) {
            x += entries[k].velocity.x;
            y += entries[k].velocity.y;
        }
        // The divisor stays 25 where the window is cut off at the ends, which lowers the speed
        // there. If entry 0 is zero and the next twelve are 50, entry 0 becomes 600 / 25 = 24.
        entries[i].velocity = trajectoryPlanner::Point2D(x / kSmoothingDivisor, y / kSmoothingDivisor);
    }
}

void SplinePath::pruneVelocityPoints(std::vector<VelocityPoint> &entries)
{
    using trajectoryPlanner::headingOf;
    using trajectoryPlanner::isEqualWithin;

    if (entries.size() <= 2)
        return;
    // One pass with a write cursor: an entry is compared with the last one
    // kept and with the entry after it, as removing in place would.
    std::size_t kept = 0;
    for (std::size_t next = 1; next + 1 < entries.size(); ++next) {
        const VelocityPoint &previous = entries[kept];
        const VelocityPoint &candidate = entries[next];
        const VelocityPoint &after = entries[next + 1];
        // The comparison is with the last entry kept, so a slow drift is not lost: of 10, 10.06
        // and 10.12 on a straight line, 10.06 is dropped but 10.12 differs from 10 by more than
        // 0.1 and stays.
        const bool sameVelocity = isEqualWithin(previous.velocity.x, candidate.velocity.x, kPruneVelocityTolerance)
            && isEqualWithin(previous.velocity.y, candidate.velocity.y, kPruneVelocityTolerance);
        const bool sameHeading = isEqualWithin(headingOf(previous.position, candidate.position),
                                               headingOf(candidate.position, after.position), kPruneHeadingTolerance);
        if (sameVelocity && sameHeading)
            continue;
        // The write cursor never passes next, so no unread entry is overwritten.
        entries[++kept] = candidate;
    }
    entries[++kept] = entries.back();
    entries.resize(kept + 1);
}

std::vector<VelocityPoint> SplinePath::velocityPoints() const
{
    const double T1 = vMax / aMax;
    const double T2 = vMax / (T1 * jMax);
    std::printf("T1:%8.4f\tT2:%8.4f\tvMax:%8.4f\taMax:%8.4f\tjMax:%8.4f\n", T1, T2, vMax, aMax, jMax);
    std::vector<VelocityPoint> entries = arcLengthSamples();
    // Smoothing must come before pruning: its window counts entries, which stand for equal
    // distances only while the list is still evenly spaced.
    smoothVelocities(entries);
    std::printf("velocityPoints: Size: %ld\n", long(entries.size()));
    pruneVelocityPoints(entries);
    std::printf("velocityPoints: Size: %ld\n", long(entries.size()));
    return entries;
}

void SplinePath::appendTimedSamples(BezierSpan &span, double T1, double T2, TimedWalk &walk,
                                    std::vector<VelocityPoint> &entries) const
{
    using trajectoryPlanner::Point2D;

    span.velocityRecords.push_back({0.0, walk.filteredVelocity});
    double u = 0.0;
    bool firstStep = true;
    Point2D stepStart;
    for (;;) {
        double v = curvatureSpeedCap(span.radiusAt(u), T1, T2);
        if (firstStep && !trajectoryPlanner::isZeroWithin(walk.leftover, 1e-8)) {
            // The first step is measured from where the previous span stopped.
            v -= walk.leftover / kSplineTimeStep;
        }
        firstStep = false;
        // Set ahead of both exits, because the leftover is measured from the last point reached.
        stepStart = span.pointAt(u);
        // A speed charged below zero, a step that does not advance and one
        // past the span's end all end the span: without that a degenerate
        // span would be walked forever.
        if (!(v > 0))
            break;
        // With u as the first argument a NaN prediction also yields u, which the next test treats
        // as no advance.
        const double next = std::max(u, span.predictedStep(u, v, kSplineTimeStep, false));
        if (trajectoryPlanner::isGreaterBeyond(next, 1, 1e-8) || !(next > u))
            break;

        const Point2D reached = span.pointAt(next);
        // The last entry may belong to the previous span, so the first velocity here is taken
        // across the vertex.
        const Point2D raw = trajectoryPlanner::divideVec(reached - entries.back().position, kSplineTimeStep);
        // Each call shifts a filter's ring, so both stages run exactly once per accepted step. The
        // result goes to the walk, while the entry keeps the raw velocity.
        const double vx = walk.xSecond.filter(walk.xFirst.filter(raw.x, LegacyFirFilter::firstStageCoefficients()),
                                              LegacyFirFilter::secondStageCoefficients());
        const double vy = walk.ySecond.filter(walk.yFirst.filter(raw.y, LegacyFirFilter::firstStageCoefficients()),
                                              LegacyFirFilter::secondStageCoefficients());
        walk.filteredVelocity = Point2D(vx, vy);
        entries.push_back({reached, raw});
        u = next;
    }
    walk.leftover = trajectoryPlanner::distanceBetween(stepStart, span.P3);
}

std::vector<VelocityPoint> SplinePath::timedVelocityPoints() const
{
    const trajectoryPlanner::Point2D first = points.at(0);
    const double T1 = vMax / aMax;
    const double T2 = vMax / (T1 * jMax);
    // The second number of each pair is 1 / (2π T), the cut-off in hertz that belongs to that
    // window.
    std::printf("T1:[%8.4f\t%8.4f]\tT2:[%8.4f\t%8.4f]\tvMax:%8.4f\taMax:%8.4f\tjMax:%8.4f\n", T1,
                1 / (T1 * 2 * kPi), T2, 1 / (2 * kPi * T2), vMax, aMax, jMax);

    TimedWalk walk;
    walk.xFirst.reset();
    walk.xSecond.reset();
    walk.yFirst.reset();
    walk.ySecond.reset();
    std::vector<VelocityPoint> entries;
    entries.push_back({first, trajectoryPlanner::Point2D()});
    const PathLimits pathLimits = limits();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // The span and its records are freed after each pass; only the walk and the entries carry
        // over.
        const std::unique_ptr<BezierSpan> span = bezierSpan(unsigned(i), pathLimits);
        appendTimedSamples(*span, T1, T2, walk, entries);
    }
    entries.push_back({first, trajectoryPlanner::Point2D()});
    return entries;
}
