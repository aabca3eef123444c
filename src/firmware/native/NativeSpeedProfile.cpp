/*
 * Finds a speed and a path acceleration for each constraint point that keep, within tolerance, the
 * speed ceilings and the acceleration and jerk limits of both axes. buildSpeedProfile works with
 * contacts, points where the profile is pinned to a speed. Each round lowers contact speeds to
 * what ramps can reach, joins neighbouring contacts by the fastest ramps, checks the whole grid
 * and makes the worst violation a new or slower contact. Results go into the points themselves,
 * which must be ordered by arc length.
 */
#include "firmware/native/NativeSpeedProfile.h"

#include "firmware/native/NativeRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FirmwareMirror::NativePlanning {

namespace {

constexpr double kProfileNaN = std::numeric_limits<double>::quiet_NaN();

// The bounds may come in either order, since dividing by a negative factor swaps them. The result
// can be empty, lo above hi, which the callers test.
void profileIntersect(AccelerationInterval &interval, double b1, double b2)
{
    interval.lo = std::max(interval.lo, std::min(b1, b2));
    interval.hi = std::min(interval.hi, std::max(b1, b2));
}

// x' a + x'' v^2 within maxAcceleration.
bool profileAxisAcceleration(AccelerationInterval &interval, double d1, double d2, double v, double maxAcceleration,
                             const NativePathPlannerConfig &config)
{
    const double centripetal = d2 * v * v;
    // When the path runs across this axis, its acceleration does not act on it, so only the
    // curvature term must fit and the division is avoided. Otherwise, d1 = 0.5, d2 = 0.1, v = 10
    // and a limit of 20 give a curvature term of 10 and bounds of -30 / 0.5 = -60 and 10 / 0.5 =
    // 20.
    if (std::fabs(d1) <= 1e-12)
        return withinTolerance(centripetal, maxAcceleration, config);
    profileIntersect(interval, (-maxAcceleration - centripetal) / d1, (maxAcceleration - centripetal) / d1);
    return !(interval.lo > interval.hi + config.absoluteTolerance);
}

// x' j + 3 x'' v a + x''' v^3 within maxJerk for every |j| <= J.
bool profileAxisJerk(AccelerationInterval &interval, double d1, double d2, double d3, double v, double maxJerk,
                     double J, const NativePathPlannerConfig &config)
{
    const double slack = toleranceOf(maxJerk, config);
    // The path jerk may use up to |d1| J of the axis limit, and only the rest is left for the
    // curvature terms: d1 = 0.8, J = 100 and a limit of 120 leave 40. A shortfall within the slack
    // counts as 0, so rounding does not reject a point.
    double budget = maxJerk - std::fabs(d1) * J;
    if (budget < -slack)
        return false;
    budget = std::max(budget, 0.0);
    const double h = 3.0 * d2 * v;
    const double c = d3 * v * v * v;
    if (std::fabs(h) <= 1e-12)
        return !(std::fabs(c) > budget + slack);
    profileIntersect(interval, (-budget - c) / h, (budget - c) / h);
    return !(interval.lo > interval.hi + config.absoluteTolerance);
}

// Rest here means zero path acceleration at speed v, not standing still.
bool profileAdmitsRest(const ConstraintPoint &point, double v, const NativePathPlannerConfig &config)
{
    const AccelerationInterval interval = accelerationInterval(point, v, config);
    return interval.feasible && intervalContains(interval, 0.0, config);
}

PlanningError profileLimitError(std::uint32_t category, std::uint32_t code, const char *message, double arcLength,
                                double value, double limit)
{
    PlanningError error = planningError(category, code, message, arcLength);
    error.value = value;
    error.limit = limit;
    return error;
}

// Parallel lists: index[k] is a position in the grid, ascending, and speed[k] the speed there.
// They are refilled in every round of buildSpeedProfile.
struct ProfileContacts
{
    std::vector<std::size_t> index;
    std::vector<double> speed;
};

// Lowers contact speeds until each can be reached from its neighbours;
// a prescribed speed that cannot be is an error.
std::optional<PlanningError> profileReachabilitySweeps(const NativePathPlannerConfig &config,
                                                       const std::vector<ConstraintPoint> &points,
                                                       ProfileContacts &contacts, double A, double J)
{
    std::vector<double> &v = contacts.speed;
    const std::size_t m = v.size();
    const auto arc = [&](std::size_t k) { return points[contacts.index[k]].arcLength; };
    std::size_t sweeps = 0;
    bool changed = true;
    // Lowering a speed in one direction can put a neighbour out of reach in the other, so forward
    // and backward sweeps repeat until nothing changes. Speeds only go down.
    while (changed && sweeps < 2 * m) {
        changed = false;
        for (std::size_t k = 1; k < m; ++k) {
            if (k % 32 == 0 && cancellationRequested(config))
                return planningCancelled();
            const double r = reachableSpeed(v[k - 1], arc(k) - arc(k - 1), v[k], A, J);
            if (v[k] > r + toleranceOf(r, config)) {
                const ConstraintPoint &point = points[contacts.index[k]];
                if (point.prescribed)
                    return profileLimitError(3, 14, "A prescribed anchor velocity is not forward reachable",
                                             point.arcLength, v[k], r);
                v[k] = r;
                changed = true;
            }
        }
        ++sweeps;
        for (std::size_t step = 1; step < m; ++step) {
            if (step % 32 == 0 && cancellationRequested(config))
                return planningCancelled();
            const std::size_t k = m - 1 - step;
            const double r = reachableSpeed(v[k + 1], arc(k + 1) - arc(k), v[k], A, J);
            if (v[k] > r + toleranceOf(r, config)) {
                const ConstraintPoint &point = points[contacts.index[k]];
                if (point.prescribed)
                    return profileLimitError(3, 14, "A prescribed anchor velocity is not backward reachable",
                                             point.arcLength, v[k], r);
                v[k] = r;
                changed = true;
            }
        }
        ++sweeps;
    }
    return std::nullopt;
}

// The fastest ramps up from one contact and down to the next.
void profileBetweenContacts(const NativePathPlannerConfig &config, std::vector<ConstraintPoint> &points,
                            std::size_t i, double vi, std::size_t j, double vj, double A, double J)
{
    const double si = points[i].arcLength;
    const double sj = points[j].arcLength;
    const double peak = peakSpeed(vi, vj, sj - si, config.feed, A, J);
    const bool rises = !(peak <= vi + 1e-12);
    const bool falls = !(peak <= vj + 1e-12);
    // sa is where the climb ends and sd where the braking starts; the peak is held between them.
    // With A = J = 1, contacts at speed 0 that lie 30 apart and a feed of 4, each ramp takes 10,
    // so sa is si + 10 and sd is si + 20.
    const double sa = rises ? si + rampDistance(vi, peak, A, J) : si;
    const double sd = falls ? sj - rampDistance(vj, peak, A, J) : sj;
    points[i].profileSpeed = vi;
    // Contacts sit at zero acceleration, so neighbouring ramps join without a jump; only the two
    // ends of the grid take theirs from the config.
    points[i].profileAcceleration = i == 0 ? config.startAcceleration : 0.0;
    points[j].profileSpeed = vj;
    points[j].profileAcceleration = j + 1 == points.size() ? config.endAcceleration : 0.0;
    for (std::size_t k = i + 1; k < j; ++k) {
        ConstraintPoint &point = points[k];
        const double s = point.arcLength;
        RampState state{0.0, peak, 0.0};
        // Rounding or the reach tolerance can make the ramps overlap, with sa beyond sd; then the
        // midpoint decides which ramp a point belongs to.
        if (s <= sa && (sa <= sd || s <= 0.5 * (sa + sd))) {
            if (rises)
                state = rampStateAtDistance(s - si, vi, peak, A, J);
        } else if (s >= sd) {
            if (falls) {
                state = rampStateAtDistance(sj - s, vj, peak, A, J);
                // The braking ramp was evaluated backwards from its slow end, where the speed is
                // the same but the acceleration has the opposite sign.
                state.acceleration = -state.acceleration;
            }
        }
        point.profileSpeed = state.speed;
        point.profileAcceleration = state.acceleration;
    }
}

} // namespace

// Starts from the scalar limits and narrows the interval axis by axis. On failure lo and hi may be
// only partly narrowed, so feasible has to be tested before they are used.
AccelerationInterval accelerationInterval(const ConstraintPoint &point, double v, const NativePathPlannerConfig &config)
{
    const double A = scalarAcceleration(config);
    const double J = scalarJerk(config);
    const NativeGeometry::NativePathPoint &p = point.point;
    AccelerationInterval interval{-A, A, false};
    if (!profileAxisAcceleration(interval, p.tangent.x, p.curvatureVector.x, v, config.maxAccelerationX, config)
        || !profileAxisAcceleration(interval, p.tangent.y, p.curvatureVector.y, v, config.maxAccelerationY, config)
        || !profileAxisJerk(interval, p.tangent.x, p.curvatureVector.x, p.curvatureVectorRate.x, v, config.maxJerkX, J,
                            config)
        || !profileAxisJerk(interval, p.tangent.y, p.curvatureVector.y, p.curvatureVectorRate.y, v, config.maxJerkY, J,
                            config))
        return interval;
    interval.feasible = true;
    return interval;
}

bool intervalContains(const AccelerationInterval &interval, double a, const NativePathPlannerConfig &config)
{
    return interval.lo - toleranceOf(interval.lo, config) <= a && a <= interval.hi + toleranceOf(interval.hi, config);
}

// At zero acceleration the axis loads grow with v^2 and v^3, so the admissible speeds run from 0
// up to one limit, which bisection approaches from below. If only acceleration binds, a limit of
// 10 and a curvature component of 0.1 give v = 10. NaN means that not even speed 0 is admissible.
double zeroAccelerationSpeed(const ConstraintPoint &point, double vMax, const NativePathPlannerConfig &config)
{
    const double v = std::max(vMax, 0.0);
    if (profileAdmitsRest(point, v, config))
        return v;
    if (!profileAdmitsRest(point, 0.0, config))
        return kProfileNaN;
    double lo = 0.0;
    double hi = v;
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi)
            break;
        if (profileAdmitsRest(point, mid, config))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Returns no value on success. An error can leave the points partly written, with changed ceilings
// and prescribed marks and the profile values of an unfinished round.
std::optional<PlanningError> buildSpeedProfile(const NativePathPlannerConfig &config,
                                               std::vector<ConstraintPoint> &points)
{
    const std::size_t n = points.size();
    if (n < 2)
        return planningError(2, 9, "Constraint grid has fewer than two points");
    const double A = scalarAcceleration(config);
    const double J = scalarJerk(config);
    ConstraintPoint &first = points.front();
    ConstraintPoint &last = points.back();
    if (config.boundaryMode == 1) {
        const double lower = std::min(first.ceiling, last.ceiling);
        first.ceiling = lower;
        last.ceiling = lower;
    }

    for (ConstraintPoint &point : points)
        point.prescribed = false;
    first.prescribed = true;
    first.prescribedSpeed = config.startSpeed;
    // The start speed is taken as given, so the ceiling gives way to it; an end speed above its
    // ceiling fails the check below instead.
    if (first.ceiling < config.startSpeed)
        first.ceiling = config.startSpeed;
    last.prescribed = true;
    last.prescribedSpeed = config.endSpeed;
    // Anchors come after the two ends, so an anchor at an end replaces its configured speed by 0.
    for (ConstraintPoint &point : points) {
        if (point.anchor) {
            point.prescribed = true;
            point.prescribedSpeed = 0.0;
        }
    }
    for (const ConstraintPoint &point : points) {
        if (point.prescribed && point.prescribedSpeed > point.ceiling + toleranceOf(point.ceiling, config))
            return profileLimitError(3, 14, "A prescribed scalar boundary velocity exceeds its feasible ceiling",
                                     point.arcLength, point.prescribedSpeed, point.ceiling);
    }

    std::vector<char> active(n, 0);
    std::vector<double> target(n, kProfileNaN);
    for (std::size_t k = 0; k < n; ++k) {
        const ConstraintPoint &point = points[k];
        if (point.prescribed) {
            active[k] = 1;
            target[k] = point.prescribedSpeed;
            continue;
        }
        if (k == 0 || k + 1 == n)
            continue;
        const double c = point.ceiling;
        const double tol = toleranceOf(c, config);
        const double left = points[k - 1].ceiling;
        const double right = points[k + 1].ceiling;
        // The first contacts are low points of the ceiling: not above either neighbour and clearly
        // below at least one. For ceilings 50, 20, 20, 20, 50 the outer two of the 20s qualify,
        // but not the middle one.
        if (c <= left + tol && c <= right + tol && (c < left - tol || c < right - tol)) {
            active[k] = 1;
            target[k] = zeroAccelerationSpeed(point, c, config);
        }
    }

    ProfileContacts contacts;
    const double scale = std::max(A, 1.0);
    for (std::size_t iteration = 0; iteration < n; ++iteration) {
        if (cancellationRequested(config))
            return planningCancelled();
        contacts.index.clear();
        contacts.speed.clear();
        for (std::size_t k = 0; k < n; ++k) {
            if (!active[k])
                continue;
            const ConstraintPoint &point = points[k];
            // The argument order matters: std::min returns its first argument when the comparison
            // with NaN fails, so a NaN target survives to the test below.
            const double v = point.prescribed ? point.prescribedSpeed : std::min(target[k], point.ceiling);
            if (!std::isfinite(v))
                return planningError(5, 15, "An active contact has no finite axis-feasible velocity", point.arcLength);
            contacts.index.push_back(k);
            contacts.speed.push_back(v);
        }
        if (auto error = profileReachabilitySweeps(config, points, contacts, A, J))
            return error;
        // The first and last points are prescribed and thus contacts, so these spans cover the
        // whole grid and every point gets fresh values.
        for (std::size_t c = 0; c + 1 < contacts.index.size(); ++c) {
            if (cancellationRequested(config))
                return planningCancelled();
            profileBetweenContacts(config, points, contacts.index[c], contacts.speed[c], contacts.index[c + 1],
                                   contacts.speed[c + 1], A, J);
        }

        bool violated = false;
        bool worstIsAcceleration = false;
        double worstMeasure = 0.0;
        std::size_t worst = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const ConstraintPoint &point = points[k];
            const double v = point.profileSpeed;
            const double a = point.profileAcceleration;
            bool found = false;
            bool isAcceleration = false;
            double measure = 0.0;
            const double excess = v - point.ceiling;
            if (excess > toleranceOf(point.ceiling, config)) {
                found = true;
                // Relative above a ceiling of 1, absolute below it: 60 over a ceiling of 50
                // measures 0.2. Acceleration excess is divided by max(A, 1), so the two kinds can
                // be compared.
                measure = point.ceiling > 1.0 ? excess / point.ceiling : excess;
            }
            const AccelerationInterval interval = accelerationInterval(point, v, config);
            double accelerationMeasure = -1.0;
            if (!interval.feasible) {
                if (point.prescribed)
                    return profileLimitError(3, 15, "A prescribed anchor acceleration violates an axis limit",
                                             point.arcLength, a, 0.0);
                // An infeasible point has no usable interval to measure against, so it counts as
                // an excess of the full A.
                accelerationMeasure = A / scale;
            } else if (!intervalContains(interval, a, config)) {
                if (point.prescribed)
                    return profileLimitError(3, 15, "A prescribed anchor acceleration violates an axis limit",
                                             point.arcLength, a, std::max(std::fabs(interval.lo), std::fabs(interval.hi)));
                accelerationMeasure = std::max(a - interval.hi, interval.lo - a) / scale;
            }
            if (accelerationMeasure >= 0.0 && (!found || accelerationMeasure > measure)) {
                found = true;
                isAcceleration = true;
                measure = accelerationMeasure;
            }
            if (found && (!violated || measure > worstMeasure)) {
                violated = true;
                worst = k;
                worstMeasure = measure;
                worstIsAcceleration = isAcceleration;
            }
        }
        if (!violated)
            return std::nullopt;

        const ConstraintPoint &point = points[worst];
        const double v = std::min(point.ceiling, point.profileSpeed);
        double vc = v;
        // A ceiling violation at a free point is met by a contact at the ceiling itself. An
        // acceleration violation, or a contact that still fails, needs a speed that the axes admit
        // at zero acceleration.
        if (worstIsAcceleration || active[worst]) {
            vc = zeroAccelerationSpeed(point, v, config);
            if (!std::isfinite(vc))
                return planningError(5, 15, "No axis-feasible zero-acceleration contact state exists", point.arcLength);
            vc = std::min(vc, v);
            // An existing contact must drop by more than the tolerance, else the next round would
            // repeat this one. A target of 20 may go to 15, but a new value of 20 ends in the
            // error.
            if (active[worst] && target[worst] - toleranceOf(target[worst], config) <= vc)
                return profileLimitError(5, 15, "Active contact could not make progress toward a feasible state",
                                         point.arcLength, vc, target[worst]);
        }
        active[worst] = 1;
        target[worst] = vc;
    }
    return planningError(5, 15, "Geometry contacts did not converge to a coherent jerk-bounded profile");
}

} // namespace FirmwareMirror::NativePlanning
