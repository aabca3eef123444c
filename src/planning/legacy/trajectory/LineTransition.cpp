/*
 * Plans the straight motion between two corners as up to seven phases: three to reach the cruise
 * speed F, a cruise, and three to meet the next corner's entry state. Boundary values are copied
 * from the corners, then the full profile is tried at Vmax. If it does not fit, a direct transfer
 * between the corner speeds is measured: spare length leads to a search for a lower cruise speed,
 * missing length to shrinking a corner. Corners are changed in place, so their values must be
 * copied again afterwards. computeStates samples the stored intervals.
 */
#include "planning/legacy/trajectory/LineTransition.h"

#include "planning/legacy/trajectory/CornerTransition.h"
#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <algorithm>
#include <cmath>

namespace trajectoryPlanner {

namespace {

constexpr double kStretchProfileTolerance = 1e-5;
constexpr double kStretchZero = 1e-8;
constexpr double kStretchFit = 0.001;
constexpr int kStretchMaxAdjustDepth = 30;

double stretchSign(double x)
{
    return std::signbit(x) ? -1.0 : 1.0;
}

// The tolerance widens the range at both ends, so rounding does not reject a speed meant to be 0
// or vmax.
bool stretchFeasibleSpeed(double v, double vmax)
{
    return isGreaterOrEqualWithin(v, 0, kStretchProfileTolerance)
        && isLessOrEqualWithin(v, vmax, kStretchProfileTolerance);
}

} // namespace

void copyMotionState(MotionState *destination, const MotionState &source)
{
    destination->T = source.T;
    destination->time = source.time;
    destination->P = Point2D(source.P.x, source.P.y);
    destination->V = Point2D(source.V.x, source.V.y);
    destination->A = Point2D(source.A.x, source.A.y);
    destination->J = Point2D(source.J.x, source.J.y);
}

// Both corners are dereferenced here and read or rescaled later, so they must be non-null and
// outlive the line.
LineTransition::LineTransition(CornerTransition *previousCorner, CornerTransition *nextCorner, int mode)
    : previousCorner(previousCorner)
    , nextCorner(nextCorner)
{
    kind = LineKind;
    this->mode = mode;
    F = Vmax;
    Lk = std::hypot(nextCorner->pc.x - previousCorner->pc.x, nextCorner->pc.y - previousCorner->pc.y);
    updateDirection();
    LineTransition::updateParams();
}

MotionLimits LineTransition::currentLimits()
{
    return MotionLimits{Vmax, Amax, Jmax};
}

void LineTransition::clearIntervals()
{
    T1 = T2 = T3 = T4 = T5 = T6 = T7 = 0.0;
}

bool LineTransition::update()
{
    return updateParams();
}

bool LineTransition::updateParams()
{
    updateBoundaryConditions();
    // A NaN length is no usable line either.
    valid = Llk >= 0;
    if (!valid)
        return false;
    updateTimeIntervals();
    return valid;
}

double LineTransition::totalTime() const
{
    return T1 + T2 + T3 + T4 + T5 + T6 + T7;
}

void LineTransition::updateDirection()
{
    angle = previousCorner->endAngle;
    direction = Point2D(std::cos(angle), std::sin(angle));
}

// Copies what the corners impose and drops the earlier plan, including a lowered F. Ack1 is
// negative because a corner is entered while decelerating. With Lk 100 and legs of 8 and 12, Llk
// is 80.
void LineTransition::updateBoundaryConditions()
{
    F = Vmax;
    A = D = Ja = Jd = 0.0;
    clearIntervals();
    Llk = Lk - (previousCorner->Lc + nextCorner->Lc);
    Vck = previousCorner->Vc;
    Ack = previousCorner->Ac;
    Vck1 = nextCorner->Vc;
    Ack1 = -nextCorner->Ac;
    Lck = previousCorner->Lc;
    Lck1 = nextCorner->Lc;
}

double LineTransition::updateCornerlessLength()
{
    Llk = Lk - (previousCorner->Lc + nextCorner->Lc);
    return Llk;
}

// Judges the stored Llk, so updateCornerlessLength or updateBoundaryConditions has to run after a
// corner changes.
bool LineTransition::cornersOverlap()
{
    valid = !(Llk < 0);
    return Llk < 0;
}

// Finds the profile of jerk, hold and opposite jerk between two speed and acceleration states,
// with its distance S. T1 = -1 marks infeasible input, so it has to be tested before the other
// results are used.
ThreeSegmentParams LineTransition::getThreeSegmentParams(const SegmentBoundary &b, const MotionLimits &m)
{
    const double v0 = b.vStart;
    const double a0 = b.aStart;
    const double v1 = b.vEnd;
    const double a1 = b.aEnd;
    const double tol = kStretchProfileTolerance;
    // The speed reached once a0 has been brought to zero at full jerk, and likewise the speed from
    // which a1 is reached. This catches a start below Vmax that must overshoot it: v0 99.8, a0 10
    // and Jmax 100 lead to 100.3.
    const double vp0 = v0 + a0 * std::abs(a0) / (2 * m.Jmax);
    const double vp1 = v1 - a1 * std::abs(a1) / (2 * m.Jmax);
    ThreeSegmentParams r;
    if (!(isLessOrEqualWithin(std::abs(a0), m.Amax, tol) && isLessOrEqualWithin(std::abs(a1), m.Amax, tol)
          && stretchFeasibleSpeed(v0, m.Vmax) && stretchFeasibleSpeed(v1, m.Vmax) && stretchFeasibleSpeed(vp0, m.Vmax)
          && stretchFeasibleSpeed(vp1, m.Vmax))) {
        r.T1 = -1;
        return r;
    }
    const double Jm = m.Jmax;
    const double dV = v1 - v0;
    const double s = stretchSign(a1 - a0);
    // The speed change of a single jerk phase from a0 to a1. If that already equals dV one phase
    // is enough; this also takes the case of no change at all, where Ap below would be a zero
    // divisor.
    const double dVj = (a1 * a1 - a0 * a0) * s / (2 * Jm);
    if (isEqualWithin(dV, dVj, tol)) {
        const double j = s * Jm;
        r.T1 = (a1 - a0) / j;
        r.A = a1;
        r.J = j;
        r.Jend = -j;
        r.S = (a1 * a1 * a1 / 6 - a0 * a0 * a1 / 2 + a0 * a0 * a0 / 3) / (Jm * Jm) + (a1 - a0) * v0 / j;
        return r;
    }
    const double j1 = std::signbit(dV - dVj) ? -Jm : Jm;
    const double w = j1 > 0 ? 1.0 : -1.0;
    // The time held at Amax after both jerk phases have made their share of dV. From speed 0 to 10
    // without end accelerations, Amax 10 and Jmax 100 give T2 0.9, T1 and T3 0.1 and S 5.5.
    double T2 = (w * dV - m.Amax * m.Amax / Jm + (a0 * a0 + a1 * a1) / (2 * Jm)) / m.Amax;
    double Ap;
    if (T2 > 0) {
        Ap = w * m.Amax;
    } else {
        // Amax is not reached, so the peak follows from dV and the end accelerations; a change of
        // 0.25 under those limits peaks at 5.
        T2 = 0;
        Ap = w * std::sqrt(dV * j1 + (a0 * a0 + a1 * a1) / 2);
    }
    r.T1 = (Ap - a0) / j1;
    r.T2 = T2;
    r.T3 = (Ap - a1) / j1;
    r.A = Ap;
    r.J = j1;
    r.Jend = -j1;
    r.S = (v1 * v1 - v0 * v0) / (2 * Ap) + (Ap / 2 - a1 + a1 * a1 / (2 * Ap)) * v1 / j1
        + (Ap / 2 - a0 + a0 * a0 / (2 * Ap)) * v0 / j1
        + ((a1 * a1 * a1 * a1 - a0 * a0 * a0 * a0) / (8 * Ap) + Ap * (a1 * a1 - a0 * a0) / 4
           + (a0 * a0 * a0 - a1 * a1 * a1) / 3)
            / (Jm * Jm);
    return r;
}

bool LineTransition::updateTimeIntervalsOnce()
{
    clearIntervals();
    const MotionLimits limits = currentLimits();
    const SegmentBoundary deceleration{F, 0.0, Vck1, Ack1};
    ThreeSegmentParams acc = getThreeSegmentParams(SegmentBoundary{Vck, Ack, F, 0.0}, limits);
    if (acc.T1 == -1) {
        // Vck and the square of Ack both scale with the square of the factor, so this one brings
        // the speed after the acceleration has faded to Vmax. A speed of 125 against a Vmax of 80
        // gives 0.8.
        previousCorner->updateCornerParamsFromAlpha(std::sqrt(Vmax / (Vck + Ack * std::abs(Ack) / (2 * Jmax))));
        updateBoundaryConditions();
        acc = getThreeSegmentParams(SegmentBoundary{Vck, Ack, F, 0.0}, limits);
    }
    ThreeSegmentParams dec = getThreeSegmentParams(deceleration, limits);
    if (dec.T1 == -1) {
        nextCorner->updateCornerParamsFromAlpha(std::sqrt(Vmax / (Vck1 - Ack1 * std::abs(Ack1) / (2 * Jmax))));
        updateBoundaryConditions();
        dec = getThreeSegmentParams(SegmentBoundary{F, 0.0, Vck1, Ack1}, limits);
    }
    const double rest = Llk - (acc.S + dec.S);
    if (isZeroWithin(rest, kStretchProfileTolerance)) {
        T4 = 0;
    } else {
        // A negative value stays in T4 on return, because searchCruiseSpeed compares it between
        // trials. Llk 20, distances of 12 and 10 and F 50 give -0.04.
        T4 = rest / F;
        if (T4 < 0)
            return false;
    }
    T1 = acc.T1;
    T2 = acc.T2;
    T3 = acc.T3;
    A = acc.A;
    Ja = acc.J;
    T5 = dec.T1;
    T6 = dec.T2;
    T7 = dec.T3;
    D = dec.A;
    Jd = dec.J;
    double *intervals[] = {&T1, &T2, &T3, &T4, &T5, &T6, &T7};
    bool allNonNegative = true;
    for (double *t : intervals) {
        if (isZeroWithin(*t, kStretchZero))
            *t = 0.0;
        // The negated test rejects NaN too, and the -1 of an infeasible part also fails here.
        if (!(*t >= 0))
            allNonNegative = false;
    }
    return allNonNegative;
}

bool LineTransition::updateTimeIntervals()
{
    if (updateTimeIntervalsOnce()) {
        valid = true;
        return true;
    }
    // A locked line gets neither a slower cruise nor the corner adjustment below.
    if (locked)
        return false;
    const ThreeSegmentParams p = getDirectTransferParams();
    if (valid) {
        if (isEqualWithin(Llk, p.S, kStretchFit))
            return true;
        searchCruiseSpeed();
    } else {
        updateAdjacentCorners();
    }
    return valid;
}

// Stores the intervals only if the distance matches within kStretchFit. A longer line just sets
// valid, which tells updateTimeIntervals to look for a cruise speed instead of shrinking a corner.
ThreeSegmentParams LineTransition::getDirectTransferParams()
{
    clearIntervals();
    const CornerParams prev = previousCorner->getCornerParams();
    const CornerParams next = nextCorner->getCornerParams();
    const ThreeSegmentParams p =
        getThreeSegmentParams(SegmentBoundary{prev.Vc, prev.Ac, next.Vc, -next.Ac}, currentLimits());
    // An infeasible transfer reports no distance: it never fits the line.
    if (p.T1 == -1) {
        valid = false;
        return p;
    }
    if (isEqualWithin(Llk, p.S, kStretchFit)) {
        valid = true;
        T1 = p.T1;
        T2 = p.T2;
        T3 = p.T3;
        A = p.A;
        Ja = p.J;
    } else {
        valid = isGreaterOrEqualWithin(Llk, p.S, kStretchFit);
    }
    return p;
}

bool LineTransition::tryCruiseSpeed(double cruise)
{
    F = cruise;
    valid = updateTimeIntervalsOnce();
    return valid;
}

// Lowers F in up to four sweeps and takes the first speed that fits; with Vmax 100 the first sweep
// tries 98, 96 and so on. T4 is negative while the profile is too long, and a drop in it ends a
// sweep. The next one restarts slightly above the last speed tried, with its own step. If nothing
// fits, valid stays false.
void LineTransition::searchCruiseSpeed()
{
    double previousT4 = -100000;
    for (int n = 49; n >= 1; --n) {
        if (tryCruiseSpeed(n / 50.0 * Vmax))
            return;
        if (T4 < previousT4)
            break;
        previousT4 = T4;
    }

    double Fs = F;
    previousT4 = -100000;
    for (double x = Fs + 0.02 * Vmax; x >= Fs; x -= 0.1) {
        if (tryCruiseSpeed(x))
            return;
        if (T4 < previousT4)
            break;
        previousT4 = T4;
    }

    Fs = F;
    previousT4 = -100000;
    for (double x = Fs + 0.1; isGreaterOrEqualWithin(x, Fs, 0.005); x -= 0.01) {
        if (tryCruiseSpeed(x))
            return;
        if (T4 < previousT4)
            break;
        previousT4 = T4;
    }

    Fs = F;
    for (double x = Fs + 0.2; isGreaterOrEqualWithin(x, Fs, 5e-5); x -= 1e-4) {
        if (tryCruiseSpeed(x))
            return;
    }
}

void LineTransition::updateAdjacentCorners()
{
    // Mode 0 shrinks the corner ahead, other modes the one behind; adjustCorner turns to the
    // opposite corner if that is not enough.
    if (mode == 0)
        updateNextCorner();
    else
        updatePreviousCorner();
}

void LineTransition::updateNextCorner()
{
    adjustCorner(true);
}

void LineTransition::updatePreviousCorner()
{
    adjustCorner(false);
}

// Looks for the scale factor at which a direct transfer just fills the line: a coarse sweep from
// 0.95 to 0.05, a fine one in steps of 0.005, then interpolation. Trials work on copied records,
// not on the corners.
void LineTransition::adjustCorner(bool scaleNext)
{
    clearIntervals();
    const CornerParams prev = previousCorner->getCornerParams();
    const CornerParams next = nextCorner->getCornerParams();
    const MotionLimits limits = currentLimits();
    valid = false;

    auto difference = [&](double x) {
        ThreeSegmentParams p;
        double L;
        if (scaleNext) {
            const CornerParams scaled = CornerTransition::scaledCornerParams(x, next);
            p = getThreeSegmentParams(SegmentBoundary{prev.Vc, prev.Ac, scaled.Vc, -scaled.Ac}, limits);
            L = distanceBetween(prev.pec, scaled.psc);
        } else {
            const CornerParams scaled = CornerTransition::scaledCornerParams(x, prev);
            p = getThreeSegmentParams(SegmentBoundary{scaled.Vc, scaled.Ac, next.Vc, -next.Ac}, limits);
            L = distanceBetween(scaled.pec, next.psc);
        }
        // Positive means spare length, negative that the transfer needs more than the line offers.
        return L - p.S;
    };
    auto fits = [](double d) { return isGreaterOrEqualWithin(d, 0, kStretchFit); };

    double x = 0.95;
    double alpha = 0.0;
    bool coarseFit = false;
    for (int i = 0; i < 19; ++i, x -= 0.05) {
        if (fits(difference(x))) {
            alpha = x;
            coarseFit = true;
            break;
        }
    }
    if (!coarseFit) {
        if (m_adjustDepth < kStretchMaxAdjustDepth) {
            // No coarse factor was enough, so the other corner shrinks by 0.9 and the plan is
            // retried. updateTimeIntervals can lead back into this method, and the depth counter
            // bounds that recursion.
            ++m_adjustDepth;
            (scaleNext ? previousCorner : nextCorner)->updateCornerParamsFromAlpha(0.9);
            updateBoundaryConditions();
            updateTimeIntervals();
            --m_adjustDepth;
            if (valid)
                return;
        }
        alpha = x;
    }

    bool found = false;
    // The fine sweep starts one coarse step above alpha and keeps the last misfit and the first
    // fit as a bracket.
    double b0 = alpha + 0.05;
    double d0 = difference(b0);
    double b1 = 0.0;
    double d1 = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double b = alpha + 0.045 - i * 0.005;
        const double d = difference(b);
        if (fits(d)) {
            b1 = b;
            d1 = d;
            found = true;
            break;
        }
        b0 = b;
        d0 = d;
    }
    if (!found) {
        // No factor makes the transfer fit: leave the corners alone.
        valid = false;
        return;
    }
    // The zero of the straight line through the bracket: b0 0.70 with d0 -0.3 and b1 0.695 with d1
    // 0.2 give 0.697.
    double beta = b0 - (b0 - b1) * d0 / (d0 - d1);
    if (!std::isfinite(beta))
        beta = b1;
    // A factor outside [0, 1] would mirror or enlarge the corner.
    beta = std::clamp(beta, 0.0, 1.0);

    (scaleNext ? nextCorner : previousCorner)->updateCornerParamsFromAlpha(beta);
    updateBoundaryConditions();
    // These three phases now form the whole plan, since updateBoundaryConditions has zeroed T4 to
    // T7.
    const ThreeSegmentParams p = getThreeSegmentParams(SegmentBoundary{Vck, Ack, Vck1, Ack1}, limits);
    valid = p.T1 != -1;
    T1 = p.T1;
    T2 = p.T2;
    T3 = p.T3;
    A = p.A;
    Ja = p.J;
}

void LineTransition::computeStates()
{
    MotionState start;
    // The motion continues from the previous corner's exit vectors, so that corner has to be final
    // before sampling.
    start.P = Point2D(previousCorner->pec.x, previousCorner->pec.y);
    start.V = Point2D(previousCorner->Ve.x, previousCorner->Ve.y);
    start.A = Point2D(previousCorner->Ae.x, previousCorner->Ae.y);
    start.J = scaleVec(direction, Ja);
    states.push_back(start);

    const double durations[7] = {T1, T2, T3, T4, T5, T6, T7};
    const double jerks[7] = {Ja, 0.0, -Ja, 0.0, Jd, 0.0, -Jd};
    for (int phase = 0; phase < 7; ++phase) {
        const double Ti = durations[phase];
        if (isZeroWithin(Ti, kStretchZero))
            continue;
        MotionState s0;
        // A copy is needed: push_back may reallocate states and invalidate a reference to its last
        // entry.
        copyMotionState(&s0, states.back());
        const Point2D J = scaleVec(direction, jerks[phase]);
        auto append = [&](double t) {
            MotionState m;
            m.T = t;
            m.time = s0.time + t;
            m.P = s0.P + scaleVec(s0.V, t) + scaleVec(s0.A, t * t / 2) + scaleVec(J, t * t * t / 6);
            m.V = s0.V + scaleVec(s0.A, t) + scaleVec(J, t * t / 2);
            m.A = s0.A + scaleVec(J, t);
            m.J = J;
            states.push_back(m);
        };
        if (phase == 3) {
            append(0.0);
            append(Ti);
        } else {
            // Phase 0 skips k = 0 because the start state is already stored; later phases repeat
            // the joint with their own jerk. Seven nonzero phases add 68 states.
            for (int k = phase == 0 ? 1 : 0; k <= 10; ++k)
                append(k / 10.0 * Ti);
        }
    }
}

} // namespace trajectoryPlanner
