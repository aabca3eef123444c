/*
 * Joins the middles of two overlapping corners with one blend in which each axis switches its jerk
 * once. MidStates first tries the corners as they are, through cascadeOverlappingParams. If that
 * fails and the transition is not locked, updateAdjacentCorners slows one corner or both in search
 * of a blend that checkCurrentParams accepts, which changes the corner objects themselves. The
 * outcome lands in overlappingParams and valid. computeStates samples that stored blend from the
 * previous corner's middle, so it has to run after a parameter update.
 */
#include "planning/legacy/trajectory/OverlappingTransition.h"

#include "planning/legacy/trajectory/CornerTransition.h"
#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <algorithm>
#include <cmath>

namespace trajectoryPlanner {

namespace {

// Seeds the shortest-duration scan: a candidate has to be shorter than this to be taken.
constexpr double kBridgeNoResult = 100000.0;
// Lies far below zero, so the first feasible corner pair beats it, even one at speed 0.
constexpr double kBridgeNoSpeed = -1000000.0;

// Jerk profile of one axis: J1 holds until k·T, J2 from there to T.
struct BridgeAxis
{
    double k = 0.0;
    double J1 = 0.0;
    double J2 = 0.0;
};

// Jerks before and after the switch at k·T that reach the end speed and
// acceleration of one axis.
void bridgeJerks(BridgeAxis &axis, double T, double V0, double A0, double V1, double A1)
{
    // dv is the speed change that the start acceleration alone does not supply. The end speed and
    // end acceleration give two linear conditions for J1 and J2: T = 2, k = 0.5, dv = 1 and da = 0
    // lead to 1 and −1. A k of exactly 0 or 1 divides by zero, and the jerk test in
    // checkCurrentParams refuses the result.
    const double dv = V1 - V0 - A0 * T;
    const double da = A1 - A0;
    const double k = axis.k;
    axis.J1 = (2 * dv - da * (1 - k) * T) / (k * T * T);
    axis.J2 = ((2 - k) * T * da - 2 * dv) / ((1 - k) * T * T);
}

// Solves one axis for a known T. Eliminating both jerks from the three end conditions leaves an
// equation linear in k. Going from rest at 0 to position 1 and speed 1 in T = 2, without
// acceleration at either end, gives k = (6 − 8) / (2 · −2) = 0.5. A zero denominator makes k
// infinite or NaN, which the callers' range checks refuse.
BridgeAxis bridgeSolveAxis(double T, double P0, double V0, double A0, double P1, double V1, double A1)
{
    BridgeAxis axis;
    axis.k = (6 * (P1 - P0) - 2 * (V0 + 2 * V1) * T + A1 * T * T) / (T * (2 * (V0 - V1) + (A0 + A1) * T));
    bridgeJerks(axis, T, V0, A0, V1, A1);
    return axis;
}

// One axis of a motion state, so that the ratio solve can treat x and y alike.
struct BridgeAxisState
{
    double P;
    double V;
    double A;
};

// Ratio solve: the ratio of one axis (the "given" one) is fixed, T comes from
// that axis' position condition and the other axis follows.
OverlappingParams bridgeRatioSolve(double k, const BridgeAxisState &g0, const BridgeAxisState &g1,
                                   const BridgeAxisState &o0, const BridgeAxisState &o1, double Tm, bool givenIsX)
{
    OverlappingParams none;
    none.T = -1;
    // With k fixed, the position condition turns into B·T² + 2e·T − 6·(g1.P − g0.P) = 0, and disc
    // is a quarter of its discriminant.
    const double B = (k - 1) * g1.A + k * g0.A;
    const double e = (1 + k) * g0.V + (2 - k) * g1.V;
    const double disc = e * e + 6 * B * (g1.P - g0.P);
    // Negated so that a NaN is refused together with negative values.
    if (!(disc >= 0))
        return none;
    const double root = std::sqrt(disc);
    // B = 0 makes these infinite or NaN, and the window test below drops both.
    const double roots[2] = {-(e + root) / B, (root - e) / B};
    OverlappingParams candidates[2];
    bool ok[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const double T = roots[i];
        // Only durations below twice the mean-speed estimate count as plausible.
        if (!(T >= 0) || !(T < 2 * Tm))
            continue;
        // Both axes share one T, so the other axis gets its ratio from it, and that switch must
        // fall inside the blend.
        const BridgeAxis other = bridgeSolveAxis(T, o0.P, o0.V, o0.A, o1.P, o1.V, o1.A);
        if (!(other.k >= 0 && other.k <= 1))
            continue;
        BridgeAxis given;
        given.k = k;
        bridgeJerks(given, T, g0.V, g0.A, g1.V, g1.A);
        OverlappingParams c;
        c.T = T;
        if (givenIsX) {
            c.kx = k;
            c.Jx1 = given.J1;
            c.Jx2 = given.J2;
            c.ky = other.k;
            c.Jy1 = other.J1;
            c.Jy2 = other.J2;
        } else {
            c.ky = k;
            c.Jy1 = given.J1;
            c.Jy2 = given.J2;
            c.kx = other.k;
            c.Jx1 = other.J1;
            c.Jx2 = other.J2;
        }
        candidates[i] = c;
        ok[i] = OverlappingTransition::checkCurrentParams(c);
    }
    // When both roots are feasible the shorter blend wins; with neither, T stays −1.
    OverlappingParams chosen = none;
    if (ok[0] && ok[1])
        chosen = candidates[0].T < candidates[1].T ? candidates[0] : candidates[1];
    else if (ok[0])
        chosen = candidates[0];
    else if (ok[1])
        chosen = candidates[1];
    if (!OverlappingTransition::checkCurrentParams(chosen))
        chosen.T = -1;
    return chosen;
}

// Distance divided by the average of the two end speeds: 5 units between speeds 4 and 6 take 1. If
// both speeds are 0 the result is infinite or NaN, and no estimate built on it passes the checks.
double bridgeMeanTime(const MotionState &from, const MotionState &to)
{
    return 2 * std::hypot(to.P.x - from.P.x, to.P.y - from.P.y)
        / (std::hypot(from.V.x, from.V.y) + std::hypot(to.V.x, to.V.y));
}

} // namespace

// Both corners are dereferenced here and must exist. mode has to be set before updateParams, which
// reads it to choose the corner to slow, so construction alone can already change a corner.
// cornerDistance is taken once and does not follow later changes of pc.
OverlappingTransition::OverlappingTransition(CornerTransition *previousCorner, CornerTransition *nextCorner, int mode)
    : previousCorner(previousCorner)
    , nextCorner(nextCorner)
{
    kind = OverlappingKind;
    this->mode = mode;
    cornerDistance = std::hypot(nextCorner->pc.x - previousCorner->pc.x, nextCorner->pc.y - previousCorner->pc.y);
    OverlappingTransition::updateParams();
}

bool OverlappingTransition::update()
{
    return updateParams();
}

// Without overlap this answers false and leaves valid and overlappingParams as they were.
bool OverlappingTransition::updateParams()
{
    if (cornersOverlap())
        return updateOverlappingParams();
    return false;
}

bool OverlappingTransition::cornersOverlap() const
{
    // Legs that just touch do not overlap: a distance of 10 with Lc 5 and 5 gives 0, while 6 and 5
    // give −1.
    return cornerDistance - (previousCorner->Lc + nextCorner->Lc) < 0;
}

// Accepts a blend only if it lasts longer than 1e-4, both switches lie within it and all four
// jerks keep to Jmax with a tolerance of 0.1. The default (T = 0) and the −1 marker both fail, as
// does a NaN in any field.
bool OverlappingTransition::checkCurrentParams(const OverlappingParams &p)
{
    return isGreaterBeyond(p.T, 0, 1e-4) && p.kx >= 0 && p.kx <= 1 && p.ky >= 0 && p.ky <= 1
        && isLessOrEqualWithin(std::abs(p.Jx1), Jmax, 0.1) && isLessOrEqualWithin(std::abs(p.Jx2), Jmax, 0.1)
        && isLessOrEqualWithin(std::abs(p.Jy1), Jmax, 0.1) && isLessOrEqualWithin(std::abs(p.Jy2), Jmax, 0.1);
}

OverlappingParams OverlappingTransition::getMeanSpeedOverlappingParams(const MotionState &from, const MotionState &to)
{
    OverlappingParams p;
    p.T = bridgeMeanTime(from, to);
    const BridgeAxis x = bridgeSolveAxis(p.T, from.P.x, from.V.x, from.A.x, to.P.x, to.V.x, to.A.x);
    const BridgeAxis y = bridgeSolveAxis(p.T, from.P.y, from.V.y, from.A.y, to.P.y, to.V.y, to.A.y);
    p.kx = x.k;
    p.Jx1 = x.J1;
    p.Jx2 = x.J2;
    p.ky = y.k;
    p.Jy1 = y.J1;
    p.Jy2 = y.J2;
    // The member's kx changes even when the estimate is refused, so code that probes blends resets
    // or overwrites the whole member afterwards.
    overlappingParams.kx = p.kx;
    valid = checkCurrentParams(p);
    if (!valid)
        p.T = -1;
    return p;
}

OverlappingParams OverlappingTransition::getXRatioOverlappingParams(double kx, const MotionState &from,
                                                                    const MotionState &to)
{
    return bridgeRatioSolve(kx, {from.P.x, from.V.x, from.A.x}, {to.P.x, to.V.x, to.A.x},
                            {from.P.y, from.V.y, from.A.y}, {to.P.y, to.V.y, to.A.y}, bridgeMeanTime(from, to), true);
}

OverlappingParams OverlappingTransition::getYRatioOverlappingParams(double ky, const MotionState &from,
                                                                    const MotionState &to)
{
    return bridgeRatioSolve(ky, {from.P.y, from.V.y, from.A.y}, {to.P.y, to.V.y, to.A.y},
                            {from.P.x, from.V.x, from.A.x}, {to.P.x, to.V.x, to.A.x}, bridgeMeanTime(from, to), false);
}

OverlappingParams OverlappingTransition::cascadeOverlappingParams(const MotionState &from, const MotionState &to, bool full)
{
    OverlappingParams r = getMeanSpeedOverlappingParams(from, to);
    if ((valid = checkCurrentParams(r)))
        return r;
    r = getXRatioOverlappingParams(0.5, from, to);
    if ((valid = checkCurrentParams(r)))
        return r;
    r = getYRatioOverlappingParams(0.5, from, to);
    // Without full the last estimate is returned even if it failed, with T = −1 and valid false,
    // so callers check it again.
    if ((valid = checkCurrentParams(r)) || !full)
        return r;
    for (int axis = 0; axis < 2; ++axis) {
        // The scan's starting point is no blend: with all its other values 0
        // it would pass the check and send the head off at 0 jerk for
        // 100000 s, so only a candidate actually found may be taken.
        OverlappingParams best;
        best.T = kBridgeNoResult;
        bool found = false;
        for (int i = 0; i < 16; ++i) {
            // Runs from 0.1 to 0.85. The shortest blend of the x scan is taken, and y is scanned
            // only when x offers none.
            const double ratio = 0.1 + i * 0.05;
            const OverlappingParams c = axis == 0 ? getXRatioOverlappingParams(ratio, from, to)
                                                  : getYRatioOverlappingParams(ratio, from, to);
            if (c.T > 0 && c.T < best.T) {
                best = c;
                found = true;
            }
        }
        valid = found && checkCurrentParams(best);
        if (valid)
            return best;
    }
    return r;
}

// Rereads both corners on each call, so it reflects any slowing done since. A failed search leaves
// default parameters with T = 0.
bool OverlappingTransition::MidStates()
{
    vck = previousCorner->Vc;
    vck1 = nextCorner->Vc;
    const MotionState from = CornerTransition::cornerMidState(previousCorner->getCornerParams());
    const MotionState to = CornerTransition::cornerMidState(nextCorner->getCornerParams());
    const OverlappingParams r = cascadeOverlappingParams(from, to, true);
    overlappingParams = OverlappingParams();
    valid = checkCurrentParams(r);
    if (valid)
        overlappingParams = r;
    return valid;
}

// Tries each pair of factors from 1.0 down to 0.15 on copies of the corner parameters. The corners
// stay untouched; the chosen factors are left in previousAlpha and nextAlpha for the caller to
// apply.
OverlappingParams OverlappingTransition::getAdjustedOverlappingParams()
{
    const CornerParams P = previousCorner->getCornerParams();
    const CornerParams N = nextCorner->getCornerParams();
    OverlappingParams result;
    result.T = kBridgeNoResult;
    previousAlpha = nextAlpha = 1.0;
    double bestPrevious = kBridgeNoSpeed;
    double bestNext = kBridgeNoSpeed;
    bool found = false;
    bool lastValid = false;
    for (int i = 0; i < 18; ++i) {
        const double a = 1.0 - i * 0.05;
        const CornerParams sp = CornerTransition::scaledCornerParams(a, P);
        const MotionState fromA = CornerTransition::cornerMidState(sp);
        for (int j = 0; j < 18; ++j) {
            const double b = 1.0 - j * 0.05;
            const CornerParams sn = CornerTransition::scaledCornerParams(b, N);
            const OverlappingParams r = cascadeOverlappingParams(fromA, CornerTransition::cornerMidState(sn), true);
            lastValid = valid;
            // Maximises the slower of the two speeds: 40 and 60 beat 30 and 90. The strict
            // comparison lets the earlier pair, with the higher factors, win a tie.
            if (r.T > 0 && std::min(sp.Vc, sn.Vc) > std::min(bestPrevious, bestNext)) {
                bestPrevious = sp.Vc;
                bestNext = sn.Vc;
                previousAlpha = a;
                nextAlpha = b;
                result = r;
                found = true;
            }
        }
    }
    valid = lastValid;
    if (!found) {
        valid = false;
        result.T = -1;
    }
    return result;
}

void OverlappingTransition::applyAdjustedOverlappingParams()
{
    const OverlappingParams r = getAdjustedOverlappingParams();
    // Must come before the corners are touched, so that a failed search does not slow them by
    // leftover factors.
    if (!checkCurrentParams(r))
        return;
    previousCorner->updateCornerParamsFromAlpha(previousAlpha);
    nextCorner->updateCornerParamsFromAlpha(nextAlpha);
    vck = previousCorner->Vc;
    vck1 = nextCorner->Vc;
    valid = true;
    overlappingParams = r;
}

// Keeps the next corner fixed and lowers the previous one's factor from 1.0 to 0.15, stopping at
// the first blend that passes and so at the least slowing.
void OverlappingTransition::updatePreviousCorner()
{
    const CornerParams P = previousCorner->getCornerParams();
    const MotionState to = CornerTransition::cornerMidState(nextCorner->getCornerParams());
    OverlappingParams r;
    r.T = -1;
    for (int i = 0; i < 18; ++i) {
        const double alpha = 1.0 - i * 0.05;
        const CornerParams sp = CornerTransition::scaledCornerParams(alpha, P);
        r = cascadeOverlappingParams(CornerTransition::cornerMidState(sp), to, false);
        if (checkCurrentParams(r)) {
            previousAlpha = alpha;
            break;
        }
    }
    // Clears what the probes left in the member before the outcome is stored.
    overlappingParams = OverlappingParams();
    valid = checkCurrentParams(r);
    if (valid) {
        previousCorner->updateCornerParamsFromAlpha(previousAlpha);
        vck = previousCorner->Vc;
        overlappingParams = r;
        return;
    }
    // A corner already at rest cannot be slowed further, so the search ends with valid false.
    if (isZeroWithin(nextCorner->Vc, 1e-8))
        return;
    // The pair search below starts from this reduced corner, and the reduction stays even if that
    // search fails.
    nextCorner->updateCornerParamsFromAlpha(0.9);
    vck1 = nextCorner->Vc;
    applyAdjustedOverlappingParams();
}

// Mirror image of updatePreviousCorner with the previous corner fixed, but with one more step,
// down to a factor of 0.1.
void OverlappingTransition::updateNextCorner()
{
    const CornerParams N = nextCorner->getCornerParams();
    const MotionState from = CornerTransition::cornerMidState(previousCorner->getCornerParams());
    OverlappingParams r;
    r.T = -1;
    for (int i = 0; i < 19; ++i) {
        const double alpha = 1.0 - i * 0.05;
        const CornerParams sn = CornerTransition::scaledCornerParams(alpha, N);
        r = cascadeOverlappingParams(from, CornerTransition::cornerMidState(sn), false);
        if (checkCurrentParams(r)) {
            nextAlpha = alpha;
            break;
        }
    }
    overlappingParams = OverlappingParams();
    valid = checkCurrentParams(r);
    if (valid) {
        nextCorner->updateCornerParamsFromAlpha(nextAlpha);
        vck1 = nextCorner->Vc;
        overlappingParams = r;
        return;
    }
    if (isZeroWithin(previousCorner->Vc, 1e-8))
        return;
    previousCorner->updateCornerParamsFromAlpha(0.9);
    vck = previousCorner->Vc;
    applyAdjustedOverlappingParams();
}

void OverlappingTransition::updateAdjacentCorners()
{
    if (mode != 0)
        updatePreviousCorner();
    else
        updateNextCorner();
}

bool OverlappingTransition::updateOverlappingParams()
{
    const bool r = MidStates();
    // Locking does not stop MidStates from refreshing the blend; it only keeps the corners from
    // being slowed.
    if (r || locked)
        return r;
    updateAdjacentCorners();
    return valid;
}

void OverlappingTransition::computeStates()
{
    if (isZeroWithin(totalTime(), 1e-8))
        return;
    states.clear();
    const OverlappingParams &p = overlappingParams;
    // Catches the −1 marker and NaN after the clear, so an infeasible blend ends with no samples.
    if (!(p.T >= 0))
        return;
    // Motion of one axis since origin under constant jerk J; J2 takes over at switchTime.
    struct Phase
    {
        double origin;
        double P;
        double V;
        double A;
        double J;
        double switchTime;
        double J2;
        bool switched;
    };
    // The blend was solved from this corner's middle, so the corner must not change between the
    // parameter update and the sampling.
    const CornerTransition *c = previousCorner;
    Phase x{0.0, c->Pm.x, c->Vm.x, c->Am.x, p.Jx1, p.kx * p.T, p.Jx2, false};
    Phase y{0.0, c->Pm.y, c->Vm.y, c->Am.y, p.Jy1, p.ky * p.T, p.Jy2, false};
    // Integrates exactly to the switch time and restarts there with J2, at most once per axis. A
    // sample right on the switch still belongs to the first phase: with T = 2 and k = 0.5, sample
    // 10 at t = 1 reports J1 and sample 11 reports J2.
    auto advance = [](Phase &a, double t) {
        if (a.switched || t <= a.switchTime)
            return;
        const double d = a.switchTime - a.origin;
        // The new phase is built completely from the old values before it replaces them.
        a = Phase{a.switchTime, a.P + a.V * d + a.A * d * d / 2 + a.J * d * d * d / 6,
                  a.V + a.A * d + a.J * d * d / 2, a.A + a.J * d, a.J2, a.switchTime, a.J2, true};
    };
    auto at = [](const Phase &a, double t, double &P, double &V, double &A) {
        const double d = t - a.origin;
        P = a.P + a.V * d + a.A * d * d / 2 + a.J * d * d * d / 6;
        V = a.V + a.A * d + a.J * d * d / 2;
        A = a.A + a.J * d;
    };
    // Sample times by index, so rounding never loses the final state.
    for (int i = 0; i <= 20; ++i) {
        const double t = i == 20 ? p.T : i * (p.T / 20);
        // Both axes must move past their switch before they are evaluated at t, or the first jerk
        // would be carried on too far.
        advance(x, t);
        advance(y, t);
        double px, vx, ax, py, vy, ay;
        at(x, t, px, vx, ax);
        at(y, t, py, vy, ay);
        MotionState m;
        m.T = t;
        m.time = t;
        m.P = Point2D(px, py);
        m.V = Point2D(vx, vy);
        m.A = Point2D(ax, ay);
        m.J = Point2D(x.J, y.J);
        states.push_back(m);
    }
}

} // namespace trajectoryPlanner
