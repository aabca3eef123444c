/*
 * Solves, adjusts and samples a timed blend between the mid states of two corners. The constructor
 * first tries a jerk switch at half time in x with the corners as they stand. If that fails or
 * takes one time unit or longer, a search rescales the corners and writes the chosen scales back,
 * so building a blend can change both. Failure travels as a parameter set with T = −1, which
 * checkCurrentParams rejects. computeStates only samples the stored parameters, so it has to run
 * after the constructor or updateOverlappingParams has settled them.
 */
#include "planning/legacy/motion/OverlappingTransition.h"

#include "geometry/NumericHelpers.h"
#include "planning/legacy/motion/CornerTransition.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kOverlapZero = 1e-8;
// Lies far above the limits of 1 and 10 that the searches accept for T, so a result that still
// holds it means nothing has fitted yet.
constexpr double kOverlapNoResult = 100000.0;
// Starts below the corner speeds it is compared with, so that the first fitting trial replaces it
// even at speed 0.
constexpr double kOverlapNoSpeed = -1000000.0;

// The negative T is the failure mark: checkCurrentParams rejects it and the T > 0 tests of the
// searches skip it, with no separate flag.
OverlappingParams overlapInfeasible()
{
    OverlappingParams p;
    p.T = -1;
    return p;
}

// k is the switch time as a fraction of T: J1 acts from 0 to k·T and J2 from there to T.
struct OverlapAxis
{
    double k = 0.0;
    double J1 = 0.0;
    double J2 = 0.0;
};

// Jerks before and after the switch at k·T that reach the end position,
// speed and acceleration of one axis.
void overlapJerks(OverlapAxis &axis, double T, double P0, double V0, double A0, double V1, double A1)
{
    // Two jerks can meet only two conditions, the speed and the acceleration at T. The end
    // position is met through the value of k, which must be set before the call.
    Q_UNUSED(P0)
    const double dv = V1 - V0 - A0 * T;
    const double da = A1 - A0;
    const double k = axis.k;
    // Solves J1·k·T + J2·(1−k)·T = da together with the matching equation for the speed. From rest
    // to speed 1 with T = 1, k = 0.5 and no end accelerations, J1 = 2 / 0.5 = 4 and J2 = −2 / 0.5
    // = −4.
    axis.J1 = (2 * dv - da * (1 - k) * T) / (k * T * T);
    axis.J2 = ((2 - k) * T * da - 2 * dv) / ((1 - k) * T * T);
}

OverlapAxis overlapSolveAxis(double T, double P0, double V0, double A0, double P1, double V1, double A1)
{
    OverlapAxis axis;
    const double dp = P1 - P0;
    // Putting both jerks into the position equation leaves a linear equation in k. From rest to
    // speed 1 over a distance of 0.5 in T = 1, k = (3 − 4) / −2 = 0.5. A zero denominator or a k
    // outside 0 to 1 is not caught here; checkCurrentParams turns the result down.
    axis.k = (6 * dp - 2 * (V0 + 2 * V1) * T + A1 * T * T) / (T * (2 * (V0 - V1) + (A0 + A1) * T));
    overlapJerks(axis, T, P0, V0, A0, V1, A1);
    return axis;
}

} // namespace

OverlappingTransition::OverlappingTransition(CornerTransition *previousCorner, CornerTransition *nextCorner)
    : previousCorner(previousCorner)
    , nextCorner(nextCorner)
{
    kind = OverlappingKind;
    qDebug() << "----------------------------------\nOverlappingTransition::"
             << "\npreviousCorner: " << previousCorner->pc << "\nnextCorner: " << nextCorner->pc;
    valid = MidStates(0.5);
    if (overlappingParams.T > 1) {
        for (const CornerTransition *c : {previousCorner, nextCorner}) {
            qDebug() << (c == previousCorner ? "previousCorner:: \n" : "nextCorner:: \n") << c->Tc << c->Ec << c->Lc
                     << c->Vc << c->Ac << c->Jx << c->Jy << c->startAngle << c->endAngle << c->epsilonAngle
                     << (c->previousLine ? c->previousLine->p1() : QPointF())
                     << (c->nextLine ? c->nextLine->p2() : QPointF()) << c->pc << c->psc << c->pec;
        }
    }
    // A blend that meets the limits but takes 1 or longer is also sent to the search. If the
    // search finds nothing, it leaves valid false and the corners get no new scale.
    if (!(valid && overlappingParams.T < 1))
        applyAdjustedOverlappingParams();
    traceParams();
}

void OverlappingTransition::traceParams() const
{
    const OverlappingParams &p = overlappingParams;
    qDebug() << "Possible: OverlappingParams:: \n" << p.T << p.kx << p.ky << p.Jx1 << p.Jy1 << p.Jx2 << p.Jy2;
}

bool OverlappingTransition::checkCurrentParams(const OverlappingParams &p)
{
    const double values[] = {p.T, p.kx, p.ky, p.Jx1, p.Jy1, p.Jx2, p.Jy2};
    // An infinite T, as two states without speed can produce, would pass the T >= 0 test below, so
    // non-finite values are dropped first.
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    // The ratios exclude 0 because J1 divides by k. A ratio of 1 is within this range, but its J2
    // divides by zero and has already failed the finite test. The jerk limit applies to each axis
    // on its own, so the combined jerk can reach √2·Jmax.
    return p.T >= 0 && p.kx > 0 && p.kx <= 1 && p.ky > 0 && p.ky <= 1 && std::abs(p.Jx1) <= Jmax
        && std::abs(p.Jy1) <= Jmax && std::abs(p.Jx2) <= Jmax && std::abs(p.Jy2) <= Jmax;
}

OverlappingParams OverlappingTransition::getMeanSpeedOverlappingParams(const MotionState &from, const MotionState &to)
{
    OverlappingParams p;
    // T is fixed first, as the straight distance over the mean of the two end speeds: a distance
    // of 3 between speeds 100 and 50 gives 6 / 150 = 0.04. With T known, each axis solves its own
    // k independently.
    p.T = 2 * std::hypot(to.Px - from.Px, to.Py - from.Py)
        / (std::hypot(from.Vx, from.Vy) + std::hypot(to.Vx, to.Vy));
    const OverlapAxis x = overlapSolveAxis(p.T, from.Px, from.Vx, from.Ax, to.Px, to.Vx, to.Ax);
    const OverlapAxis y = overlapSolveAxis(p.T, from.Py, from.Vy, from.Ay, to.Py, to.Vy, to.Ay);
    p.kx = x.k;
    p.Jx1 = x.J1;
    p.Jx2 = x.J2;
    p.ky = y.k;
    p.Jy1 = y.J1;
    p.Jy2 = y.J2;
    overlappingParams.kx = p.kx;
    return checkCurrentParams(p) ? p : overlapInfeasible();
}

OverlappingParams OverlappingTransition::getXRatioOverlappingParams(double kx, const MotionState &from,
                                                                    const MotionState &to)
{
    const double dpx = to.Px - from.Px;
    // The x jerks scale with 1/dpx²: without an x displacement no blend of
    // this form exists.
    if (dpx == 0.0)
        return overlapInfeasible();
    // With kx fixed, the position condition in x becomes B·T² + 2e·T − 6·dpx = 0. For speeds 1 and
    // 1, accelerations 2 and 0, dpx = 8/3 and kx = 0.5, this gives B = 1, e = 3 and a root of 5,
    // so the solutions are −8 and 2 and only T = 2 is tried.
    const double B = (kx - 1) * to.Ax + kx * from.Ax;
    const double e = (1 + kx) * from.Vx + (2 - kx) * to.Vx;
    const double disc = e * e + 6 * B * dpx;
    if (disc < 0)
        return overlapInfeasible();

    // Both axes must end together: x keeps the ratio that led to T, and y gets whatever ky reaches
    // its own end position in that time. A ky outside the permitted range fails the whole
    // candidate.
    auto candidate = [&](double T) {
        OverlappingParams c;
        c.T = T;
        c.kx = kx;
        OverlapAxis x;
        x.k = kx;
        overlapJerks(x, T, from.Px, from.Vx, from.Ax, to.Vx, to.Ax);
        c.Jx1 = x.J1;
        c.Jx2 = x.J2;
        const OverlapAxis y = overlapSolveAxis(T, from.Py, from.Vy, from.Ay, to.Py, to.Vy, to.Ay);
        c.ky = y.k;
        c.Jy1 = y.J1;
        c.Jy2 = y.J2;
        return c;
    };

    const double root = std::sqrt(disc);
    const double first = -(e + root) / B;
    const double second = (root - e) / B;
    OverlappingParams c1 = overlapInfeasible();
    OverlappingParams c2 = overlapInfeasible();
    bool ok1 = false;
    bool ok2 = false;
    if (first >= 0) {
        c1 = candidate(first);
        ok1 = checkCurrentParams(c1);
    }
    if (second >= 0) {
        c2 = candidate(second);
        ok2 = checkCurrentParams(c2);
    }
    // Both solutions can keep the limits; the shorter blend is then preferred.
    if (ok1 && ok2)
        return c1.T < c2.T ? c1 : c2;
    if (ok1)
        return c1;
    if (ok2)
        return c2;
    return overlapInfeasible();
}

// Overwrites overlappingParams even when no blend is found, and copies the corner speeds to vck
// and vck1. Later changes to a corner have no effect on the blend until this runs again.
bool OverlappingTransition::MidStates(double kx)
{
    vck = previousCorner->Vc;
    vck1 = nextCorner->Vc;
    const CornerTransition *p = previousCorner;
    const CornerTransition *n = nextCorner;
    qDebug() << "MidStates:: " << p->Pm.x() << p->Pm.y() << p->Vm.x() << p->Vm.y() << p->Am.x() << p->Am.y()
             << n->Pm.x() << n->Pm.y() << n->Vm.x() << n->Vm.y() << n->Am.x() << n->Am.y();
    const MotionState from = CornerTransition::cornerMidState(previousCorner->currentParams());
    const MotionState to = CornerTransition::cornerMidState(nextCorner->currentParams());
    overlappingParams = getXRatioOverlappingParams(kx, from, to);
    return checkCurrentParams(overlappingParams);
}

// Tries other switch ratios with unscaled corners first. If none fits, it scales either the one
// moving corner or, when both move, the two together. It sets valid and the two alphas, but the
// trials use scaled copies, so applyAdjustedOverlappingParams has to pass the alphas on to the
// corners.
OverlappingParams OverlappingTransition::getAdjustedOverlappingParams()
{
    qDebug() << "OverlappingTransition::getAdjustedOverlappingParams:";
    previousCorner->cornerParams();
    nextCorner->cornerParams();
    const CornerParams P = previousCorner->currentParams();
    const CornerParams N = nextCorner->currentParams();
    const MotionState from = CornerTransition::cornerMidState(P);
    const MotionState to = CornerTransition::cornerMidState(N);
    const double L = previousCorner->nextLine ? previousCorner->nextLine->length() : 0.0;

    OverlappingParams result;
    result.T = kOverlapNoResult;
    previousAlpha = nextAlpha = 1.0;
    double best = kOverlapNoResult;
    for (int i = 0; i < 16; ++i) {
        // The ratios run from 0.1 to 0.85. The shortest blend under 1 wins, and both alphas stay 1
        // because the corners are used as they are.
        const double r = 0.1 + i * 0.05;
        const OverlappingParams c = getXRatioOverlappingParams(r, from, to);
        if (c.T > 0 && c.T < 1 && c.T < best) {
            result = c;
            best = c.T;
        }
    }
    if (best != kOverlapNoResult && best < 1) {
        valid = true;
        return result;
    }

    result.T = kOverlapNoResult;
    const bool previousAtRest = isNearZero(P.Vc, kOverlapZero);
    const bool nextAtRest = isNearZero(N.Vc, kOverlapZero);
    if (previousAtRest || nextAtRest) {
        // One corner stands still: scale the moving one down, from a leg that
        // spans the whole edge, and take the first blend that fits.
        const CornerParams &moving = previousAtRest ? N : P;
        // K is the scale at which K³·Lc equals the edge length, and it is the lowest one tried.
        // With L = 0.5·Lc, K is about 0.794 and the trials are 1, 0.95, 0.9, 0.85, 0.8 and K. An
        // edge longer than Lc gives K above 1 and a single trial at K.
        const double K = std::cbrt(L / moving.Lc);
        if (previousAtRest)
            qDebug() << "OverlappingTransition::getAdjustedOverlappingParams:" << K;
        double alpha = 1.0;
        double bestV = kOverlapNoSpeed;
        for (;;) {
            // Clamping makes the last trial land exactly on K, which the equality test that ends
            // the loop relies on.
            alpha = std::max(K, alpha);
            const CornerParams s = CornerTransition::scaledCornerParams(alpha, moving);
            const OverlappingParams c = previousAtRest
                ? getMeanSpeedOverlappingParams(from, CornerTransition::cornerMidState(s))
                : getMeanSpeedOverlappingParams(CornerTransition::cornerMidState(s), to);
            // T may reach almost 10 here, against 1 for unscaled corners. Scales fall from trial
            // to trial and the first fit returns at once, so the largest fitting scale is taken.
            if (c.T > 0 && c.T < 10 && s.Vc > bestV) {
                bestV = s.Vc;
                (previousAtRest ? nextAlpha : previousAlpha) = alpha;
                result = c;
            }
            if (result.T != kOverlapNoResult && result.T < 10) {
                valid = true;
                return result;
            }
            if (alpha == K)
                break;
            alpha -= 0.05;
            if (alpha < 0.1)
                break;
        }
        qDebug() << (previousAtRest ? "OverlappingTransition::getAdjustedOverlappingParams:\nNOT FEASIBLE::: vck=0:"
                                    : "OverlappingTransition::getAdjustedOverlappingParams:\nNOT FEASIBLE::: vck1=0:");
        valid = false;
        // A failed search must not leave the scale of some trial behind in the members.
        previousAlpha = nextAlpha = 1.0;
        return overlapInfeasible();
    }

    // Both corners move: keep the pair whose slower corner is fastest.
    double bestMin = kOverlapNoSpeed;
    double bestMax = kOverlapNoSpeed;
    double a = 1.0;
    for (int i = 0; i < 90; ++i, a -= 0.01) {
        const CornerParams sp = CornerTransition::scaledCornerParams(a, P);
        const MotionState fromA = CornerTransition::cornerMidState(sp);
        // The next corner may use what the scaled previous leg leaves of the edge. If that leg
        // alone is longer than the edge, the remainder is negative; cbrt then gives a negative Q,
        // where pow would give NaN, and b runs down to its floor of 0.1.
        const double Q = std::cbrt((L - sp.Lc) / N.Lc);
        double b = 1.0;
        for (;;) {
            b = std::max(Q, b);
            const CornerParams sn = CornerTransition::scaledCornerParams(b, N);
            const OverlappingParams c = getMeanSpeedOverlappingParams(fromA, CornerTransition::cornerMidState(sn));
            if (c.T > 0 && c.T < 10) {
                const double lo = std::min(sp.Vc, sn.Vc);
                const double hi = std::max(sp.Vc, sn.Vc);
                // The faster speeds count only when the slower ones are equal: 40 and 90 beat 35
                // and 200, and 40 and 95 beat 40 and 90. A later pair can still win, so the search
                // does not stop at the first fit as it does with one resting corner.
                if (lo > bestMin || (lo == bestMin && hi > bestMax)) {
                    bestMin = lo;
                    bestMax = hi;
                    previousAlpha = a;
                    nextAlpha = b;
                    result = c;
                }
            }
            if (b == Q)
                break;
            b -= 0.01;
            if (b < 0.1)
                break;
        }
    }
    if (result.T != kOverlapNoResult && result.T <= 10) {
        valid = true;
        return result;
    }
    valid = false;
    previousAlpha = nextAlpha = 1.0;
    qDebug() << "OverlappingTransition::getAdjustedOverlappingParams:\nNOT FEASIBLE::: vck vck1:" << P.Vc << N.Vc;
    return overlapInfeasible();
}

void OverlappingTransition::applyAdjustedOverlappingParams()
{
    const OverlappingParams r = getAdjustedOverlappingParams();
    const bool ok = checkCurrentParams(r);
    qDebug() << (ok ? "true" : "false") << previousAlpha << nextAlpha << r.T << r.kx << r.ky << r.Jx1 << r.Jx2
             << r.Jy1 << r.Jy2;
    if (ok) {
        // The parameters in r were computed for the scaled corners, so both corners must take
        // their scale before r is stored. The speeds are read again afterwards because scaling can
        // change them.
        previousCorner->updateCornerParamsFromAlpha(previousAlpha);
        nextCorner->updateCornerParamsFromAlpha(nextAlpha);
        vck = previousCorner->Vc;
        vck1 = nextCorner->Vc;
        overlappingParams = r;
        valid = true;
    } else {
        qDebug() << "OverlappingTransition:: NOT FEASIBLE!";
    }
}

bool OverlappingTransition::cornersOverlap() const
{
    if (!previousCorner->nextLine)
        return false;
    // Legs that fill the edge exactly do not overlap. An edge of 5 with legs of 3 and 2.5 leaves
    // −0.5, which does.
    return previousCorner->nextLine->length() - (previousCorner->Lc + nextCorner->Lc) < 0;
}

void OverlappingTransition::updateOverlappingParams()
{
    qDebug() << "Overlapping:: " << vck << previousCorner->Vc << vck1 << nextCorner->Vc;
    // Repeats the constructor's decision with the present corners, since the stored parameters do
    // not follow when a corner is changed afterwards.
    valid = MidStates(0.5);
    if (!valid || overlappingParams.T >= 1)
        applyAdjustedOverlappingParams();
    traceParams();
}

void OverlappingTransition::computeStates()
{
    // Samples are appended to states without clearing it, so a second call adds another 21.
    const OverlappingParams &p = overlappingParams;
    if (!(p.T > 0))
        return;

    // One cubic piece of an axis: the state at time origin, continued with the constant jerk J. J2
    // takes over after switchTime.
    struct AxisPhase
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
    const CornerTransition *c = previousCorner;
    AxisPhase x{0.0, c->Pm.x(), c->Vm.x(), c->Am.x(), p.Jx1, p.kx * p.T, p.Jx2, false};
    AxisPhase y{0.0, c->Pm.y(), c->Vm.y(), c->Am.y(), p.Jy1, p.ky * p.T, p.Jy2, false};
    auto advance = [](AxisPhase &a, double t) {
        // A sample exactly at the switch still belongs to the first piece and reports its jerk.
        if (a.switched || t <= a.switchTime)
            return;
        const double d = a.switchTime - a.origin;
        const double P = a.P + a.V * d + a.A * d * d / 2 + a.J * d * d * d / 6;
        const double V = a.V + a.A * d + a.J * d * d / 2;
        const double A = a.A + a.J * d;
        // The state reached at the switch starts the second piece, so position, speed and
        // acceleration stay continuous and only the jerk jumps. With T = 0.04 and k = 0.47 the
        // switch at 0.0188 falls between samples 9 and 10. The first piece is overwritten, so
        // sample times must not decrease.
        a = AxisPhase{a.switchTime, P, V, A, a.J2, a.switchTime, a.J2, true};
    };
    auto at = [](const AxisPhase &a, double t, double &P, double &V, double &A) {
        const double d = t - a.origin;
        P = a.P + a.V * d + a.A * d * d / 2 + a.J * d * d * d / 6;
        V = a.V + a.A * d + a.J * d * d / 2;
        A = a.A + a.J * d;
    };
    // Sample times by index: accumulating T/20 can overshoot T by rounding
    // and lose the blend's final state, which the next piece starts from.
    for (int i = 0; i <= 20; ++i) {
        const double t = i == 20 ? p.T : i * (p.T / 20);
        advance(x, t);
        advance(y, t);
        MotionState m;
        m.T = t;
        at(x, t, m.Px, m.Vx, m.Ax);
        at(y, t, m.Py, m.Vy, m.Ay);
        m.Jx = x.J;
        m.Jy = y.J;
        states.append(m);
    }
}
