/*
 * Shrinks the corner at one or both ends of an edge until the straight left between them matches
 * the distance a direct three-interval speed change needs. The mismatch is sampled at falling
 * scales until its sign differs from that of the unscaled corners; a finer scan narrows that
 * bracket and a secant step picks the scale. The result goes into the corner objects first, then
 * the boundary conditions are refreshed, and last the line's first three intervals are filled. A
 * failed search is reported through valid, which the caller must check.
 */
#include "planning/legacy/motion/CornerTransition.h"
#include "planning/legacy/motion/LineTransition.h"

#include "geometry/NumericHelpers.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

// A corner speed this close to zero counts as standing still, which decides whether one or both
// corners are scanned.
constexpr double kAdjustZero = 1e-8;

// Has two outcomes and no zero, so a scan can detect a crossing by plain inequality. An exact fit
// (+0.0) counts as positive, together with an edge that has room to spare.
double adjustSign(double x)
{
    return std::signbit(x) ? -1.0 : 1.0;
}

// Mismatch between the edge left over by a pair of scaled corners and the
// distance a direct transfer between them needs.
struct AdjustEvaluation
{
    ThreeSegmentParams r;
    double L = 0.0;
    // L − S: positive when the edge is longer than the transfer needs, negative when it is too
    // short.
    double d = 0.0;
};

// The transfer begins with the speed and acceleration of the previous corner at pec and must reach
// the next corner's speed at psc with that corner's acceleration negated.
AdjustEvaluation adjustEvaluate(const CornerParams &previous, const CornerParams &next, const MotionLimits &m)
{
    AdjustEvaluation e;
    e.r = LineTransition::getThreeSegmentParams(SegmentBoundary{previous.Vc, previous.Ac, next.Vc, -next.Ac}, m);
    e.L = QLineF(previous.pec, next.psc).length();
    e.d = e.L - e.r.S;
    return e;
}

double adjustSecant(double xPlus, double dPlus, double xMinus, double dMinus)
{
    return xPlus - dPlus * (xPlus - xMinus) / (dPlus - dMinus);
}

// Scale i of a descending scan start, start − step, …; the last one of a
// refinement is its lower bound itself, so accumulated rounding never skips it.
double adjustScale(double start, double step, int i)
{
    return start - i * step;
}

} // namespace

// A corner at standstill has no speed to give up, so the scan is spent on the opposite one. Vck is
// tested first, so when both ends are at rest it is the next corner that gets scanned.
void LineTransition::updateAdjacentCorners()
{
    if (isNearZero(Vck, kAdjustZero))
        adjustOneCorner(true);
    else if (isNearZero(Vck1, kAdjustZero))
        adjustOneCorner(false);
    else
        adjustBothCorners(false);
}

void LineTransition::adjustOneCorner(bool scaleNext)
{
    clearIntervals();
    const MotionLimits m = currentLimits();
    // Every candidate is scaled from these two copies, so the scales in a scan do not compound and
    // the corner object itself is changed once, at the end.
    const CornerParams P = previousCorner->currentParams();
    const CornerParams N = nextCorner->currentParams();
    const QPointF lineStart = cornerlessLine->p1();
    const QPointF lineEnd = cornerlessLine->p2();

    // Only the scanned corner moves; the other end of the edge stays where
    // the cornerless line has it.
    auto evaluate = [&](double beta) {
        AdjustEvaluation e;
        if (scaleNext) {
            const CornerParams n = CornerTransition::scaledCornerParams(beta, N);
            // The end that is not scanned is at rest, hence zero speed and zero acceleration
            // there.
            e.r = getThreeSegmentParams(SegmentBoundary{0.0, 0.0, n.Vc, -n.Ac}, m);
            e.L = QLineF(lineStart, n.psc).length();
        } else {
            const CornerParams p = CornerTransition::scaledCornerParams(beta, P);
            e.r = getThreeSegmentParams(SegmentBoundary{p.Vc, p.Ac, 0.0, 0.0}, m);
            e.L = QLineF(p.pec, lineEnd).length();
        }
        e.d = e.L - e.r.S;
        return e;
    };

    const ThreeSegmentParams r0 = scaleNext ? getThreeSegmentParams(SegmentBoundary{0.0, 0.0, N.Vc, -N.Ac}, m)
                                            : getThreeSegmentParams(SegmentBoundary{P.Vc, P.Ac, 0.0, 0.0}, m);
    // Sign of the mismatch at full size, the reference for both scans. With Llk = 10 and S = 14 it
    // is −1, and the scan looks for the first scale at which the edge is long enough.
    const double sigma0 = adjustSign(Llk - r0.S);

    double beta = 0.0;
    bool coarseFound = false;
    // Tries 0.95 down to 0.05. Scale 1 is left out because sigma0 already stands for it.
    for (int i = 0; i < 19; ++i) {
        beta = adjustScale(0.95, 0.05, i);
        if (adjustSign(evaluate(beta).d) != sigma0) {
            coarseFound = true;
            break;
        }
    }

    bool haveSecant = false;
    double betaStar = 1.0;
    double firstOther = beta;
    if (coarseFound) {
        double lastB = 0.0;
        double lastD = 0.0;
        bool haveLast = false;
        // Rescans the last coarse step in steps of 0.005: a crossing found at 0.80 is searched
        // from 0.85 down to 0.80. Ending on beta itself guarantees that the flip seen by the
        // coarse scan is met again.
        for (int i = 0; i <= 10; ++i) {
            const double b = i == 10 ? beta : adjustScale(beta + 0.05, 0.005, i);
            const AdjustEvaluation e = evaluate(b);
            qDebug() << b << e.d << e.r.S << e.L;
            if (adjustSign(e.d) != sigma0) {
                // The secant needs a sample from before the flip. If the very first sample has
                // already flipped there is none, and the search counts as failed.
                if (haveLast) {
                    betaStar = adjustSecant(lastB, lastD, b, e.d);
                    haveSecant = std::isfinite(betaStar);
                }
                firstOther = b;
                break;
            }
            lastB = b;
            lastD = e.d;
            haveLast = true;
        }
    }
    qDebug() << "LineTransition::updateAdjacentCorners: beta = " << beta << beta + 0.05 << firstOther
             << firstOther + 0.005 << betaStar;

    if (!haveSecant) {
        // Scaling never brings the edge and the transfer together: leave the
        // corners as they are and let the planner's own search take over.
        valid = false;
        qDebug() << "LineTransition::updateAdjacentCorners: no scale fits the edge";
        return;
    }
    if (scaleNext)
        nextCorner->updateCornerParamsFromAlpha(betaStar);
    else
        previousCorner->updateCornerParamsFromAlpha(betaStar);
    // Has to follow the scaling and precede the transfer below, which reads Vck, Ack, Vck1 and
    // Ack1.
    updateBoundaryConditions();
    const ThreeSegmentParams r = scaleNext ? getThreeSegmentParams(SegmentBoundary{0.0, 0.0, Vck1, Ack1}, m)
                                           : getThreeSegmentParams(SegmentBoundary{Vck, Ack, Vck1, Ack1}, m);
    valid = true;
    // A direct transfer uses just the first three of the seven intervals, with one acceleration
    // and one jerk value.
    T1 = r.T1;
    T2 = r.T2;
    T3 = r.T3;
    A = r.A;
    Ja = r.J;
    qDebug() << "LineTransition::updateAdjacentCorners: Error in Llk " << Llk - r.S << Llk << r.S;
}

void LineTransition::adjustBothCorners(bool fromOverlapping)
{
    clearIntervals();
    const MotionLimits m = currentLimits();
    const CornerParams P = previousCorner->currentParams();
    const CornerParams N = nextCorner->currentParams();
    const AdjustEvaluation e0 = adjustEvaluate(P, N, m);
    const double r0S = e0.r.S;
    qDebug() << (fromOverlapping ? "updateFromOverlapping:: initial: Llk-diff deltaS Llk: "
                                 : "initial: Llk-diff deltaS Llk: ")
             << Llk - r0S << r0S << Llk;
    // Reference sign for the whole grid, taken with both corners unscaled.
    const double sigma0 = adjustSign(Llk - r0S);

    // The slower corner is scanned in the outer loop.
    const bool nextIsOuter = Vck1 <= Vck;
    if (fromOverlapping && !nextIsOuter && r0S == 0.0)
        updateTimeIntervals();

    // Maps outer and inner scale back to previous and next, and hands that pair out so the caller
    // can store it without caring which corner is in the outer loop.
    auto evaluate = [&](double outerScale, double innerScale, double &previousScale, double &nextScale) {
        previousScale = nextIsOuter ? innerScale : outerScale;
        nextScale = nextIsOuter ? outerScale : innerScale;
        return adjustEvaluate(CornerTransition::scaledCornerParams(previousScale, P),
                              CornerTransition::scaledCornerParams(nextScale, N), m);
    };

    bool haveBest = false;
    double bestPreviousScale = 1.0;
    double bestNextScale = 1.0;
    double bestPreviousVc = 0.0;
    double bestNextVc = 0.0;
    for (int i = 0; i < 20; ++i) {
        const double alpha = adjustScale(1.0, 0.05, i);
        double ps = 1.0;
        double ns = 1.0;
        double gamma = 0.0;
        bool changed = false;
        for (int j = 0; j < 20; ++j) {
            gamma = adjustScale(1.0, 0.05, j);
            const AdjustEvaluation e = evaluate(alpha, gamma, ps, ns);
            qDebug() << "Alpha12;" << ps << ns << e.d << e.r.S << e.L;
            if (adjustSign(e.d) != sigma0) {
                changed = true;
                break;
            }
        }
        // No inner scale flips the sign for this outer scale, so it offers no candidate; a smaller
        // outer scale may still do so.
        if (!changed)
            continue;

        double lastB = 0.0;
        double lastD = 0.0;
        bool haveLast = false;
        double bStar = 0.0;
        bool haveSecant = false;
        for (int k = 0; k <= 10; ++k) {
            const double b = k == 10 ? gamma : adjustScale(gamma + 0.05, 0.005, k);
            const AdjustEvaluation e = evaluate(alpha, b, ps, ns);
            qDebug() << "Beta: " << b << e.d << e.r.S << e.L;
            if (adjustSign(e.d) != sigma0) {
                if (haveLast) {
                    bStar = adjustSecant(lastB, lastD, b, e.d);
                    haveSecant = std::isfinite(bStar);
                }
                break;
            }
            lastB = b;
            lastD = e.d;
            haveLast = true;
        }
        if (!haveSecant)
            continue;

        // Besides measuring the mismatch left at the secant point, this call sets ps and ns to the
        // pair that belongs to bStar; until here they hold the last scanned sample.
        const AdjustEvaluation e = evaluate(alpha, bStar, ps, ns);
        const double previousVc = CornerTransition::scaledCornerParams(ps, P).Vc;
        const double nextVc = CornerTransition::scaledCornerParams(ns, N).Vc;
        qDebug() << ps << ns << e.d << e.r.S << e.L << "\t" << previousVc << nextVc << bestPreviousVc << bestNextVc
                 << std::min(previousVc, nextVc) << std::min(bestPreviousVc, bestNextVc);
        // A candidate must fit within 0.01 and raise the speed of the slower corner. Speeds 3 and
        // 5 beat 2 and 9, because 3 > 2. On a tie the earlier pair stays, and since the best
        // starts at zero, a pair with a stopped corner is not accepted.
        if (std::abs(e.d) < 0.01 && std::min(previousVc, nextVc) > std::min(bestPreviousVc, bestNextVc)) {
            haveBest = true;
            bestPreviousScale = ps;
            bestNextScale = ns;
            bestPreviousVc = previousVc;
            bestNextVc = nextVc;
        }
    }

    const char *prefix = fromOverlapping ? "LineTransition::updateFromOverlapping: " : "LineTransition::updateAdjacentCorners: ";
    qDebug() << prefix << "OOO---XXX---OOO Adjust both corners:: finalAlpha12:  " << bestPreviousScale
             << bestNextScale;
    if (!haveBest) {
        // No pair of scales fits the edge: keep the corners and report the
        // line unusable, so the planner's adjustment search can take over.
        valid = false;
        qDebug() << prefix << "no pair of scales fits the edge";
        return;
    }
    // The scales refer to P and N, so they are applied once per corner, after the search has
    // ended.
    previousCorner->updateCornerParamsFromAlpha(bestPreviousScale);
    nextCorner->updateCornerParamsFromAlpha(bestNextScale);
    updateBoundaryConditions();
    const ThreeSegmentParams r = getThreeSegmentParams(SegmentBoundary{Vck, Ack, Vck1, Ack1}, m);
    valid = true;
    T1 = r.T1;
    T2 = r.T2;
    T3 = r.T3;
    A = r.A;
    Ja = r.J;
    qDebug() << prefix << "Error in Llk " << Llk - r.S << Llk << r.S;
    if (fromOverlapping) {
        traceIntervals("Time Intervals :");
        traceBoundaryConditions();
    }
}

void LineTransition::updateFromOverlapping()
{
    qDebug() << "LineTransition::updateFromOverlapping: " << previousCorner->Vc << nextCorner->Vc;
    previousCorner->cornerParams();
    nextCorner->cornerParams();
    updateBoundaryConditions();
    if (isNearZero(previousCorner->Vc, kAdjustZero)) {
        // The cube root treats Lc as growing with the cube of the scale: for an edge of 8 and an
        // Lc of 64 the factor is 0.5, and 64 · 0.5³ = 8. This gives the scan below a starting size
        // that suits the full edge.
        nextCorner->updateCornerParamsFromAlpha(std::cbrt(originalLine->length() / nextCorner->Lc));
        updateBoundaryConditions();
        nextCorner->cornerParams();
        updateAdjacentCorners();
        return;
    }
    if (isNearZero(nextCorner->Vc, kAdjustZero)) {
        previousCorner->updateCornerParamsFromAlpha(std::cbrt(originalLine->length() / previousCorner->Lc));
        updateBoundaryConditions();
        previousCorner->cornerParams();
        updateAdjacentCorners();
        return;
    }
    // Neither corner is at rest, so the edge has to be fitted by scaling the pair.
    adjustBothCorners(true);
}
