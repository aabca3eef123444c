/*
 * Chooses the arc lengths at which a path's speed is limited and works out the limit at each. The
 * grid is first bisected from the geometry, then extended by the points where the ramps between
 * speed knots change phase, and last turned into constraint points whose ceilings combine axis
 * limits, corner caps, correction zones, anchors and the start speed. That last stage walks
 * primitive starts, caps and anchors with cursors that only move forward, so the grid and these
 * lists must be ascending. Failure and cancellation return a PlanningError, success returns
 * nullopt.
 */
#include "firmware/native/NativeArcLengthGrid.h"

#include "firmware/native/NativeRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FirmwareMirror::NativePlanning {

namespace {

using NativeGeometry::NativePath;
using NativeGeometry::NativePathPoint;

bool gridUsable(const std::optional<NativePathPoint> &evaluation)
{
    return evaluation && evaluation->frameValid;
}

std::optional<NativePathPoint> gridEvaluate(const NativePath &path, double s)
{
    return NativeGeometry::evaluateAtArcLength(path, s, NativeGeometry::ClampArcLength);
}

// The last primitive has no following start, so its end is the path's total length.
double gridPrimitiveEnd(const NativePath &path, std::size_t i)
{
    return i + 1 < path.startLengths.size() ? path.startLengths[i + 1] : path.totalLength;
}

struct GridInterval
{
    double a = 0.0;
    double b = 0.0;
    // Halvings since the interval that subdivideGridInterval was given.
    std::uint32_t depth = 0;
};

// Bisects [a0, b0] with an explicit stack and appends the right end of each accepted interval.
// Only right ends are written, so the grid must already end with a0 when this is called.
std::optional<PlanningError> subdivideGridInterval(const NativePath &path, const NativePathPlannerConfig &config,
                                                   const std::vector<CorrectionZone> &zones, double a0, double b0,
                                                   std::vector<GridInterval> &stack, std::vector<double> &grid)
{
    stack.clear();
    stack.push_back({a0, b0, 0});
    while (!stack.empty()) {
        const GridInterval interval = stack.back();
        stack.pop_back();
        if (cancellationRequested(config))
            return planningCancelled();
        const double a = interval.a;
        const double b = interval.b;
        // Too short to yield a point distinct from its start, which the grid already covers.
        if (b - a <= 1e-12)
            continue;
        const double m = 0.5 * (a + b);
        // One-sided at the ends, so that a primitive boundary uses the
        // derivatives of the primitive the interval belongs to.
        const std::optional<NativePathPoint> pa = gridEvaluate(path, std::nextafter(a, b));
        const std::optional<NativePathPoint> pb = gridEvaluate(path, std::nextafter(b, a));
        const std::optional<NativePathPoint> pm = gridEvaluate(path, m);
        if (!gridUsable(pa) || !gridUsable(pb) || !gridUsable(pm)) {
            PlanningError error = planningError(2, 11, "Adaptive grid encountered a degenerate tangent", m);
            error.segmentStart = a;
            error.segmentEnd = b;
            return error;
        }
        // The path's midpoint is compared with the chord's midpoint. On an arc of radius 10 mm, an
        // interval of 1 mm deviates by about 1 / (8 * 10) = 0.0125 mm.
        const NativeGeometry::NativeVector2D chordMid = 0.5 * (pa->position + pb->position);
        const double deviation = NativeGeometry::norm2d(pm->position - chordMid);
        const double ta = NativeGeometry::norm2d(pa->tangent);
        const double tb = NativeGeometry::norm2d(pb->tangent);
        // Infinity stays in place when a tangent vanishes, so such an interval fails the angle
        // test and is split down to the spacing floor.
        double turn = std::numeric_limits<double>::infinity();
        // Rounding can push the cosine slightly past 1, where acos would return NaN, hence the
        // clamp.
        if (ta > 1e-12 && tb > 1e-12)
            turn = std::acos(std::clamp(NativeGeometry::dot2d(pa->tangent, pb->tangent) / (ta * tb), -1.0, 1.0));

        double spacing = config.maxGridSpacing;
        // Overlapping zones compound: a maximum spacing of 1 mm under two zones of factor 0.5
        // becomes 0.25 mm. A zone that only touches an end of the interval counts too.
        for (const CorrectionZone &zone : zones) {
            if (zone.start <= b && zone.end >= a)
                spacing *= zone.spacingFactor;
        }
        // Applied after the zones, so that no combination of them asks for less than the floor.
        spacing = std::max(spacing, config.minGridSpacing);

        const double width = b - a;
        const bool fine = width <= spacing && deviation <= config.chordTolerance && turn <= config.angleTolerance;
        // At the floor an interval is accepted whatever its deviation and turn, so a sharp feature
        // ends the subdivision instead of running into the depth limit.
        if (fine || width <= config.minGridSpacing) {
            if (grid.size() >= config.maxGridPoints) {
                PlanningError error = planningError(4, 17, "Adaptive grid exceeded its point limit", b);
                error.limit = double(config.maxGridPoints);
                return error;
            }
            if (b > grid.back() + 1e-12)
                grid.push_back(b);
            continue;
        }
        // Reached when the halvings run out above the floor. With a limit of 10, a 100 mm interval
        // gets no finer than 100 / 1024, about 0.098 mm, so a floor of 0.05 mm is out of reach and
        // a piece that still fails the tests ends here.
        if (interval.depth >= config.maxSubdivisionDepth) {
            PlanningError error = planningError(
                4, 16, "Adaptive grid exceeded its subdivision depth before reaching the configured spacing floor", m);
            error.segmentStart = a;
            error.segmentEnd = b;
            error.value = std::max(turn, deviation);
            error.limit = std::max(config.angleTolerance, config.chordTolerance);
            return error;
        }
        // The right half goes on first so that the left half is popped first. Points are thus
        // appended in ascending order, which the comparison with grid.back() depends on.
        stack.push_back({m, b, interval.depth + 1});
        stack.push_back({a, m, interval.depth + 1});
    }
    return std::nullopt;
}

// Distance from x to the nearest value of a sorted list, +inf for none.
double gridNearestDistance(const std::vector<double> &sorted, double x)
{
    double best = std::numeric_limits<double>::infinity();
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), x);
    if (it != sorted.end())
        best = *it - x;
    // Only the two neighbours of the insertion place can be nearest. For {1, 4} and x = 2 the
    // upper one gives 2, the lower one 1.
    if (it != sorted.begin())
        best = std::min(best, x - *(it - 1));
    return best;
}

// The lowest speed from which a ramp up to v0 needs at most s: a motion
// that starts at v0 cannot be slower than that s into the path.
double gridStartSpeedFloor(double s, double v0, double A, double J, double fullRamp)
{
    // From fullRamp onwards even a ramp from rest fits, so the start speed sets no floor. fullRamp
    // must be the distance from 0 to v0 for the same A and J.
    if (!(A > 0.0) || !(J > 0.0) || v0 <= 1e-12 || s >= fullRamp)
        return 0.0;
    // Bisection that relies on the ramp getting shorter as its lower speed nears v0. hi always
    // fits within s, beginning with v0 itself at distance 0, and is therefore the side returned.
    double lo = 0.0;
    double hi = v0;
    for (int i = 0; i < 48; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double distance = std::fabs(mid - v0) <= 1e-12 ? 0.0 : rampDistance(mid, v0, A, J);
        if (distance <= s)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

} // namespace

std::optional<PlanningError> buildAdaptiveGrid(const NativePath &path, const NativePathPlannerConfig &config,
                                               const std::vector<CorrectionZone> &zones, std::vector<double> &grid)
{
    grid.clear();
    grid.push_back(0.0);
    std::vector<GridInterval> stack;
    // Depth first never holds more than depth + 2 intervals; the cap only
    // keeps an absurd depth limit from reserving memory it will not use.
    stack.reserve(std::size_t(std::min<std::uint32_t>(config.maxSubdivisionDepth, 62)) + 2);
    for (std::size_t i = 0; i < path.startLengths.size(); ++i) {
        if (cancellationRequested(config))
            return planningCancelled();
        const double start = path.startLengths[i];
        const double end = gridPrimitiveEnd(path, i);
        // Subdivision would add no point for such a primitive, so it is refused here with its
        // position.
        if (end - start <= 1e-12)
            return planningError(2, 11, "Native path contains a zero-length primitive", start);
        // Halving first gives even a straight line a point at its middle. A 10 mm line with a
        // spacing limit of 4 mm starts as two halves of 5 mm, each split once more: 0, 2.5, 5,
        // 7.5, 10.
        const double middle = 0.5 * (start + end);
        if (auto error = subdivideGridInterval(path, config, zones, start, middle, stack, grid))
            return error;
        if (auto error = subdivideGridInterval(path, config, zones, middle, end, stack, grid))
            return error;
    }
    // Written as a negated comparison so that a NaN length is rejected as well.
    if (!(std::fabs(grid.back() - path.totalLength) <= 1e-12))
        return planningError(2, 10, "Adaptive grid did not cover the complete path");
    return std::nullopt;
}

std::vector<SpeedKnot> sCurveKnots(const NativePath &path, const NativePathPlannerConfig &config,
                                   const std::vector<double> &anchors, const std::vector<CornerCap> &caps)
{
    const double L = path.totalLength;
    std::vector<SpeedKnot> knots;
    knots.reserve(anchors.size() + caps.size() + 2);
    knots.push_back({0.0, config.startSpeed});
    for (const double s : anchors) {
        // Anchors and caps at the path's ends are left out, because the configured start and end
        // speeds hold there.
        if (s > 1e-12 && s < L - 1e-12)
            knots.push_back({s, 0.0});
    }
    for (const CornerCap &cap : caps) {
        if (cap.arcLength > 1e-12 && cap.arcLength < L - 1e-12)
            knots.push_back({cap.arcLength, cap.speed});
    }
    knots.push_back({L, config.endSpeed});
    // Speed breaks ties, so the slowest of several knots at one place comes first and the pass
    // below keeps it. An anchor and a cap of 20 mm/s both at 35 mm leave only the speed 0.
    std::sort(knots.begin(), knots.end(), [](const SpeedKnot &a, const SpeedKnot &b) {
        return a.arcLength < b.arcLength || (a.arcLength == b.arcLength && a.speed < b.speed);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < knots.size(); ++i) {
        if (kept == 0 || std::fabs(knots[i].arcLength - knots[kept - 1].arcLength) > 1e-12)
            knots[kept++] = knots[i];
    }
    knots.resize(kept);
    return knots;
}

std::optional<PlanningError> insertSCurveBreakpoints(const NativePath &path, const NativePathPlannerConfig &config,
                                                     const std::vector<double> &anchors,
                                                     const std::vector<CornerCap> &caps, std::vector<double> &grid)
{
    const std::vector<SpeedKnot> knots = sCurveKnots(path, config, anchors, caps);
    const double A = scalarAcceleration(config);
    const double J = scalarJerk(config);
    // A sorted snapshot for the distance test, since grid itself loses its order while candidates
    // are appended to it.
    std::vector<double> incoming = grid;
    std::sort(incoming.begin(), incoming.end());
    std::vector<double> added;

    // Takes a candidate only strictly between the two knots. A breakpoint outside belongs to no
    // part of this stretch.
    const auto offer = [&](double candidate, double lower, double upper) {
        if (!(candidate > lower + 1e-12 && candidate < upper - 1e-12))
            return;
        if (gridNearestDistance(incoming, candidate) < 0.002 || gridNearestDistance(added, candidate) < 0.002)
            return;
        // Inserted in order because gridNearestDistance does a binary search on this list.
        added.insert(std::lower_bound(added.begin(), added.end(), candidate), candidate);
        grid.push_back(candidate);
    };

    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        if (k % 32 == 0 && cancellationRequested(config))
            return planningCancelled();
        const SpeedKnot &from = knots[k];
        const SpeedKnot &to = knots[k + 1];
        // Both ramps of the stretch share this peak, which depends on the knot speeds, the
        // distance between them and the feed.
        const double peak = peakSpeed(from.speed, to.speed, to.arcLength - from.arcLength, config.feed, A, J);
        // Only the first stretch can begin, and only the last can end, with a configured
        // acceleration; at inner knots it is taken as zero. A ramp whose outer end has a nonzero
        // acceleration gets no breakpoints.
        const double startAcceleration = k == 0 ? std::fabs(config.startAcceleration) : 0.0;
        const double endAcceleration = k + 2 == knots.size() ? config.endAcceleration : 0.0;
        if (startAcceleration <= config.absoluteTolerance) {
            for (const double d : rampBreakpoints(from.speed, peak, A, J))
                offer(from.arcLength + d, from.arcLength, to.arcLength);
        }
        if (std::fabs(endAcceleration) <= config.absoluteTolerance) {
            // The slowing ramp is treated as a speeding one run backwards from its end knot, so
            // distances are subtracted: a phase change 3 mm into it, with the knot at 50 mm, lands
            // at 47 mm.
            for (const double d : rampBreakpoints(to.speed, peak, A, J))
                offer(to.arcLength - d, from.arcLength, to.arcLength);
        }
    }

    // Restores the ascending order that buildConstraintGrid needs.
    std::sort(grid.begin(), grid.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (kept == 0 || std::fabs(grid[i] - grid[kept - 1]) > 1e-12)
            grid[kept++] = grid[i];
    }
    grid.resize(kept);
    if (grid.size() > config.maxGridPoints)
        return planningError(4, 17, "S-curve breakpoints exceeded the grid point limit");
    return std::nullopt;
}

double speedCeiling(const std::optional<NativePathPoint> &evaluation, const NativePathPlannerConfig &config)
{
    if (!gridUsable(evaluation) || !NativeGeometry::allFinite(*evaluation))
        return 0.0;
    const double J = scalarJerk(config);
    double v = config.feed;
    // At a steady path speed v an axis sees the velocity t v, the acceleration k v^2 and the jerk
    // r v^3, and each limit is solved for v. With k = 0.1 per mm and 1000 mm/s^2 the acceleration
    // allows sqrt(10000) = 100 mm/s. A derivative near zero sets no bound and is skipped to avoid
    // the division.
    const auto axis = [&](double d1, double d2, double d3, double maxVelocity, double maxAcceleration,
                          double maxJerk) {
        const double t = std::fabs(d1);
        const double k = std::fabs(d2);
        const double r = std::fabs(d3);
        if (t > 1e-12)
            v = std::min(v, maxVelocity / t);
        if (k > 1e-12)
            v = std::min(v, std::sqrt(maxAcceleration / k));
        // The share t J is set aside for the jerk along the path, and only the rest is left for
        // the geometry. With a limit of 10000, t = 0.6 and J = 10000, 4000 remain, and r = 0.004
        // then gives cbrt(1000000) = 100 mm/s. When nothing remains the speed becomes 0.
        if (r > 1e-12)
            v = std::min(v, std::cbrt(std::max(maxJerk - t * J, 0.0) / r));
    };
    const NativePathPoint &p = *evaluation;
    axis(p.tangent.x, p.curvatureVector.x, p.curvatureVectorRate.x, config.maxVelocityX, config.maxAccelerationX,
         config.maxJerkX);
    axis(p.tangent.y, p.curvatureVector.y, p.curvatureVectorRate.y, config.maxVelocityY, config.maxAccelerationY,
         config.maxJerkY);
    if (!std::isfinite(v) || v < 0.0)
        return 0.0;
    return v;
}

std::optional<PlanningError> buildConstraintGrid(const NativePath &path, const NativePathPlannerConfig &config,
                                                 const std::vector<double> &grid, const std::vector<double> &anchors,
                                                 const std::vector<CornerCap> &caps,
                                                 const std::vector<CorrectionZone> &zones,
                                                 std::vector<ConstraintPoint> &points)
{
    points.clear();
    points.reserve(grid.size());
    const double L = path.totalLength;
    // Tolerance for matching a grid value with a primitive start, cap or anchor. It scales with
    // the spacing floor: 0.01 mm gives 1e-7 mm.
    const double epsilon = std::max(config.minGridSpacing * 1e-5, 1e-12);
    const double A = scalarAcceleration(config);
    // Half the jerk makes the start ramp longer, so the floor derived from it falls off more
    // slowly along the path.
    const double halfJerk = 0.5 * scalarJerk(config);
    const double v0 = config.startSpeed;
    const double fullStartRamp = v0 > 0.0 ? rampDistance(0.0, v0, A, halfJerk) : 0.0;
    const std::size_t primitives = path.startLengths.size();
    // Begins at 1 because the first primitive's start is the start of the path, not a join.
    std::size_t nextStart = 1;
    std::size_t nextCap = 0;
    std::size_t nextAnchor = 0;

    for (const double s : grid) {
        if (cancellationRequested(config))
            return planningCancelled();
        ConstraintPoint point;
        point.arcLength = s;
        const std::optional<NativePathPoint> evaluation = gridEvaluate(path, s);
        if (!gridUsable(evaluation))
            return planningError(2, 11, "Constraint grid encountered a degenerate tangent", s);
        point.point = *evaluation;
        double ceiling = speedCeiling(evaluation, config);

        while (nextStart < primitives && path.startLengths[nextStart] < s - epsilon)
            ++nextStart;
        if (nextStart < primitives && std::fabs(path.startLengths[nextStart] - s) <= epsilon) {
            // Both primitives meet here: the slower side decides.
            const std::size_t j = nextStart;
            const double shorter = std::min(path.startLengths[j] - path.startLengths[j - 1],
                                            gridPrimitiveEnd(path, j) - path.startLengths[j]);
            // Just far enough to evaluate each side separately: 1e-7 mm on a 1000 mm path. The
            // quarter of the shorter neighbour keeps both samples inside the primitives that meet
            // here.
            const double delta = std::min(std::max(L * 1e-10, 1e-10), 0.25 * shorter);
            for (const double side : {s - delta, s + delta}) {
                const std::optional<NativePathPoint> near = gridEvaluate(path, side);
                if (near)
                    ceiling = std::min(ceiling, speedCeiling(near, config));
            }
        }

        while (nextCap < caps.size() && caps[nextCap].arcLength < s - epsilon)
            ++nextCap;
        if (nextCap < caps.size() && std::fabs(caps[nextCap].arcLength - s) <= epsilon)
            ceiling = std::min(ceiling, caps[nextCap].speed);

        // Zones scale a copy, because the unscaled ceiling is still needed to bound the start
        // floor below.
        double zoned = ceiling;
        for (const CorrectionZone &zone : zones) {
            if (zone.start <= s && s <= zone.end)
                zoned *= zone.speedFactor;
        }
        if (v0 > 0.0) {
            // Near the start a zone may not demand a speed the motion cannot have dropped to yet.
            // With a ceiling of 100, a zone factor of 0.5 and a floor of 80 the result is 80; once
            // the floor has sunk to 30 it is the zone's 50. Bounding the floor by the ceiling
            // keeps it from lifting the speed above the geometry or a cap.
            const double floor = gridStartSpeedFloor(s, v0, A, halfJerk, fullStartRamp);
            ceiling = std::max(std::min(floor, ceiling), zoned);
        } else {
            ceiling = zoned;
        }

        while (nextAnchor < anchors.size() && anchors[nextAnchor] < s - epsilon)
            ++nextAnchor;
        // Anchors are applied last so that a stop overrides every other limit, the start floor
        // included.
        if (nextAnchor < anchors.size() && std::fabs(anchors[nextAnchor] - s) <= epsilon) {
            ceiling = 0.0;
            point.anchor = true;
        } else if (!std::isfinite(ceiling) || ceiling < 0.0) {
            return planningError(2, 11, "Geometry produced an invalid speed ceiling", s);
        }
        point.ceiling = ceiling;
        points.push_back(point);
    }
    return std::nullopt;
}

} // namespace FirmwareMirror::NativePlanning
