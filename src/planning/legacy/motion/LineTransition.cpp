/*
 * Plans motion along one straight line between two corners as seven phases: a three-phase speed
 * change up to cruise speed F, a cruise, and a three-phase change down to the next corner.
 * Boundary speeds, accelerations and the line length are copied from the corners, so they must be
 * read again after a corner changes. The planner first tries F = Vmax, then a direct transfer
 * between the corners, then a search over lower speeds. If none fits, updateAdjacentCorners is
 * called. computeStates finally integrates the phases into samples, starting from the previous
 * corner's exit state.
 */
#include "planning/legacy/motion/LineTransition.h"

#include "geometry/NumericHelpers.h"
#include "planning/legacy/motion/CornerTransition.h"

#include <QDebug>
#include <QString>

#include <cmath>

namespace {

// kLineZero decides when a time or speed difference is zero; the looser kLineFeasibility keeps
// rounding in a scaled corner from making a boundary that sits right at a limit infeasible.
constexpr double kLineZero = 1e-8;
constexpr double kLineFeasibility = 1e-5;

// Gives 1 or -1 and not 0, so a jerk built from it keeps its full magnitude and can be used as a
// divisor.
double lineSign(double x)
{
    return std::signbit(x) ? -1.0 : 1.0;
}

bool lineWithin(double x, double y)
{
    return lessOrNearlyEqual(x, y, kLineFeasibility);
}

} // namespace

// Both corners and both lines are dereferenced at once, so they must exist, and the corners must
// already be solved.
LineTransition::LineTransition(QLineF *cornerlessLine, QLineF *originalLine, CornerTransition *previousCorner,
                               CornerTransition *nextCorner)
    : cornerlessLine(cornerlessLine)
    , originalLine(originalLine)
    , previousCorner(previousCorner)
    , nextCorner(nextCorner)
{
    kind = LineKind;
    F = Vmax;
    const double legs = previousCorner->Lc + nextCorner->Lc;
    qDebug() << "----------------------------------\nLineTransition::"
             << "\npreviousCorner: " << previousCorner->pc << "\nnextCorner: " << nextCorner->pc
             << "\norginalLine: " << *originalLine << "Length: " << originalLine->length()
             << "\ncornerlesssLine: " << *cornerlessLine << "Length: " << cornerlessLine->length()
             << QStringLiteral("[Lck + Llk + Lck1] = Lk :: [%1 + %2 + %3] = %4 ")
                    .arg(previousCorner->Lc)
                    .arg(cornerlessLine->length())
                    .arg(nextCorner->Lc)
                    .arg(previousCorner->Lc + cornerlessLine->length() + nextCorner->Lc);
    angle = previousCorner->endAngle;
    direction = QPointF(std::cos(angle), std::sin(angle));
    Llk = originalLine->length() - legs;
    // Corner legs that overlap show up only against the original length: the cornerless line's
    // ends may have crossed, yet its own length stays non-negative. Planning stops here with valid
    // set to false.
    if (originalLine->length() - legs < 0) {
        qDebug() << "Overlapping";
        valid = false;
        return;
    }
    valid = true;
    updateBoundaryConditions();
    if (!updateTimeIntervals())
        updateAdjacentCorners();
    traceIntervals("Time Intervals :");
    traceBoundaryConditions();
}

MotionLimits LineTransition::currentLimits()
{
    return MotionLimits{Vmax, Amax, Jmax};
}

void LineTransition::clearIntervals()
{
    T1 = T2 = T3 = T4 = T5 = T6 = T7 = 0.0;
}

double LineTransition::totalTime() const
{
    return T1 + T2 + T3 + T4 + T5 + T6 + T7;
}

void LineTransition::traceIntervals(const char *title) const
{
    qDebug() << title << T1 << T2 << T3 << T4 << T5 << T6 << T7 << "Total Time: " << totalTime();
}

void LineTransition::traceBoundaryConditions() const
{
    qDebug() << "Boundary Conditions : F << Vck << Ack << Vck1 << Ack1 << A << D:: " << F << Vck << Ack << Vck1
             << Ack1 << A << D;
}

// Copies the corner values and the current line length, and also resets F to Vmax and all
// intervals to 0. A trial cruise speed does not survive this call.
void LineTransition::updateBoundaryConditions()
{
    F = Vmax;
    Llk = Vck = Vck1 = Ack = Ack1 = A = D = Ja = Jd = 0.0;
    clearIntervals();
    Llk = cornerlessLine->length();
    Vck = previousCorner->Vc;
    Ack = previousCorner->Ac;
    Lck = previousCorner->Lc;
    Vck1 = nextCorner->Vc;
    // Negative because the next corner is entered while braking, whereas the previous one is left
    // while accelerating.
    Ack1 = -nextCorner->Ac;
    Lck1 = nextCorner->Lc;
    qDebug() << "------------------>updateBoundaryConditions::  << Vck << Vck1 << Ack << Ack1 << Jmax << Lck << Lck1 "
                "<< Llk : "
             << Vck << Vck1 << Ack << Ack1 << Jmax << Lck << Lck1 << Llk;
    qDebug() << "previousCorner: Se Ve Ae :: " << previousCorner->pec << previousCorner->Ve << previousCorner->Ae;
    qDebug() << "nextCorner: Ss Vs As :: " << nextCorner->psc << nextCorner->Vs << nextCorner->As;
}

// Finds the fastest change from one speed and acceleration to another as jerk, constant
// acceleration and opposite jerk, together with the distance S it covers. T1 = -1 marks a boundary
// that breaks the limits, and callers must test for it before using the other values.
ThreeSegmentParams LineTransition::getThreeSegmentParams(const SegmentBoundary &b, const MotionLimits &m)
{
    const double Jm = m.Jmax;
    // vA is the speed reached if the starting acceleration is taken to zero at full jerk, and vB
    // is the speed from which the final acceleration must be built up. Both have to lie between 0
    // and Vmax, or a limit is broken however the middle is shaped.
    const double vA = b.vStart + std::abs(b.aStart) * b.aStart / (2 * Jm);
    const double vB = b.vEnd - std::abs(b.aEnd) * b.aEnd / (2 * Jm);
    const bool feasible = lineWithin(std::abs(b.aStart), m.Amax) && lineWithin(std::abs(b.aEnd), m.Amax)
        && lineWithin(0, b.vStart) && lineWithin(b.vStart, m.Vmax) && lineWithin(0, b.vEnd)
        && lineWithin(b.vEnd, m.Vmax) && lineWithin(0, vA) && lineWithin(vA, m.Vmax) && lineWithin(0, vB)
        && lineWithin(vB, m.Vmax);
    ThreeSegmentParams r;
    if (!feasible) {
        qDebug() << "getThreeSegmentParams::Not Feasible!";
        qDebug() << "LineTransition::getThreeSegmentParams: " << b.vStart << b.aStart << b.vEnd << b.aEnd << m.Vmax
                 << m.Amax << m.Jmax;
        r.T1 = -1;
        return r;
    }
    const double as = b.aStart;
    const double ae = b.aEnd;
    const double dv = b.vEnd - b.vStart;
    const double s = lineSign(ae - as);
    // The speed change that results when the acceleration goes straight from as to ae at full
    // jerk. Comparing it with dv tells whether one jerk phase is enough and, if not, in which
    // direction the first jerk must push.
    const double dvJ = (ae * ae - as * as) * s / (2 * Jm);
    // One phase does the whole change. This also covers equal speeds with zero accelerations,
    // where the general formula below would divide by Ap = 0.
    if (dv == dvJ) {
        const double Jp = s * Jm;
        r.T1 = (ae - as) / Jp;
        r.A = ae;
        r.J = Jp;
        r.Jend = -Jp;
        r.S = b.vStart * r.T1 + (ae * ae * ae / 6 - as * as * ae / 2 + as * as * as / 3) / (Jm * Jm);
        return r;
    }
    const double sigma = lineSign(dv - dvJ);
    const double Jp = sigma * Jm;
    // Time at full acceleration still needed after both jerk ramps. From rest to speed 10 with
    // Amax = 5 and Jmax = 10 this is (10 - 2.5) / 5 = 1.5, with T1 = T3 = 0.5 and S = 12.5.
    double T2 = (sigma * dv - m.Amax * m.Amax / Jm + (as * as + ae * ae) / (2 * Jm)) / m.Amax;
    double Ap;
    if (T2 > 0) {
        Ap = sigma * m.Amax;
    } else {
        // Amax is not reached, so the constant phase disappears and the peak is lower. Reaching
        // speed 1.6 under the same limits gives Ap = sqrt(16) = 4 and T1 = T3 = 0.4.
        T2 = 0;
        Ap = sigma * std::sqrt(dv * Jp + (as * as + ae * ae) / 2);
    }
    r.T1 = (Ap - as) / Jp;
    r.T2 = T2;
    r.T3 = (Ap - ae) / Jp;
    r.A = Ap;
    r.J = Jp;
    r.Jend = -Jp;
    r.S = (b.vEnd * b.vEnd - b.vStart * b.vStart) / (2 * Ap) + (b.vStart / Jp) * (Ap / 2 - as + as * as / (2 * Ap))
        + (b.vEnd / Jp) * (Ap / 2 - ae + ae * ae / (2 * Ap))
        + ((ae * ae * ae * ae - as * as * as * as) / (8 * Ap) + Ap * (ae * ae - as * as) / 4
           + (as * as * as - ae * ae * ae) / 3)
            / (Jm * Jm);
    return r;
}

// Tries the current F once. An infeasible boundary changes the corner itself, so even a failed
// attempt can leave a corner scaled and the line lengthened.
bool LineTransition::updateTimeIntervalsOnce()
{
    const SegmentBoundary b2{F, 0.0, Vck1, Ack1};
    const MotionLimits m = currentLimits();
    clearIntervals();

    ThreeSegmentParams r1 = getThreeSegmentParams(SegmentBoundary{Vck, Ack, F, 0.0}, m);
    if (r1.T1 == -1) {
        // At constant jerk, Vck and the square of Ack both scale with alpha squared, so this
        // factor puts the start speed bound exactly at Vmax. A bound of 400 against Vmax = 100
        // gives alpha = 0.5, which quarters it.
        const double alpha = std::sqrt(Vmax / (Vck + Ack * std::abs(Ack) / (2 * Jmax)));
        previousCorner->updateCornerParamsFromAlpha(alpha);
        // The corner has moved this line's start, so Vck, Ack and Llk are stale until they are
        // read again.
        updateBoundaryConditions();
        r1 = getThreeSegmentParams(SegmentBoundary{Vck, Ack, F, 0.0}, m);
    }
    ThreeSegmentParams r2 = getThreeSegmentParams(b2, m);
    if (r2.T1 == -1) {
        // Same rule at the line's end. Ack1 is negative there, so subtracting its signed square
        // raises the speed bound.
        const double alpha = std::sqrt(Vmax / (Vck1 - Ack1 * std::abs(Ack1) / (2 * Jmax)));
        nextCorner->updateCornerParamsFromAlpha(alpha);
        updateBoundaryConditions();
        r2 = getThreeSegmentParams(SegmentBoundary{F, 0.0, Vck1, Ack1}, m);
    }
    qDebug() << r1.T1 << r1.T2 << r1.T3 << r1.A << r1.J << r1.S;
    qDebug() << r2.T1 << r2.T2 << r2.T3 << r2.A << r2.J << r2.S;
    // Taken after both corner corrections, since each of them changes Llk. With Llk = 30, F = 10
    // and 12.5 covered by each speed change, 5 remain and T4 = 0.5; with Llk = 20 the result is
    // -0.5 and F is too high.
    const double d = Llk - (r1.S + r2.S);
    qDebug() << "updateTimeIntervalsOnce::Cross Check:: " << r1.S + r2.S << Llk << d << d / F;

    if (isNearZero(d, 1e-5)) {
        T4 = 0;
    } else {
        T4 = d / F;
        // Returns with the negative T4 still stored and the other intervals at 0; the search in
        // updateTimeIntervals compares that T4 between trials.
        if (T4 < 0)
            return false;
    }
    T1 = r1.T1;
    T2 = r1.T2;
    T3 = r1.T3;
    A = r1.A;
    Ja = r1.J;
    T5 = r2.T1;
    T6 = r2.T2;
    T7 = r2.T3;
    D = r2.A;
    Jd = r2.J;
    double *intervals[] = {&T1, &T2, &T3, &T4, &T5, &T6, &T7};
    bool allNonNegative = true;
    for (double *t : intervals) {
        if (isNearZero(*t, kLineZero))
            *t = 0.0;
        // Written as a negation so that NaN is rejected too. A segment still carrying T1 = -1
        // after its corner was corrected also fails here.
        if (!(*t >= 0))
            allNonNegative = false;
    }
    return allNonNegative;
}

// Leaves F at the tried speed on failure as well, because the search takes its next lower bound
// from F.
bool LineTransition::tryCruiseSpeed(double cruise)
{
    F = cruise;
    qDebug() << F;
    valid = updateTimeIntervalsOnce();
    if (valid) {
        qDebug() << F;
        traceIntervals("YESS! Time Intervals :");
    }
    return valid;
}

// Returns true once the intervals fill the line exactly within tolerance; on false the caller has
// to change the corners.
bool LineTransition::updateTimeIntervals()
{
    if (updateTimeIntervalsOnce())
        return true;
    qDebug() << F;
    traceIntervals("Time Intervals :");
    qDebug() << "updateTimeIntervals:: ---->iterate with the same corners:::: ";

    // Clears the failed attempt and reads the corners again, as the attempt may have scaled them.
    updateBoundaryConditions();
    previousCorner->cornerParams();
    nextCorner->cornerParams();

    // Direct change from the previous corner's exit to the next corner's entry without any cruise,
    // used when its distance matches the line.
    const ThreeSegmentParams r = getThreeSegmentParams(
        SegmentBoundary{previousCorner->Vc, previousCorner->Ac, nextCorner->Vc, -nextCorner->Ac}, currentLimits());
    const double d = Llk - r.S;
    qDebug() << "initial: Llk-diff deltaS Llk: " << d << r.S << Llk;
    // An infeasible transfer reports no distance; it never fits the edge.
    const bool transferFeasible = r.T1 != -1;
    if (transferFeasible && isNearZero(d, 0.001)) {
        T1 = r.T1;
        T2 = r.T2;
        T3 = r.T3;
        A = r.A;
        Ja = r.J;
        // The transfer occupies the first three phases, so the cruise and the second speed change
        // get no time.
        T4 = T5 = T6 = T7 = 0.0;
        return true;
    }
    // The line is shorter than the direct transfer, so the search is skipped and the corners must
    // give way.
    if (std::signbit(d) && !isNearZero(d, 0.001))
        return false;

    // Each stage narrows in on the highest cruise speed that still fits; a
    // stage ends as soon as the cruise time starts to worsen.
    double previousT4 = -100000;
    // Coarse pass from 0.98 * Vmax down in steps of Vmax / 50. A speed that is too high gives a
    // negative T4, and lowering it normally brings T4 up towards zero.
    for (int n = 49; n >= 1; --n) {
        if (tryCruiseSpeed(n / 50.0 * Vmax))
            return true;
        if (T4 < previousT4)
            break;
        previousT4 = T4;
    }
    qDebug() << "---------------------------------------------\n" << F;

    // One refinement pass: it starts this far above the last tried speed and walks back down to
    // it. The first stage spans two coarse steps; with Vmax = 100 and a coarse stop at 60 it runs
    // from 64 to 60 in steps of 0.1.
    struct Stage
    {
        double above;
        double step;
    };
    const Stage stages[] = {{0.04 * Vmax, 0.1}, {0.2, 0.01}, {0.2, 0.0001}};
    for (const Stage &stage : stages) {
        // Read before the inner loop, because each trial overwrites F.
        const double floor = F;
        previousT4 = -100000;
        for (double f = floor + stage.above; f >= floor; f -= stage.step) {
            if (tryCruiseSpeed(f))
                return true;
            if (T4 < previousT4)
                break;
            previousT4 = T4;
        }
    }
    qDebug() << "\n\n\n"
             << "ERROR:: Missed to find the Fnew. Current T4:" << previousT4 << "\n\n\n";
    return false;
}

// Computes the first three phases alone, for a change from Vck and Ack to F with zero
// acceleration. It may shrink the previous corner, after which F is back at Vmax.
bool LineTransition::updateStartTimes()
{
    double vA = Vck + std::abs(Ack) * Ack / (2 * Jmax);
    if (vA < 0 || vA > Vmax) {
        qDebug() << "Error:: updateStartTimes:: Not isStartFeasible " << QString::number(vA, 'f', 10)
                 << QString::number(Vmax, 'f', 10);
        previousCorner->updateCornerParamsFromAlpha(std::sqrt(Vmax / vA));
        updateBoundaryConditions();
        vA = Vck + std::abs(Ack) * Ack / (2 * Jmax);
        // The negated range test also rejects NaN, which the square root gives for a negative vA.
        if (!(vA >= 0 && vA <= Vmax))
            return false;
    }
    const double dv = F - Vck;
    // Speed gained or lost while Ack alone is taken to zero at full jerk. Ack = 2 and Jmax = 4
    // give 0.5, and a single phase of T1 = 0.5 then suffices.
    const double dvJ = -Ack * Ack * lineSign(-Ack) / (2 * Jmax);
    if (nearlyEqual(dv, dvJ, kLineZero)) {
        Ja = lineSign(-Ack) * Jmax;
        A = 0;
        T2 = T3 = 0;
        T1 = -Ack / Ja;
    } else {
        const double sigma = lineSign(dv - dvJ);
        Ja = sigma * Jmax;
        // Same reasoning as in getThreeSegmentParams with a final acceleration of 0; a negative
        // value means that Amax is not reached and the peak is recomputed.
        T2 = (sigma * dv - Amax * Amax / Jmax + Ack * Ack / (2 * Jmax)) / Amax;
        if (T2 >= 0) {
            A = sigma * Amax;
        } else {
            T2 = 0;
            double q = dv * Ja + Ack * Ack / 2;
            if (q < 0) {
                qDebug() << "Error:: updateStartTimes::1";
                q = 0; // only rounding makes it negative
            }
            A = sigma * std::sqrt(q);
        }
        T1 = (A - Ack) / Ja;
        T3 = A / Ja;
    }
    qDebug() << "LineTransition::updateStartTimes" << T1 << T2 << T3 << A << Ja;
    return true;
}

// Mirror of updateStartTimes for the last three phases: acceleration begins at 0 under F and must
// end at Ack1 with speed Vck1. A correction here shrinks the next corner.
bool LineTransition::updateEndTimes()
{
    double vB = Vck1 - std::abs(Ack1) * Ack1 / (2 * Jmax);
    if (vB < 0 || vB > Vmax) {
        qDebug() << "Error:: updateEndTimes:: Not isEndFeasible " << QString::number(vB, 'f', 10)
                 << QString::number(Vmax, 'f', 10);
        qDebug() << vB << Vmax << Vck1 << Ack1 << Ack1 * Ack1 / (2 * Jmax);
        nextCorner->updateCornerParamsFromAlpha(std::sqrt(Vmax / vB));
        updateBoundaryConditions();
        vB = Vck1 - std::abs(Ack1) * Ack1 / (2 * Jmax);
        if (!(vB >= 0 && vB <= Vmax))
            return false;
    }
    const double dv = Vck1 - F;
    const double dvJ = Ack1 * Ack1 * lineSign(Ack1) / (2 * Jmax);
    // Building up Ack1 alone already gives the needed speed change, so T5 is the only phase with
    // time.
    if (nearlyEqual(dv, dvJ, kLineZero)) {
        Jd = lineSign(Ack1) * Jmax;
        D = Ack1;
        T6 = T7 = 0;
        T5 = Ack1 / Jd;
    } else {
        const double sigma = lineSign(dv - dvJ);
        Jd = sigma * Jmax;
        T6 = (sigma * dv - Amax * Amax / Jmax + Ack1 * Ack1 / (2 * Jmax)) / Amax;
        if (T6 >= 0) {
            D = sigma * Amax;
        } else {
            T6 = 0;
            double q = dv * Jd + Ack1 * Ack1 / 2;
            if (q < 0) {
                qDebug() << "Error:: updateEndTimes::1";
                q = 0; // only rounding makes it negative
            }
            D = sigma * std::sqrt(q);
        }
        // The first ramp starts from zero acceleration and the last one stops at Ack1, so the two
        // times differ by |Ack1| / Jmax.
        T5 = D / Jd;
        T7 = (D - Ack1) / Jd;
    }
    qDebug() << "LineTransition::updateEndTimes" << T5 << T6 << T7 << D << Jd;
    return true;
}

// Needs the results of updateStartTimes and updateEndTimes and a non-zero F. The result is
// negative when the speed changes are longer than the line, and judging that is left to the
// caller.
double LineTransition::updateCruiseTime()
{
    const double Ta = T1 + T2 + T3;
    const double Td = T5 + T6 + T7;
    const double tailA = T2 + T3;
    const double tailD = T6 + T7;
    // Integrates the jerk steps by superposition: Ja acts over the whole time, is cancelled after
    // T1 and reversed after T2. Starting at rest with times 0.5, 1.5, 0.5 and Ja = 10 gives 10 *
    // (15.625 - 8 - 0.125) / 6 = 12.5.
    const double Sa = Vck * Ta + Ack * Ta * Ta / 2 + Ja * (Ta * Ta * Ta - tailA * tailA * tailA - T3 * T3 * T3) / 6;
    const double Sd = F * Td + Jd * (Td * Td * Td - tailD * tailD * tailD - T7 * T7 * T7) / 6;
    T4 = (Llk - Sa - Sd) / F;
    return T4;
}

// Plans again after a corner has been changed from elsewhere, for instance by the neighbouring
// line.
void LineTransition::updateFromCorners()
{
    qDebug() << "Line:: " << Vck << previousCorner->Vc << Vck1 << nextCorner->Vc;
    // Exact comparison works because Vck and Vck1 are plain copies of the corner speeds, and a
    // scaling of the corner changes its speed along with its leg and acceleration.
    if (Vck == previousCorner->Vc && Vck1 == nextCorner->Vc)
        return;
    updateBoundaryConditions();
    if (!updateTimeIntervals())
        updateAdjacentCorners();
    traceIntervals("Time Intervals :");
    traceBoundaryConditions();
}

// Integrates phase by phase, each starting from the last sample of the one before. T counts within
// a phase, while elapsed runs on along the line.
void LineTransition::computeStates()
{
    // Each speed change applies its jerk, none, then the opposite jerk, with the cruise in the
    // middle. A direct transfer uses the same table with the last four times at 0.
    const double jerks[7] = {Ja, 0.0, -Ja, 0.0, Jd, 0.0, -Jd};
    const double intervals[7] = {T1, T2, T3, T4, T5, T6, T7};

    MotionState s0;
    s0.Px = cornerlessLine->p1().x();
    s0.Py = cornerlessLine->p1().y();
    s0.Vx = previousCorner->Ve.x();
    s0.Vy = previousCorner->Ve.y();
    s0.Ax = previousCorner->Ae.x();
    s0.Ay = previousCorner->Ae.y();
    s0.Jx = Ja * direction.x();
    s0.Jy = Ja * direction.y();
    const double a = previousCorner->endAngle;
    qDebug() << "Angles: " << a << QPointF(std::cos(a), std::sin(a)) << angle << direction << "\n"
             << (previousCorner->nextLine ? *previousCorner->nextLine : QLineF()) << *cornerlessLine;
    qDebug() << "Intial state: " << QPointF(s0.Px, s0.Py) << QPointF(s0.Vx, s0.Vy) << QPointF(s0.Ax, s0.Ay)
             << QPointF(s0.Jx, s0.Jy) << Ja << direction;
    traceIntervals("Time Intervals :");
    states.append(s0);

    for (int k = 0; k < 7; ++k) {
        const double Tk = intervals[k];
        // Skipped phases add no samples, so the next one continues from the same last state.
        if (isNearZero(Tk, kLineZero))
            continue;
        // Held by value, since appending to states can move its storage.
        MotionState s = k == 0 ? s0 : states.last();
        const double jx = jerks[k] * direction.x();
        const double jy = jerks[k] * direction.y();
        QList<double> times;
        if (k == 0) {
            for (int i = 1; i <= 50; ++i)
                times.append(i / 50.0 * Tk);
        } else if (k == 3) {
            // Velocity is constant during the cruise, so its two end points describe it. Phases
            // after the first begin at t = 0, repeating the previous position but recording the
            // new jerk.
            times = {0.0, Tk};
        } else {
            for (int i = 0; i <= 50; ++i)
                times.append(i / 50.0 * Tk);
        }
        for (double t : times) {
            MotionState m;
            m.T = t;
            m.elapsed = s.elapsed + t;
            m.Px = s.Px + s.Vx * t + s.Ax * t * t / 2 + jx * t * t * t / 6;
            m.Py = s.Py + s.Vy * t + s.Ay * t * t / 2 + jy * t * t * t / 6;
            m.Vx = s.Vx + s.Ax * t + jx * t * t / 2;
            m.Vy = s.Vy + s.Ay * t + jy * t * t / 2;
            m.Ax = s.Ax + jx * t;
            m.Ay = s.Ay + jy * t;
            m.Jx = jx;
            m.Jy = jy;
            states.append(m);
        }
    }
    const MotionState &last = states.last();
    qDebug() << "Boundary Conditions : F << Vck << Ack << Vck1 << Ack1 << A << D:: " << F << Vck << Ack << Vck1
             << Ack1 << A << D << Ja;
    qDebug() << "Boundary" << nextCorner->Vs << QPointF(last.Vx, last.Vy) << std::hypot(last.Vx, last.Vy)
             << nextCorner->psc << QPointF(last.Px, last.Py);
}
