/*
 * Solves a corner blend in which one constant jerk vector turns the motion from the incoming to
 * the outgoing heading, entering with deceleration Ac and leaving with acceleration Ac, both at
 * speed Vc. The constructor computes the angles, the limiting axis and the solve in that order,
 * then keeps the result for restoreCornerParams. The formulas rest on Vc = Ac * Tc / 2 and Lc = Ac
 * * Tc * Tc / 6. After a solve or rescale, updateCornerPoints refreshes the vectors that the
 * sampling methods read.
 */
#include "planning/legacy/trajectory/CornerTransition.h"

#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <cmath>

namespace trajectoryPlanner {

namespace {

constexpr double kBlendZero = 1e-8;
constexpr double kBlendCubeRoot48 = 3.6342411856642793;
constexpr double kBlendCubeRoot288 = 6.603854497789253;

double blendSign(double x)
{
    // Zero gives a nonzero factor too, so the result can stand in a divisor; -0.0 counts as
    // negative.
    return std::signbit(x) ? -1.0 : 1.0;
}

double blendAxis(int axis, double angle)
{
    return axis == 1 ? std::sin(angle) : std::cos(angle);
}

double blendOther(int axis, double angle)
{
    return axis == 1 ? std::cos(angle) : std::sin(angle);
}

Point2D blendUnit(double angle)
{
    return Point2D(std::cos(angle), std::sin(angle));
}

// The arc's middle leaves the vertex along eps by Lc / 8 times the difference of the two unit
// headings. One component divided by that of eps gives the length; sines take over when cos(eps)
// vanishes. A right-angle turn with Lc 8 gives 1.414.
double blendErrorFromLeg(double s, double e, double eps, double Lc)
{
    if (isZeroWithin(std::cos(eps), kBlendZero))
        return std::abs((std::sin(e) - std::sin(s)) * Lc / (8 * std::sin(eps)));
    return std::abs((std::cos(e) - std::cos(s)) * Lc / (8 * std::cos(eps)));
}

} // namespace

CornerTransition::CornerTransition(const Point2D &previousPoint, const Point2D &cornerPoint, const Point2D &nextPoint)
    : pc(cornerPoint)
    , previousPoint(previousPoint)
    , nextPoint(nextPoint)
{
    kind = CornerKind;
    mode = 0;
    Ec = Emax;
    // Needed even if the corner ends up null, because a LineTransition takes its direction from
    // the previous corner's endAngle.
    computeCornerAngles();
    if (isEqualWithin(previousPoint.x, pc.x, kBlendZero) && isEqualWithin(previousPoint.y, pc.y, kBlendZero)) {
        // Types 0 and 2 mark a vertex that coincides with its previous or next point; isRealCorner
        // is false for them, so rescaling gives a null corner again.
        cornerType = 0;
        setNullCorner();
        return;
    }
    if (isEqualWithin(pc.x, nextPoint.x, kBlendZero) && isEqualWithin(pc.y, nextPoint.y, kBlendZero)) {
        cornerType = 2;
        setNullCorner();
        return;
    }
    cornerType = 1;
    computeLimitingAxis();
    updateCornerParams();
    if (!hasFiniteParams() || isZeroWithin(Vc, kBlendZero)) {
        // No turn, or a reversal along an axis: no finite blend exists, so
        // the motion stops at the vertex.
        m_stopped = true;
        setNullCorner();
        return;
    }
    initialParams = currentParams();
    initialParams.psc = Point2D(psc.x, psc.y);
    initialParams.pec = Point2D(pec.x, pec.y);
    initialParams.pc = Point2D(pc.x, pc.y);
}

// Zero divisors in the solve surface as infinity or NaN, so testing the results is how a turn
// without a blend is recognised.
bool CornerTransition::hasFiniteParams() const
{
    const double values[] = {Tc, Ec, Lc, Vc, Ac, Jx, Jy, psc.x, psc.y, pec.x, pec.y, Vm.x, Vm.y};
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

CornerParams CornerTransition::currentParams() const
{
    CornerParams p;
    p.Tc = Tc;
    p.Ec = Ec;
    p.Lc = Lc;
    p.Vc = Vc;
    p.Ac = Ac;
    p.Jx = Jx;
    p.Jy = Jy;
    p.startAngle = startAngle;
    p.endAngle = endAngle;
    p.epsilonAngle = epsilonAngle;
    p.psc = psc;
    p.pec = pec;
    p.pc = pc;
    return p;
}

CornerParams CornerTransition::getCornerParams() const
{
    CornerParams p = currentParams();
    p.psc = Point2D(psc.x, psc.y);
    p.pec = Point2D(pec.x, pec.y);
    p.pc = Point2D(pc.x, pc.y);
    return p;
}

void CornerTransition::computeCornerAngles()
{
    startAngle = std::atan2(pc.y - previousPoint.y, pc.x - previousPoint.x);
    wrapAngleWithin(startAngle, kBlendZero);
    endAngle = std::atan2(nextPoint.y - pc.y, nextPoint.x - pc.x);
    wrapAngleWithin(endAngle, kBlendZero);
    // The difference of two unit headings is perpendicular to their mean, hence the quarter turn.
    // Headings of 0 and 90 degrees give a mean of 45 and an epsilonAngle of 135.
    const double m = (startAngle + endAngle) / 2;
    epsilonAngle = startAngle > endAngle ? m - kPi / 2 : m + kPi / 2;
    wrapAngleWithin(epsilonAngle, kBlendZero);
}

// The jerk is parallel to the sum of the two unit headings, so the axis with the larger sum
// carries the larger component, and holding that one to Jmax bounds the other. A tie picks y.
void CornerTransition::computeLimitingAxis()
{
    const double cx = std::abs(std::cos(startAngle) + std::cos(endAngle));
    const double cy = std::abs(std::sin(startAngle) + std::sin(endAngle));
    limitingAxis = cx <= cy ? 1 : 0;
}

void CornerTransition::updateRealCornerParams()
{
    if (isRealCorner())
        updateCornerParams();
}

// Solves for the arc that deviates by Ec, once limited by acceleration (TcA, VcA, JA) and once by
// jerk (TcJ, AcJ, VcJ), then keeps one. It reads the current Ec, angles and limitingAxis, so these
// must be set first.
void CornerTransition::updateCornerParams()
{
    const double s = startAngle;
    const double e = endAngle;
    const double eps = epsilonAngle;
    const int axis = limitingAxis;
    const double cs = blendAxis(axis, s);
    const double ce = blendAxis(axis, e);
    const double S = cs + ce;
    const double D = ce - cs;

    // Inverts blendErrorFromLeg; the sine form covers turns whose cosines agree, where the other
    // would divide by zero. Ec 1 on a right-angle turn gives Lc 5.657.
    if (std::abs(std::cos(e) - std::cos(s)) < kBlendZero)
        Lc = std::abs(8 * Ec * std::sin(eps) / (std::sin(e) - std::sin(s)));
    else
        Lc = std::abs(8 * Ec * std::cos(eps) / (std::cos(e) - std::cos(s)));

    double TcA, VcA, JA, TcJ, AcJ, VcJ;
    // With Lc written in terms of Ec, the square of TcA is 16 * q, and the cube of TcJ is 48 * |S|
    // * b * b * b.
    if (std::abs(D) >= kBlendZero) {
        const double q = std::abs(3 * Ec * blendAxis(axis, eps) / (D * Amax));
        TcA = 4 * std::sqrt(q);
        VcA = 2 * Amax * std::sqrt(q);
        JA = Amax * S / TcA;
        const double b = std::cbrt(std::abs(Ec * blendAxis(axis, eps) / (D * Jmax)));
        TcJ = 2 * std::cbrt(std::abs(6 * S)) * b;
        AcJ = kBlendCubeRoot48 * Jmax * b / std::pow(std::abs(S), 2.0 / 3.0);
        VcJ = kBlendCubeRoot288 * Jmax * b * b / std::cbrt(std::abs(S));
    } else {
        // Both headings have the same component on this axis, so D cannot be a divisor; S equals 2
        // * cs and the same relations are solved from Lc.
        JA = blendSign(S) * std::sqrt(std::abs(2.0 / 3.0 * Amax * Amax * Amax * cs * cs / Lc));
        TcA = 2 * Amax * cs / JA;
        VcA = Amax * TcA / 2;
        AcJ = std::abs(std::cbrt(std::abs(1.5 * Jmax * Jmax * Lc * cs)) / cs);
        TcJ = 2 * AcJ * cs / (blendSign(S) * Jmax);
        VcJ = AcJ * TcJ / 2;
    }

    double &limitingJerk = axis == 1 ? Jy : Jx;
    double &otherJerk = axis == 1 ? Jx : Jy;
    int choice = 0; // 1 acceleration-limited, 2 jerk-limited
    // If both candidates meet the limits the shorter Tc wins, otherwise the one that fits. If
    // neither does, choice stays 0 and Tc, Vc and Ac keep their former values.
    if (axis == 0) {
        if (isLessOrEqualWithin(std::abs(JA), Jmax, 1e-4) && isLessOrEqualWithin(std::abs(AcJ), Amax, 1e-4))
            choice = TcA <= TcJ ? 1 : 2;
        else if (std::abs(JA) <= Jmax)
            choice = 1;
        else if (std::abs(AcJ) <= Amax)
            choice = 2;
    } else {
        if (std::abs(JA) <= Jmax && (std::abs(AcJ) > Amax || TcA <= TcJ))
            choice = 1;
        else if (std::abs(JA) <= Jmax || std::abs(AcJ) <= Amax)
            choice = 2;
    }
    if (choice == 1) {
        Tc = TcA;
        Vc = VcA;
        Ac = Amax;
        limitingJerk = JA;
    } else if (choice == 2) {
        Tc = TcJ;
        Vc = VcJ;
        Ac = AcJ;
        limitingJerk = std::copysign(Jmax, S);
    }
    otherJerk = (blendOther(axis, s) + blendOther(axis, e)) * Ac / Tc;
    // Must precede the speed test, which reads the Vm refreshed here. Vm is proportional to Vc,
    // hence the ratio applied to Vc.
    updateCornerPoints();

    if (Vc > Vmax && Vm.norm > Vmax)
        updateCornerParamsFromSpeed(Vmax * Vc / Vm.norm);
}

// Solves from a given Vc and derives Lc and Ec. With v 10, Amax 100 and Jmax 1000 on a right-angle
// turn, the acceleration-limited candidate has Tc 0.2 and jerk 500; the jerk-limited one would
// need acceleration 141, so the first is kept and Lc is 0.667.
void CornerTransition::updateCornerParamsFromSpeed(double v)
{
    if (!isRealCorner() || std::abs(v) < kBlendZero) {
        setNullCorner();
        return;
    }
    Vc = v;
    const double s = startAngle;
    const double e = endAngle;
    const double eps = epsilonAngle;
    const int axis = limitingAxis;
    const double S = blendAxis(axis, s) + blendAxis(axis, e);
    const double TcA = 2 * v / Amax;
    const double JA = Amax * Amax * S / (2 * v);
    const double root = std::sqrt(std::abs(S * v));
    const double TcJ = root * std::sqrt(2.0) / std::sqrt(Jmax);
    const double AcJ = std::sqrt(2.0) * std::sqrt(Jmax) * v / root;
    const double absJ = std::abs(JA);
    const double absA = std::abs(AcJ);
    int choice = 0;
    if (axis == 0) {
        if (absJ <= Jmax && (absA > Amax || TcA <= TcJ))
            choice = 1;
        else if (absJ <= Jmax || absA <= Amax)
            choice = 2;
    } else {
        if ((absJ < Jmax && (absA >= Amax || TcA < TcJ)) || absJ == Jmax)
            choice = 1;
        else if (absJ < Jmax || (absJ > Jmax && absA < Amax))
            choice = 2;
    }
    double &limitingJerk = axis == 1 ? Jy : Jx;
    double &otherJerk = axis == 1 ? Jx : Jy;
    if (choice == 1) {
        Tc = TcA;
        Ac = Amax;
        limitingJerk = JA;
    } else if (choice == 2) {
        Tc = TcJ;
        Ac = AcJ;
        limitingJerk = std::copysign(Jmax, S);
    }
    otherJerk = (blendOther(axis, s) + blendOther(axis, e)) * Ac / Tc;
    if (std::abs(std::cos(s) + std::cos(e)) < kBlendZero)
        Lc = std::abs(((6 * v - 3 * Ac * Tc) * Tc * std::sin(s) + Jy * Tc * Tc * Tc) / (6 * (std::sin(s) + std::sin(e))));
    else
        Lc = std::abs(((6 * v - 3 * Ac * Tc) * Tc * std::cos(s) + Jx * Tc * Tc * Tc) / (6 * (std::cos(s) + std::cos(e))));
    if (std::abs(std::cos(e) - std::cos(s)) < kBlendZero)
        Ec = std::abs(Lc * (std::sin(e) - std::sin(s)) / (8 * std::sin(eps)));
    else
        Ec = std::abs(Lc * (std::cos(e) - std::cos(s)) / (8 * std::cos(eps)));
    updateCornerPoints();
    if (!hasFiniteParams())
        setNullCorner();
}

// Shrinks the arc at unchanged jerk: Tc and Ac scale by alpha, Vc by its square and Lc by its
// cube, so 0.5 leaves a quarter of the speed and an eighth of the leg. It starts from the current
// values, so repeated calls compound.
void CornerTransition::updateCornerParamsFromAlpha(double alpha)
{
    if (!isRealCorner() || std::abs(alpha) < kBlendZero) {
        setNullCorner();
        return;
    }
    if (alpha == 1.0)
        return;
    Lc = alpha * alpha * alpha * Lc;
    Vc = alpha * alpha * Vc;
    Ac = alpha * Ac;
    Tc = 2 * Vc / Ac;
    Ec = blendErrorFromLeg(startAngle, endAngle, epsilonAngle, Lc);
    Jx = (std::cos(startAngle) + std::cos(endAngle)) * Ac * Ac / (2 * Vc);
    Jy = (std::sin(startAngle) + std::sin(endAngle)) * Ac * Ac / (2 * Vc);
    updateCornerPoints();
    if (!hasFiniteParams())
        setNullCorner();
}

// Must follow the same scaling laws as updateCornerParamsFromAlpha, because LineTransition picks a
// factor with this method and applies it with that one. A record without speed comes back
// unchanged, as Tc would be 0 / 0.
CornerParams CornerTransition::scaledCornerParams(double alpha, const CornerParams &p)
{
    if (alpha == 1.0 || std::abs(p.Vc) < kBlendZero)
        return p;
    CornerParams r = p;
    r.Lc = alpha * alpha * alpha * p.Lc;
    r.Ac = alpha * p.Ac;
    r.Vc = alpha * alpha * p.Vc;
    r.Tc = 2 * r.Vc / r.Ac;
    r.Ec = blendErrorFromLeg(p.startAngle, p.endAngle, p.epsilonAngle, r.Lc);
    r.psc = p.pc + scaleVec(r.Lc, blendUnit(p.startAngle + kPi));
    r.pec = p.pc + scaleVec(r.Lc, blendUnit(p.endAngle));
    r.Jx = r.Ac * r.Ac * (std::cos(p.startAngle) + std::cos(p.endAngle)) / (2 * r.Vc);
    r.Jy = r.Ac * r.Ac * (std::sin(p.startAngle) + std::sin(p.endAngle)) / (2 * r.Vc);
    return r;
}

MotionState CornerTransition::cornerMidState(const CornerParams &p)
{
    MotionState m;
    if (std::abs(p.Vc) < kBlendZero) {
        m.P = Point2D(p.psc.x, p.psc.y);
        return m;
    }
    const double t = p.Tc / 2;
    const Point2D us = blendUnit(p.startAngle);
    const Point2D J(p.Jx, p.Jy);
    m.T = t;
    m.P = p.psc + scaleVec(us, p.Vc * t) - scaleVec(us, p.Ac * t * t / 2) + scaleVec(J, t * t * t / 6);
    m.V = scaleVec(us, p.Vc) - scaleVec(us, p.Ac * t) + scaleVec(J, t * t / 2);
    m.A = scaleVec(us, -p.Ac) + scaleVec(J, t);
    m.J = J;
    return m;
}

void CornerTransition::updateCornerPoints()
{
    if (!isRealCorner()) {
        setNullCorner();
        return;
    }
    // Adding kPi backs up from the vertex along the incoming line. With pc (10, 0), headings 0 and
    // 90 degrees and Lc 2, psc is (8, 0) and pec is (10, 2).
    psc = pc + scaleVec(Lc, blendUnit(startAngle + kPi));
    pec = pc + scaleVec(Lc, blendUnit(endAngle));
    updateCornerStates();
}

void CornerTransition::updateCornerStates()
{
    const Point2D us = blendUnit(startAngle);
    const Point2D ue = blendUnit(endAngle);
    As = scaleVec(us, -Ac);
    Vs = scaleVec(us, Vc);
    Ae = scaleVec(ue, Ac);
    Ve = scaleVec(ue, Vc);
    const double t = Tc / 2;
    const Point2D J(Jx, Jy);
    Pm = psc + scaleVec(Vs, t) + scaleVec(As, t * t / 2) + scaleVec(J, t * t * t / 6);
    Vm = Vs + scaleVec(As, t) + scaleVec(J, t * t / 2);
    Am = As + scaleVec(J, t);
}

// A corner nulled by scaling still counts as real and comes back here; stopped or coincident ones
// stay null. The record holds no motion vectors, so updateCornerPoints has to rebuild them last.
void CornerTransition::restoreCornerParams()
{
    if (!isRealCorner())
        return;
    Tc = initialParams.Tc;
    Ec = initialParams.Ec;
    Lc = initialParams.Lc;
    Vc = initialParams.Vc;
    Ac = initialParams.Ac;
    Jx = initialParams.Jx;
    Jy = initialParams.Jy;
    startAngle = initialParams.startAngle;
    endAngle = initialParams.endAngle;
    epsilonAngle = initialParams.epsilonAngle;
    psc = initialParams.psc;
    pec = initialParams.pec;
    pc = initialParams.pc;
    updateCornerPoints();
}

// Leaves the angles, cornerType and initialParams alone: the next line still needs endAngle, and
// restoreCornerParams needs the rest.
void CornerTransition::setNullCorner()
{
    psc = pc;
    pec = pc;
    Pm = pc;
    Ec = Tc = Lc = Vc = Ac = Jx = Jy = 0.0;
    As = Vs = Ae = Ve = Am = Vm = Point2D();
}

void CornerTransition::appendStates(int first, int last, int steps)
{
    const Point2D J(Jx, Jy);
    for (int k = first; k <= last; ++k) {
        const double t = double(k) / steps * Tc;
        MotionState m;
        m.T = t;
        // A range starting at sample 10 is the second half, whose time restarts at zero while T
        // still counts from the arc's start. With Tc 0.4, sample 10 has T 0.2 and time 0.
        m.time = first == 10 ? t - Tc / 2 : t;
        m.P = psc + scaleVec(Vs, t) + scaleVec(As, t * t / 2) + scaleVec(J, t * t * t / 6);
        m.V = Vs + scaleVec(As, t) + scaleVec(J, t * t / 2);
        m.A = As + scaleVec(J, t);
        m.J = J;
        states.push_back(m);
    }
}

// Coincident and stopped corners add nothing; other calls append to what states already holds, so
// running both halves stores sample 10 twice.
void CornerTransition::computeStateRange(int first, int last, int steps)
{
    if (isRealCorner())
        appendStates(first, last, steps);
}

void CornerTransition::computeStates()
{
    computeStateRange(0, 20, 20);
}

void CornerTransition::computeFirstHalfStates()
{
    computeStateRange(0, 10, 20);
}

void CornerTransition::computeSecondHalfStates()
{
    computeStateRange(10, 20, 20);
}

} // namespace trajectoryPlanner
