/*
 * Plans speed along a path from ramps that start and end with zero acceleration. Ramp length grows
 * with the speed reached, so reachableSpeed and peakSpeed invert it by halving; slowing down is
 * treated as the same ramp run backwards. insertRampBreakpoints puts the phase changes of such
 * ramps on the grid. solveSpeedProfile links contact points by ramps, checks the result against
 * ceilings and acceleration windows, and makes the worst offender a new or slower contact until
 * none remains. Its points must be in ascending arc length, and it writes speeds and accelerations
 * into them.
 */
#include "planning/native/planner/NativeSpeedProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

namespace {

// Timing of one rise in speed: tj is the length of the jerk phase at either end, ta the
// constant-acceleration phase between them, and ap the acceleration held there.
struct SpeedRampShape
{
    double tj = 0.0;
    double ta = 0.0;
    double ap = 0.0;
    double duration = 0.0;
};

// Needs v1 above v0 and positive limits, or dv / ap divides by zero; callers deal with differences
// up to 1e-12 before they get here.
SpeedRampShape speedRampShape(double v0, double v1, double amax, double jmax)
{
    SpeedRampShape shape;
    const double dv = v1 - v0;
    // The first jerk phase ends at half the speed gain or at the acceleration limit, whichever
    // comes first. For dv = 8, amax = 2 and jmax = 2, min(2, 1) gives tj = 1, ap = 2, ta = 8 / 2 -
    // 1 = 3 and a duration of 5.
    shape.tj = std::min(std::sqrt(dv / jmax), amax / jmax);
    shape.ap = jmax * shape.tj;
    // When the acceleration limit is not reached, dv / ap equals tj, and rounding could otherwise
    // leave a tiny negative phase.
    shape.ta = std::max(dv / shape.ap - shape.tj, 0.0);
    shape.duration = 2.0 * shape.tj + shape.ta;
    return shape;
}

// Expects ascending values and keeps the first of a close group. The distance is measured from the
// last kept value, so a long chain of tiny steps is thinned rather than collapsed into one value.
void dropCloseRampValues(std::vector<double> &values)
{
    std::vector<double> kept;
    kept.reserve(values.size());
    for (const double value : values) {
        if (kept.empty() || value - kept.back() > 1e-12)
            kept.push_back(value);
    }
    values.swap(kept);
}

NativePlanFailure speedProfileFailure(NativePlanCategory category, std::int32_t code, const char *message,
                                 double arcLength, double measured = 0.0, double limit = 0.0)
{
    NativePlanFailure failure = makePlanFailure(category, code, message);
    failure.arcLength = arcLength;
    failure.measured = measured;
    failure.limit = limit;
    return failure;
}

} // namespace

// Distance, speed and acceleration at time t of the ramp, integrated phase by phase from the
// constant jerk. A ramp without a real speed gain has no length and reports v1 at once.
NativeRampState rampState(double t, double v0, double v1, double amax, double jmax)
{
    if (!(v1 - v0 > 1e-12))
        return {0.0, v1, 0.0};
    const SpeedRampShape r = speedRampShape(v0, v1, amax, jmax);
    // Times outside the ramp give its first or last state, which also absorbs rounding in the
    // phase times passed in.
    t = std::clamp(t, 0.0, r.duration);
    if (t <= r.tj)
        return {v0 * t + jmax * t * t * t / 6.0, v0 + jmax * t * t / 2.0, jmax * t};
    // d1 and w1 are the distance and speed at the end of the first jerk phase, from which the two
    // later phases continue.
    const double d1 = v0 * r.tj + jmax * r.tj * r.tj * r.tj / 6.0;
    const double w1 = v0 + jmax * r.tj * r.tj / 2.0;
    if (t <= r.tj + r.ta) {
        const double u = t - r.tj;
        return {d1 + w1 * u + r.ap * u * u / 2.0, w1 + r.ap * u, r.ap};
    }
    // In the last phase the jerk is negative, so acceleration falls from ap to 0 while speed rises
    // from w2 to v1.
    const double u = t - r.tj - r.ta;
    const double w2 = w1 + r.ap * r.ta;
    return {d1 + w1 * r.ta + r.ap * r.ta * r.ta / 2.0 + w2 * u + r.ap * u * u / 2.0 - jmax * u * u * u / 6.0,
            w2 + r.ap * u - jmax * u * u / 2.0, r.ap - jmax * u};
}

double rampDistance(double v0, double v1, double amax, double jmax)
{
    if (!(v1 > v0 + 1e-12))
        return 0.0;
    // With amax = 2 and jmax = 2, the ramp from 0 to 8 takes 5 time units at a mean speed of 4, so
    // it covers 20.
    return rampState(speedRampShape(v0, v1, amax, jmax).duration, v0, v1, amax, jmax).distance;
}

NativeRampState rampStateAtDistance(double ds, double v0, double v1, double amax, double jmax)
{
    // This test comes before the one for ds <= 0, so a ramp of zero length yields v1 and not v0.
    // Past the end, the requested distance is handed back with the final speed and no
    // acceleration.
    if (ds >= rampDistance(v0, v1, amax, jmax))
        return {ds, v1, 0.0};
    if (ds <= 0.0)
        return {0.0, v0, 0.0};
    // Distance has no simple inverse across the three phases, so the time is found by halving.
    // This relies on speeds that are not negative, so that distance grows with time.
    double lo = 0.0;
    double hi = speedRampShape(v0, v1, amax, jmax).duration;
    double mid = (lo + hi) / 2.0;
    for (int i = 0; i < 64; ++i) {
        mid = (lo + hi) / 2.0;
        // Once the midpoint equals an end, no double lies between them and further halving changes
        // nothing.
        if (mid == lo || mid == hi)
            break;
        if (rampState(mid, v0, v1, amax, jmax).distance < ds)
            lo = mid;
        else
            hi = mid;
    }
    return rampState(mid, v0, v1, amax, jmax);
}

// Highest speed up to vcap that can be reached from v0 within ds, arriving with zero acceleration.
// With amax = 2, jmax = 2, v0 = 0, ds = 20 and vcap = 10, the ramp to 10 would need 30, so the
// result is 8.
double reachableSpeed(double v0, double ds, double vcap, double amax, double jmax)
{
    // A cap at or below v0 is returned as it is, without asking whether ds suffices to slow down;
    // the solver's sweep in the other direction checks that.
    if (vcap <= v0 + 1e-12 || ds <= 1e-12)
        return std::min(v0, vcap);
    if (rampDistance(v0, vcap, amax, jmax) <= ds + 1e-12)
        return vcap;
    double lo = v0;
    double hi = vcap;
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (mid == lo || mid == hi)
            break;
        if (rampDistance(v0, mid, amax, jmax) <= ds)
            lo = mid;
        else
            hi = mid;
    }
    // lo is the side whose ramp fits into ds, so the answer errs towards the slower speed.
    return lo;
}

// Highest speed between two contacts from which the rise from vA and the fall to vB together fit
// into ds. With both ends at 0, ds = 40, vcap = 10 and both limits 2, a peak of 10 needs 60 and a
// peak of 8 needs exactly 40.
double peakSpeed(double vA, double vB, double ds, double vcap, double amax, double jmax)
{
    // The peak is never below the faster end, even if vcap is lower or that end's ramp does not
    // fit. The solver therefore brings contact speeds within reach of each other before calling
    // this.
    const double lo0 = std::max(vA, vB);
    const double hi0 = std::max(vcap, lo0);
    const auto both = [&](double peak) {
        return rampDistance(vA, peak, amax, jmax) + rampDistance(vB, peak, amax, jmax);
    };
    if (both(hi0) <= ds + 1e-12)
        return hi0;
    double lo = lo0;
    double hi = hi0;
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (mid == lo || mid == hi)
            break;
        if (both(mid) <= ds)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Distances from the slow end at which the ramp's jerk changes. For 0 to 8 with both limits 2, the
// times 1, 4 and 5 give about 0.333, 12.333 and 20.
std::vector<double> rampBreakpoints(double v0, double v1, double amax, double jmax)
{
    std::vector<double> distances;
    if (!(v1 - v0 > 1e-12))
        return distances;
    const SpeedRampShape r = speedRampShape(v0, v1, amax, jmax);
    for (const double t : {r.tj, r.tj + r.ta, 2.0 * r.tj + r.ta})
        distances.push_back(rampState(t, v0, v1, amax, jmax).distance);
    std::sort(distances.begin(), distances.end());
    // Without a constant-acceleration phase the first two times coincide, and one of the two
    // distances is dropped.
    dropCloseRampValues(distances);
    return distances;
}

// Range of path acceleration that keeps both axes within their acceleration and jerk limits at
// speed v. It starts from the scalar bound and is narrowed axis by axis; once feasible is false,
// lo and hi are merely the values reached so far.
NativeAccelerationWindow accelerationWindow(const NativeConstraintPoint &point, double v,
                                            const NativePathPlannerConfig &config)
{
    const double bound = scalarAccelerationBound(config);
    const double jerk = scalarJerkBound(config);
    const double rel = config.relativeTolerance;
    const double abs = config.absoluteTolerance;
    NativeAccelerationWindow window{-bound, bound, true};
    const geo::NativePathSample &sample = point.sample;
    const double t[2] = {sample.tangent.x, sample.tangent.y};
    const double k[2] = {sample.curvatureVector.x, sample.curvatureVector.y};
    const double r[2] = {sample.curvatureRateVector.x, sample.curvatureRateVector.y};
    const NativeAxisLimits *limits[2] = {&config.xLimits, &config.yLimits};

    // Dividing by a negative tangent or curvature component swaps the interval ends, so they are
    // ordered here.
    const auto intersect = [&window](double a, double b) {
        window.lo = std::max(window.lo, std::min(a, b));
        window.hi = std::min(window.hi, std::max(a, b));
    };
    for (int axis = 0; axis < 2; ++axis) {
        const double aL = limits[axis]->acceleration;
        // An axis accelerates by t * a + k * v * v. With t = 0.5, a limit of 2 and c = 1.5, a must
        // lie in -7 to 1, which a scalar bound of 2 narrows to -2 to 1.
        const double c = k[axis] * v * v;
        // An axis almost perpendicular to the motion does not feel the path acceleration, so its
        // curvature term must fit the limit alone; dividing by t would blow up.
        if (std::abs(t[axis]) <= 1e-12) {
            if (std::abs(c) > aL + std::abs(aL) * rel + abs)
                return {window.lo, window.hi, false};
        } else {
            intersect((-aL - c) / t[axis], (aL - c) / t[axis]);
            if (window.lo > window.hi + abs)
                return {window.lo, window.hi, false};
        }
    }
    for (int axis = 0; axis < 2; ++axis) {
        const double jL = limits[axis]->jerk;
        const double slack = std::abs(jL) * rel + abs;
        // Axis jerk is t * j + 3 * k * v * a + r * v * v * v. The share for the full scalar jerk
        // is set aside first, so the window holds whichever sign the ramp's jerk has: a limit of
        // 10, t = 0.6 and a scalar jerk of 5 leave 7.
        double budget = jL - std::abs(t[axis]) * jerk;
        if (budget < -slack)
            return {window.lo, window.hi, false};
        budget = std::max(budget, 0.0);
        const double h = 3.0 * k[axis] * v;
        const double q = r[axis] * v * v * v;
        // With almost no curvature or speed the acceleration has no influence on this term, and
        // only the curvature-rate part is tested.
        if (std::abs(h) <= 1e-12) {
            if (std::abs(q) > budget + slack)
                return {window.lo, window.hi, false};
        } else {
            intersect((-budget - q) / h, (budget - q) / h);
            if (window.lo > window.hi + abs)
                return {window.lo, window.hi, false};
        }
    }
    return window;
}

bool windowContains(const NativeAccelerationWindow &window, double a, const NativePathPlannerConfig &config)
{
    const double rel = config.relativeTolerance;
    const double abs = config.absoluteTolerance;
    // Both ends are widened by the configured tolerances, so a value that misses a bound by
    // rounding is still accepted.
    return window.lo - (std::abs(window.lo) * rel + abs) <= a && a <= window.hi + std::abs(window.hi) * rel + abs;
}

// Highest speed up to v at which the point can be passed with zero acceleration, as contacts are.
// Returns NaN if even standstill does not qualify, so callers must test the result before using
// it.
double zeroAccelerationSpeed(const NativeConstraintPoint &point, double v, const NativePathPlannerConfig &config)
{
    const auto qualifies = [&](double speed) {
        const NativeAccelerationWindow window = accelerationWindow(point, speed, config);
        return window.feasible && windowContains(window, 0.0, config);
    };
    const double top = std::max(v, 0.0);
    if (qualifies(top))
        return top;
    if (!qualifies(0.0))
        return std::numeric_limits<double>::quiet_NaN();
    double lo = 0.0;
    double hi = top;
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (mid == lo || mid == hi)
            break;
        if (qualifies(mid))
            lo = mid;
        else
            hi = mid;
    }
    // lo has passed the test and hi has failed it, so the returned speed is one that was checked.
    return lo;
}

// Adds the places where the jerk would switch if only the feed and the stops limited the speed, so
// that grid points fall on those switches. Curve ceilings play no part here.
NativeStageResult insertRampBreakpoints(const geo::NativePath &path, const NativePathPlannerConfig &config,
                                       const std::vector<double> &anchors, std::vector<double> &grid)
{
    const double length = path.totalLength;
    const double bound = scalarAccelerationBound(config);
    const double jerk = scalarJerkBound(config);
    std::vector<double> knots{0.0};
    for (const double anchor : anchors) {
        // Anchors at the path ends are left out because 0 and length are added as knots anyway.
        if (anchor > 1e-12 && anchor < length - 1e-12)
            knots.push_back(anchor);
    }
    knots.push_back(length);
    std::sort(knots.begin(), knots.end());
    dropCloseRampValues(knots);

    const std::size_t pairs = knots.size() - 1;
    for (std::size_t k = 0; k < pairs; ++k) {
        const double p = knots[k];
        const double q = knots[k + 1];
        const bool first = k == 0;
        const bool last = k + 1 == pairs;
        // Interior knots are stops, so only the outermost pairs take the configured boundary
        // speeds.
        const double vS = first ? config.startVelocity : 0.0;
        const double vE = last ? config.endVelocity : 0.0;
        const double aS = first ? std::abs(config.startAcceleration) : 0.0;
        const double aE = last ? std::abs(config.endAcceleration) : 0.0;
        const double peak = peakSpeed(vS, vE, q - p, config.feed, bound, jerk);
        const auto accept = [&](double value) {
            // Knots themselves are not added, only values strictly between them.
            if (p + 1e-12 < value && value < q - 1e-12)
                grid.push_back(value);
        };
        // The ramps assume zero acceleration at the knot, so their breakpoints do not apply to a
        // side that starts or ends with some.
        if (aS <= config.absoluteTolerance) {
            for (const double d : rampBreakpoints(vS, peak, bound, jerk))
                accept(p + d);
        }
        if (aE <= config.absoluteTolerance) {
            // The fall to vE is the rise from vE seen backwards, hence distances are subtracted
            // from q.
            for (const double d : rampBreakpoints(vE, peak, bound, jerk))
                accept(q - d);
        }
    }
    std::sort(grid.begin(), grid.end());
    dropCloseRampValues(grid);
    // The limit is tested after duplicates are gone, so coinciding breakpoints do not count
    // against it.
    if (grid.size() > config.maxGridPoints)
        return makePlanFailure(NativePlanCategory::GridLimit, 17, "S-curve breakpoints exceeded the grid point limit");
    return std::nullopt;
}

// Each round rebuilds the whole profile from the current contacts and then adds or lowers one
// contact. On failure the points may hold values of an unfinished round.
NativeStageResult solveSpeedProfile(std::vector<NativeConstraintPoint> &points, const NativePathPlannerConfig &config)
{
    using C = NativePlanCategory;
    const std::size_t n = points.size();
    if (n < 2)
        return makePlanFailure(C::InvalidGeometry, 9, "Constraint grid has fewer than two points");
    const double bound = scalarAccelerationBound(config);
    const double jerk = scalarJerkBound(config);
    const double rel = config.relativeTolerance;
    const double abs = config.absoluteTolerance;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    if (config.boundaryMode == NativeBoundaryMode::Periodic) {
        // On a closed path both ends are the same place, so the stricter ceiling applies to both.
        const double shared = std::min(points.front().speedCeiling, points.back().speedCeiling);
        points.front().speedCeiling = shared;
        points.back().speedCeiling = shared;
    }

    points.front().isPrescribed = true;
    points.front().prescribedSpeed = config.startVelocity;
    points.back().isPrescribed = true;
    points.back().prescribedSpeed = config.endVelocity;
    // Runs after the ends are set, so an anchor on the first or last point replaces the configured
    // speed by 0.
    for (NativeConstraintPoint &point : points) {
        if (point.isAnchor) {
            point.isPrescribed = true;
            point.prescribedSpeed = 0.0;
        }
    }
    for (const NativeConstraintPoint &point : points) {
        // Prescribed speeds are not lowered later, so one above its ceiling can be rejected before
        // any solving.
        if (point.isPrescribed && exceedsLimit(point.prescribedSpeed, point.speedCeiling, config))
            return speedProfileFailure(C::InfeasibleBoundary, 14,
                                  "A prescribed scalar boundary velocity exceeds its feasible ceiling", point.arcLength,
                                  point.prescribedSpeed, point.speedCeiling);
    }

    std::vector<char> active(n, 0);
    // NaN marks a point that has no contact speed yet.
    std::vector<double> contact(n, nan);
    for (std::size_t i = 0; i < n; ++i) {
        if (points[i].isPrescribed) {
            active[i] = 1;
            contact[i] = points[i].prescribedSpeed;
        } else if (i > 0 && i + 1 < n) {
            const double c = points[i].speedCeiling;
            const double before = points[i - 1].speedCeiling;
            const double after = points[i + 1].speedCeiling;
            const double tol = std::abs(c) * rel + abs;
            // Seeds contacts at local minima of the ceiling. In ceilings 5, 3, 3, 3, 5 the outer
            // two 3s are taken and the middle one is not, because it lies below neither neighbour.
            if (c <= before + tol && c <= after + tol && (c < before - tol || c < after - tol)) {
                active[i] = 1;
                contact[i] = zeroAccelerationSpeed(points[i], c, config);
            }
        }
    }

    std::vector<std::size_t> index;
    std::vector<double> w;
    for (std::size_t iteration = 0; iteration < n; ++iteration) {
        if (isCancelRequested(config))
            return cancelledFailure();

        index.clear();
        w.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (!active[i])
                continue;
            index.push_back(i);
            double speed = points[i].prescribedSpeed;
            // Keeps NaN explicitly, since std::min with a NaN argument could return the ceiling
            // and hide the missing contact speed.
            if (!points[i].isPrescribed)
                speed = std::isnan(contact[i]) ? nan : std::min(points[i].speedCeiling, contact[i]);
            if (!std::isfinite(speed))
                return speedProfileFailure(C::ProfileFailure, 15, "An active contact has no finite axis-feasible velocity",
                                      points[i].arcLength);
            w.push_back(speed);
        }
        const std::size_t m = index.size();

        // Lowering one contact can put its neighbours out of reach, so the two sweeps repeat until
        // neither changes anything.
        for (std::size_t pass = 0; pass < 2 * m; ++pass) {
            if (isCancelRequested(config))
                return cancelledFailure();
            bool changed = false;
            for (std::size_t j = 1; j < m; ++j) {
                const double ds = points[index[j]].arcLength - points[index[j - 1]].arcLength;
                // The forward sweep limits speeding up only: a contact slower than its predecessor
                // comes back unchanged and is left to the backward sweep.
                const double r = reachableSpeed(w[j - 1], ds, w[j], bound, jerk);
                if (exceedsLimit(w[j], r, config)) {
                    if (points[index[j]].isPrescribed)
                        return speedProfileFailure(C::InfeasibleBoundary, 14,
                                              "A prescribed anchor velocity is not forward reachable",
                                              points[index[j]].arcLength, w[j], r);
                    w[j] = r;
                    changed = true;
                }
            }
            // j is unsigned, so the loop stops at 1 and the test of m guards the start value.
            for (std::size_t j = m - 1; m > 1 && j >= 1; --j) {
                const double ds = points[index[j]].arcLength - points[index[j - 1]].arcLength;
                const double r = reachableSpeed(w[j], ds, w[j - 1], bound, jerk);
                if (exceedsLimit(w[j - 1], r, config)) {
                    if (points[index[j - 1]].isPrescribed)
                        return speedProfileFailure(C::InfeasibleBoundary, 14,
                                              "A prescribed anchor velocity is not backward reachable",
                                              points[index[j - 1]].arcLength, w[j - 1], r);
                    w[j - 1] = r;
                    changed = true;
                }
            }
            if (!changed)
                break;
        }

        for (std::size_t j = 1; j < m; ++j) {
            if (isCancelRequested(config))
                return cancelledFailure();
            const std::size_t a = index[j - 1];
            const std::size_t b = index[j];
            const double wa = w[j - 1];
            const double wb = w[j];
            const double sa = points[a].arcLength;
            const double sb = points[b].arcLength;
            // Only the feed caps the peak here; ceilings between the contacts are checked
            // afterwards and lead to new contacts.
            const double peak = peakSpeed(wa, wb, sb - sa, config.feed, bound, jerk);
            const double rampEnd = sa + rampDistance(wa, peak, bound, jerk);
            const double rampStart = sb - rampDistance(wb, peak, bound, jerk);
            const double middle = (rampEnd + rampStart) / 2.0;
            points[a].speed = wa;
            // Contacts are passed with zero acceleration; the first and last grid points carry the
            // configured boundary values instead.
            points[a].acceleration = a == 0 ? config.startAcceleration : 0.0;
            points[b].speed = wb;
            points[b].acceleration = b == n - 1 ? config.endAcceleration : 0.0;
            for (std::size_t i = a + 1; i < b; ++i) {
                const double s = points[i].arcLength;
                // If rounding or tolerance makes the two ramps overlap, the middle decides which
                // one a point belongs to.
                if (s <= rampEnd && (rampEnd <= rampStart || s <= middle)) {
                    const NativeRampState state = rampStateAtDistance(s - sa, wa, peak, bound, jerk);
                    points[i].speed = state.speed;
                    points[i].acceleration = state.acceleration;
                } else if (s >= rampStart) {
                    const NativeRampState state = rampStateAtDistance(sb - s, wb, peak, bound, jerk);
                    points[i].speed = state.speed;
                    // The state is read from the rise away from wb, so its acceleration changes
                    // sign in the direction of travel.
                    points[i].acceleration = -state.acceleration;
                } else {
                    points[i].speed = peak;
                    points[i].acceleration = 0.0;
                }
            }
        }

        double worstScore = 0.0;
        std::size_t worst = n;
        bool worstIsAcceleration = false;
        const double scale = std::max(bound, 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            const NativeConstraintPoint &point = points[i];
            const double ceiling = point.speedCeiling;
            const double e = point.speed - ceiling;
            if (e > std::abs(ceiling) * rel + abs) {
                // Excess speed counts relative to ceilings above 1 and absolutely below: 12 over
                // 10 scores 0.2, and 0.6 over 0.5 scores 0.1. This keeps tiny ceilings from
                // dominating.
                const double score = ceiling > 1.0 ? e / ceiling : e;
                if (score > worstScore) {
                    worstScore = score;
                    worst = i;
                    worstIsAcceleration = false;
                }
            }
            const NativeAccelerationWindow window = accelerationWindow(point, point.speed, config);
            double score = 0.0;
            if (!window.feasible) {
                if (point.isPrescribed)
                    return speedProfileFailure(C::InfeasibleBoundary, 15,
                                          "A prescribed anchor acceleration violates an axis limit", point.arcLength,
                                          point.acceleration, 0.0);
                // An infeasible window offers no distance to measure, so the full bound stands in
                // for the excess.
                score = bound / scale;
            } else if (!windowContains(window, point.acceleration, config)) {
                if (point.isPrescribed)
                    return speedProfileFailure(C::InfeasibleBoundary, 15,
                                          "A prescribed anchor acceleration violates an axis limit", point.arcLength,
                                          point.acceleration, std::max(std::abs(window.lo), std::abs(window.hi)));
                score = std::max(point.acceleration - window.hi, window.lo - point.acceleration) / scale;
            }
            if (score > worstScore) {
                worstScore = score;
                worst = i;
                worstIsAcceleration = true;
            }
        }
        // No point broke a ceiling or a window, so the speeds and accelerations now stored in the
        // points are the result.
        if (worst == n)
            return std::nullopt;

        const NativeConstraintPoint &point = points[worst];
        const double vlim = std::min(point.speedCeiling, point.speed);
        // Lowering the speed to the ceiling does not cure an acceleration violation, so such a
        // point becomes a contact at a speed where zero acceleration is allowed.
        if (worstIsAcceleration || active[worst]) {
            const double z = zeroAccelerationSpeed(point, vlim, config);
            if (!std::isfinite(z))
                return speedProfileFailure(C::ProfileFailure, 15, "No axis-feasible zero-acceleration contact state exists",
                                      point.arcLength);
            const double v = std::min(z, vlim);
            // An existing contact must drop by more than the tolerance, or the rounds would repeat
            // the same profile.
            if (active[worst] && !(v < contact[worst] - (std::abs(contact[worst]) * rel + abs)))
                return speedProfileFailure(C::ProfileFailure, 15,
                                      "Active contact could not make progress toward a feasible state",
                                      point.arcLength, v, contact[worst]);
            active[worst] = 1;
            contact[worst] = v;
        } else {
            active[worst] = 1;
            // This point only exceeded its ceiling, so vlim is that ceiling.
            contact[worst] = vlim;
        }
    }
    // Reached when n rounds have passed and the last one still found a violation.
    return makePlanFailure(C::ProfileFailure, 15, "Geometry contacts did not converge to a coherent jerk-bounded profile");
}

} // namespace FiberInkvane::NativePlanning
