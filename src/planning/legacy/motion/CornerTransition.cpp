/*
 * Blends two path lines through an arc of constant jerk, solved in closed form from a contour
 * error, an end speed or a scale factor. The constructor derives the angles, then the limiting
 * axis, then the parameters, and each step reads the result of the one before. A completed solve
 * goes through updateCornerPoints, which moves the facing ends of both cornerless lines and
 * refreshes the vectors that line transitions read. Later changes arrive as a new speed or scale,
 * and restoreCornerParams goes back to the record saved at construction. The static functions work
 * on a CornerParams copy and move no line.
 */
#include "planning/legacy/motion/CornerTransition.h"

#include "geometry/NumericHelpers.h"

#include <QDebug>
#include <QString>

#include <cmath>

namespace {

// Threshold for direction components, speeds and scale factors alike. Below it a value counts as
// zero, so a formula dividing by it is swapped for another form or the corner becomes null.
constexpr double kCornerZero = 1e-8;
// The cube roots are what remains when Tc = 2 * cbrt(6|S|) * b is put into Ac = Jmax * Tc / |S|
// and Vc = Ac * Tc / 2 in updateCornerParams.
constexpr double kCornerCubeRoot48 = 3.6342411856642793;
constexpr double kCornerCubeRoot288 = 6.603854497789253;
constexpr double kCornerTwelveRootTwo = 16.970562748477143;

// Yields -1 or 1 but not 0, even for a zero argument, because the result is used as a factor in a
// divisor.
double cornerSign(double x)
{
    return std::signbit(x) ? -1.0 : 1.0;
}

// Component of a direction on the limiting axis (c) and on the other one (o).
double cornerAxisComponent(int axis, double angle)
{
    return axis == 1 ? std::sin(angle) : std::cos(angle);
}

double cornerOtherComponent(int axis, double angle)
{
    return axis == 1 ? std::cos(angle) : std::sin(angle);
}

// Contour error of a leg length (and back), through the axis on which the
// unit vectors differ.
double cornerErrorFromLeg(double s, double e, double eps, double Lc)
{
    // The arc's midpoint lies Lc * |ue - us| / 8 from the vertex, with us and ue the unit
    // directions in and out. Since eps points along ue - us, one component divided by cos(eps) or
    // sin(eps) gives that length. For a turn from 0 to 90 degrees eps is 135 degrees, and Lc = 8
    // gives 8 / (8 * 0.7071) = 1.414.
    if (isNearZero(std::cos(eps), kCornerZero))
        return std::abs((std::sin(e) - std::sin(s)) * Lc / (8 * std::sin(eps)));
    return std::abs((std::cos(e) - std::cos(s)) * Lc / (8 * std::cos(eps)));
}

double cornerLegFromError(double s, double e, double eps, double Ec)
{
    // When both components agree, the directions are the same and the division gives a non-finite
    // leg, which hasFiniteParams later turns into a stop.
    if (std::abs(std::cos(e) - std::cos(s)) < kCornerZero)
        return std::abs(8 * Ec * std::sin(eps) / (std::sin(e) - std::sin(s)));
    return std::abs(8 * Ec * std::cos(eps) / (std::cos(e) - std::cos(s)));
}

} // namespace

CornerTransition::CornerTransition(QLineF *previousCornerlessLine, QLineF *nextCornerlessLine, QLineF *previousLine,
                                   QLineF *nextLine)
    : previousCornerlessLine(previousCornerlessLine)
    , nextCornerlessLine(nextCornerlessLine)
    , previousLine(previousLine)
    , nextLine(nextLine)
{
    kind = CornerKind;
    // The first solve spends the whole of Emax; a solve from speed or scale replaces Ec with the
    // error it really produces.
    Ec = Emax;
    if (previousLine)
        pc = previousLine->p2();
    else if (nextLine)
        pc = nextLine->p1();
    else
        qDebug() << "CornerTransition::CornerTransition: ERROR:: No valid corners!";

    if (previousCornerlessLine && nextCornerlessLine && previousLine && nextLine) {
        qDebug() << "----------------------------------\nCornerTransition::" << pc << "\n";
        computeCornerAngles();
        computeLimitingAxis();
        updateCornerParams();
        if (!hasFiniteParams() || isNearZero(Vc, kCornerZero)) {
            // Collinear lines and reversals along an axis have no finite blend:
            // stop at the vertex instead of spreading NaN into both lines.
            collapseToPoint();
            // Nothing in the class clears this flag, so isRealCorner stays false for good. A
            // corner zeroed later by a speed or scale keeps the flag unset and can still be
            // restored.
            m_stopped = true;
        }
        // Saved before any line transition rescales the corner, so restoreCornerParams has the
        // unscaled solution to return to.
        initialParams = m_stopped ? CornerParams() : currentParams();
        cornerParams();
        qDebug() << "----------------------------------\n";
    } else {
        // At a path end one angle is still taken from the single line, because the line transition
        // leaving a corner uses its endAngle as travel direction.
        setNullCorner();
        if (previousLine)
            startAngle = std::atan2(previousLine->dy(), previousLine->dx());
        else if (nextLine)
            endAngle = std::atan2(nextLine->dy(), nextLine->dx());
    }
}

bool CornerTransition::isRealCorner() const
{
    return previousCornerlessLine && nextCornerlessLine && !m_stopped;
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

// Run this after updateCornerPoints: the arc ends and Vm are computed there, and they expose an
// infinite leg or a 0/0 time.
bool CornerTransition::hasFiniteParams() const
{
    const double values[] = {Tc, Ec, Lc, Vc, Ac, Jx, Jy, psc.x(), psc.y(), pec.x(), pec.y(), Vm.x(), Vm.y()};
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Goes further than setNullCorner, which leaves the line ends where the last solve put them.
void CornerTransition::collapseToPoint()
{
    setNullCorner();
    if (previousCornerlessLine)
        previousCornerlessLine->setP2(pc);
    if (nextCornerlessLine)
        nextCornerlessLine->setP1(pc);
}

void CornerTransition::computeCornerAngles()
{
    startAngle = std::atan2(previousLine->dy(), previousLine->dx());
    wrapAngle(startAngle, kCornerZero);
    endAngle = std::atan2(nextLine->dy(), nextLine->dx());
    wrapAngle(endAngle, kCornerZero);
    // The bisector turned by 90 degrees gives the direction of ue - us, from the vertex towards
    // the inside of the turn. Angles 0 and 90 give 45 + 90 = 135 degrees; 90 and 0 give 45 - 90 =
    // -45 degrees.
    const double m = (startAngle + endAngle) / 2;
    epsilonAngle = startAngle > endAngle ? m - kPi / 2 : m + kPi / 2;
    wrapAngle(epsilonAngle, kCornerZero);
}

// Jerk on an axis is Ac / Tc times the sum of both unit directions on it, so the axis with the
// larger sum reaches Jmax first. Directions 0 and 30 degrees sum to 1.87 in x and 0.5 in y, which
// selects x (0); a tie selects y (1).
void CornerTransition::computeLimitingAxis()
{
    const double cx = std::abs(std::cos(startAngle) + std::cos(endAngle));
    const double cy = std::abs(std::sin(startAngle) + std::sin(endAngle));
    limitingAxis = cx <= cy ? 1 : 0;
}

// Solves the corner for the current Ec. The arc enters braking at Ac and leaves accelerating at
// Ac, which ties the values together as Vc = Ac * Tc / 2 and Lc = Vc * Tc / 3. One candidate puts
// Ac at Amax, the other puts the limiting axis at Jmax, and the one that keeps the other limit is
// taken.
void CornerTransition::updateCornerParams()
{
    if (!previousCornerlessLine || !nextCornerlessLine || m_stopped)
        return;
    const double s = startAngle;
    const double e = endAngle;
    const double eps = epsilonAngle;
    const int axis = limitingAxis;
    const double cs = cornerAxisComponent(axis, s);
    const double ce = cornerAxisComponent(axis, e);
    const double S = cs + ce;
    const double D = ce - cs;

    Lc = cornerLegFromError(s, e, eps, Ec);

    double TcA, VcA, JA, TcJ, AcJ, VcJ;
    if (std::abs(D) >= kCornerZero) {
        // Acceleration-limited candidate. Turning from 0 to 90 degrees with Ec = 1.414 and Amax =
        // 3 gives S = D = 1 and q = 1, so TcA = 4, VcA = 6 and JA = 0.75. Lc is 8, which matches 6
        // * 4 / 3.
        const double q = std::abs(3 * Ec * cornerAxisComponent(axis, eps) / (D * Amax));
        TcA = 4 * std::sqrt(q);
        VcA = 2 * Amax * std::sqrt(q);
        JA = Amax * S / TcA;
        // Jerk-limited candidate. The same turn with Jmax = 6 gives TcJ = 2, AcJ = 12 and VcJ =
        // 12; AcJ exceeds Amax = 3, so the first candidate wins below.
        const double b = std::cbrt(std::abs(Ec * cornerAxisComponent(axis, eps) / (D * Jmax)));
        TcJ = 2 * std::cbrt(std::abs(6 * S)) * b;
        AcJ = kCornerCubeRoot48 * Jmax * b / std::pow(std::abs(S), 2.0 / 3.0);
        VcJ = kCornerCubeRoot288 * Jmax * b * b / std::cbrt(std::abs(S));
    } else {
        // Both directions have the same component on the limiting axis here, so dividing by D is
        // impossible. The candidates are derived from Lc instead, with S equal to 2 * cs.
        JA = cornerSign(S) * std::sqrt(std::abs(2.0 / 3.0 * Amax * Amax * Amax * cs * cs / Lc));
        TcA = 2 * Amax * cs / JA;
        VcA = Amax * TcA / 2;
        AcJ = std::abs(std::cbrt(std::abs(1.5 * Jmax * Jmax * Lc * cs)) / cs);
        TcJ = 2 * AcJ * cs / (cornerSign(S) * Jmax);
        VcJ = AcJ * TcJ / 2;
    }

    qDebug() << (axis == 1 ? "YLimitingAxis: " : "XLimitingAxis: ");

    // References let both axes share one set of formulas; the signed jerk lands in Jx or Jy
    // directly.
    double &limitingJerk = axis == 1 ? Jy : Jx;
    double &otherJerk = axis == 1 ? Jx : Jy;
    if (std::abs(JA) <= Jmax && (std::abs(AcJ) > Amax || TcA <= TcJ)) {
        Tc = TcA;
        Vc = VcA;
        Ac = Amax;
        limitingJerk = JA;
    } else if (std::abs(JA) <= Jmax || std::abs(AcJ) <= Amax) {
        Tc = TcJ;
        Vc = VcJ;
        Ac = AcJ;
        limitingJerk = std::copysign(Jmax, S);
    } else {
        // No parameter is assigned on this path. In the constructor they are still 0, so the
        // division below gives NaN and the corner ends as a stop.
        qDebug() << "Invalid Corner Params!";
    }
    // Follows from the same Ac and Tc. Its direction sum is no larger than S in magnitude, so this
    // jerk cannot exceed the limiting one.
    otherJerk = (cornerOtherComponent(axis, s) + cornerOtherComponent(axis, e)) * Ac / Tc;

    qDebug() << "CornerTransition::updateCornerParams: Vc = " << Vc << "Vmax = " << Vmax << "Ec = " << Ec
             << "Lc = " << Lc;
    // Has to come before the speed check, which reads the Vm computed there.
    updateCornerPoints();

    if (Vc > Vmax) {
        const double vmNorm = std::hypot(Vm.x(), Vm.y());
        qDebug() << "Vc: " << Vc << "\tVm: " << Vm << vmNorm << "\tAc: " << Ac << "\tAm: " << Am
                 << std::hypot(Am.x(), Am.y());
        if (vmNorm > Vmax) {
            // Vm equals Vc * (us + ue) / 4, so it scales linearly with Vc and this factor brings
            // the mid-arc speed to Vmax. For a right-angle turn with Vc = 40 and Vmax = 10 the mid
            // speed is 14.14 and the new Vc is 28.3. Vc may stay above Vmax here; LineTransition
            // scales the corner further when its segment is infeasible.
            updateCornerParamsFromSpeed(Vmax * Vc / vmNorm);
            qDebug() << "Vc: " << Vc << "\tVm: " << Vm << std::hypot(Vm.x(), Vm.y()) << "\tAc: " << Ac
                     << "\tAm: " << Am << std::hypot(Am.x(), Am.y());
        }
    }
}

// The reverse of updateCornerParams: the arc's end speed is given and Ec becomes a result. The
// same two candidates are formed, and the neighbouring lines are moved to the new leg length.
void CornerTransition::updateCornerParamsFromSpeed(double v)
{
    if (!isRealCorner() || std::abs(v) < kCornerZero) {
        setNullCorner();
        return;
    }
    Vc = v;
    const double s = startAngle;
    const double e = endAngle;
    const double eps = epsilonAngle;
    const int axis = limitingAxis;
    const double cs = cornerAxisComponent(axis, s);
    const double ce = cornerAxisComponent(axis, e);
    const double S = cs + ce;
    const double D = ce - cs;
    double &limitingJerk = axis == 1 ? Jy : Jx;
    double &otherJerk = axis == 1 ? Jx : Jy;

    // Equal components on the limiting axis would make D / cos or sin of eps unusable, so Ec is
    // taken from the other axis, with Ac set to Amax.
    if (std::abs(D) < kCornerZero) {
        Tc = 2 * v / Amax;
        Ac = Amax;
        Ec = std::abs(v * v * (cornerOtherComponent(axis, e) - cornerOtherComponent(axis, s))
                      / (cornerOtherComponent(axis, eps) * Amax))
            / 12;
        limitingJerk = Amax * Amax * cs / v;
    } else {
        // With v = 6, Amax = 3 and a turn from 0 to 90 degrees this gives TcA = 4, JA = 0.75 and
        // EcA = 1.414, the same corner as in updateCornerParams.
        const double TcA = 2 * v / Amax;
        const double JA = Amax * Amax * S / (2 * v);
        const double EcA = D * v * v / (cornerAxisComponent(axis, eps) * 12 * Amax);
        const double root = std::sqrt(std::abs(S * v));
        const double AcJ = std::sqrt(Jmax) * std::sqrt(2.0) * v / root;
        const double TcJ = root * std::sqrt(2.0) / std::sqrt(Jmax);
        const double EcJ = root * v * D / cornerAxisComponent(axis, eps) / (std::sqrt(Jmax) * kCornerTwelveRootTwo);
        const double absJ = std::abs(JA);
        const double absA = std::abs(AcJ);
        int choice = 0; // 1 acceleration-limited, 2 jerk-limited, 0 invalid
        // The two axes differ in how they treat exact equality: with y limiting, a jerk equal to
        // Jmax is acceleration-limited at once, while x still compares AcJ and the times.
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
        if (choice == 1) {
            Tc = TcA;
            Ac = Amax;
            Ec = EcA;
            limitingJerk = JA;
        } else if (choice == 2) {
            Tc = TcJ;
            Ac = AcJ;
            Ec = EcJ;
            limitingJerk = std::copysign(Jmax, S);
        } else {
            qDebug() << "Invalid Corner Params!";
        }
    }
    otherJerk = (cornerOtherComponent(axis, s) + cornerOtherComponent(axis, e)) * Ac / Tc;
    Lc = cornerLegFromError(s, e, eps, Ec);
    updateCornerPoints();
    if (!hasFiniteParams()) {
        collapseToPoint();
        return;
    }
    qDebug() << "CornerTransition::updateCornerParamsFromSpeed: Vc = " << v << "Vmax = " << Vmax << "Ec = " << Ec
             << "Lc = " << Lc;
    qDebug() << "CornerTransition::updateCornerParamsFromSpeed:: " << limitingAxis << Ec << Lc << Tc << v << Ac
             << Jx << Jy << startAngle << endAngle;
}

// Scales in time at constant jerk: Tc grows with alpha, Ac with alpha, Vc with its square, Lc and
// Ec with its cube. Alpha = 0.5 turns Lc = 8, Vc = 6, Ac = 3, Tc = 4 into 1, 1.5, 1.5 and 2.
void CornerTransition::updateCornerParamsFromAlpha(double alpha)
{
    if (!isRealCorner() || std::abs(alpha) < kCornerZero) {
        setNullCorner();
        return;
    }
    if (alpha == 1.0)
        return;
    Lc = alpha * alpha * alpha * Lc;
    Vc = alpha * alpha * Vc;
    Ac = alpha * Ac;
    Tc = 2 * Vc / Ac;
    Ec = cornerErrorFromLeg(startAngle, endAngle, epsilonAngle, Lc);
    Jx = (std::cos(startAngle) + std::cos(endAngle)) * Ac * Ac / (2 * Vc);
    Jy = (std::sin(startAngle) + std::sin(endAngle)) * Ac * Ac / (2 * Vc);
    updateCornerPoints();
    // Also catches a corner already zeroed by an earlier call, where 2 * Vc / Ac is 0/0.
    if (!hasFiniteParams()) {
        collapseToPoint();
        return;
    }
    qDebug() << "CornerTransition::updateCornerParamsFromAlpha: Vc = " << Vc << "Vmax = " << Vmax << "Ec = " << Ec
             << "Lc = " << Lc << "alpha: " << alpha;
    cornerParams();
}

// Same scaling law as updateCornerParamsFromAlpha, applied to a copy. Alpha must not be 0, since
// Tc would become 0/0; a stopped corner is returned unchanged.
CornerParams CornerTransition::scaledCornerParams(double alpha, const CornerParams &p)
{
    if (alpha == 1.0 || std::abs(p.Vc) < kCornerZero)
        return p;
    CornerParams r = p;
    r.Lc = alpha * alpha * alpha * p.Lc;
    r.Ac = alpha * p.Ac;
    r.Vc = alpha * alpha * p.Vc;
    r.Tc = 2 * r.Vc / r.Ac;
    r.Ec = cornerErrorFromLeg(p.startAngle, p.endAngle, p.epsilonAngle, r.Lc);
    r.psc = p.pc + r.Lc * QPointF(std::cos(p.startAngle + kPi), std::sin(p.startAngle + kPi));
    r.pec = p.pc + r.Lc * QPointF(std::cos(p.endAngle), std::sin(p.endAngle));
    r.Jx = r.Ac * r.Ac * (std::cos(p.startAngle) + std::cos(p.endAngle)) / (2 * r.Vc);
    r.Jy = r.Ac * r.Ac * (std::sin(p.startAngle) + std::sin(p.endAngle)) / (2 * r.Vc);
    return r;
}

// Evaluates the arc at Tc / 2, where its distance to the vertex equals Ec. A stopped corner gives
// its position and leaves the other members at their defaults.
MotionState CornerTransition::cornerMidState(const CornerParams &p)
{
    MotionState m;
    if (std::abs(p.Vc) < kCornerZero) {
        m.Px = p.psc.x();
        m.Py = p.psc.y();
        return m;
    }
    const double t = p.Tc / 2;
    const double ux = std::cos(p.startAngle);
    const double uy = std::sin(p.startAngle);
    m.T = t;
    m.Px = p.psc.x() + p.Vc * ux * t - p.Ac * ux * t * t / 2 + p.Jx * t * t * t / 6;
    m.Py = p.psc.y() + p.Vc * uy * t - p.Ac * uy * t * t / 2 + p.Jy * t * t * t / 6;
    m.Vx = p.Vc * ux - p.Ac * ux * t + p.Jx * t * t / 2;
    m.Vy = p.Vc * uy - p.Ac * uy * t + p.Jy * t * t / 2;
    m.Ax = -p.Ac * ux + p.Jx * t;
    m.Ay = -p.Ac * uy + p.Jy * t;
    m.Jx = p.Jx;
    m.Jy = p.Jy;
    return m;
}

// Places the arc ends one leg before and one leg after the vertex and writes them into the shared
// lines, so a line transition must read its length again afterwards.
void CornerTransition::updateCornerPoints()
{
    if (!isRealCorner()) {
        setNullCorner();
        return;
    }
    psc = pc + Lc * QPointF(std::cos(startAngle + kPi), std::sin(startAngle + kPi));
    previousCornerlessLine->setP2(psc);
    pec = pc + Lc * QPointF(std::cos(endAngle), std::sin(endAngle));
    nextCornerlessLine->setP1(pec);
    updateCornerStates();
}

void CornerTransition::updateCornerStates()
{
    const QPointF us(std::cos(startAngle), std::sin(startAngle));
    const QPointF ue(std::cos(endAngle), std::sin(endAngle));
    // The acceleration opposes travel on entry and follows it on exit, which is why the line
    // before sees -Ac at its end and the line after sees +Ac at its start.
    As = -Ac * us;
    Vs = Vc * us;
    Ae = Ac * ue;
    Ve = Vc * ue;
    const double t = Tc / 2;
    const QPointF J(Jx, Jy);
    Pm = psc + Vs * t + As * (t * t / 2) + J * (t * t * t / 6);
    Vm = Vs + As * t + J * (t * t / 2);
    Am = As + J * t;
}

void CornerTransition::restoreCornerParams()
{
    // A null corner has nothing to restore: its point and angles stay.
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
    // Recomputes the arc ends and moves both lines back, which copying the fields alone would not
    // do.
    updateCornerPoints();
}

// Leaves the angles untouched, so the next line still finds its direction in endAngle.
void CornerTransition::setNullCorner()
{
    psc = pc;
    pec = pc;
    Pm = pc;
    Ec = Tc = Lc = Vc = Ac = Jx = Jy = 0.0;
    As = Vs = Ae = Ve = Am = Vm = QPointF();
}

// Samples from first to last in units of Tc / steps, both ends included, and appends to whatever
// states already holds. T counts from the start of the arc.
void CornerTransition::appendStates(int first, int last, int steps)
{
    for (int k = first; k <= last; ++k) {
        const double t = double(k) / steps * Tc;
        MotionState m;
        m.T = t;
        m.Px = psc.x() + Vs.x() * t + As.x() * t * t / 2 + Jx * t * t * t / 6;
        m.Py = psc.y() + Vs.y() * t + As.y() * t * t / 2 + Jy * t * t * t / 6;
        m.Vx = Vs.x() + As.x() * t + Jx * t * t / 2;
        m.Vy = Vs.y() + As.y() * t + Jy * t * t / 2;
        m.Ax = As.x() + Jx * t;
        m.Ay = As.y() + Jy * t;
        m.Jx = Jx;
        m.Jy = Jy;
        states.append(m);
    }
}

void CornerTransition::computeStateRange(int first, int last, int steps)
{
    if (isRealCorner())
        appendStates(first, last, steps);
}

void CornerTransition::computeStates()
{
    computeStateRange(0, 20, 20);
}

// Shares sample 10 with computeSecondHalfStates, so running both records the midpoint twice.
void CornerTransition::computeFirstHalfStates()
{
    computeStateRange(0, 10, 20);
}

void CornerTransition::computeSecondHalfStates()
{
    computeStateRange(10, 20, 20);
}

// Writes the parameters to the debug log and returns nothing, despite a name that reads like a
// getter.
void CornerTransition::cornerParams() const
{
    if (!isRealCorner()) {
        qDebug() << "NULL CORNER: pc=" << pc;
        return;
    }
    const QPointF ps = previousLine ? previousLine->p2() : QPointF();
    const QPointF pe = nextLine ? nextLine->p1() : QPointF();
    const QString text =
        QStringLiteral("%1, {%2, %3}, %4, %5, {%6,%7}, {%8, %9,%10},{{%11,%12},{%13,%14},{%15,%16},{%17,%18},"
                       "{%19,%20}}")
            .arg(Tc)
            .arg(Ec)
            .arg(Lc)
            .arg(Vc)
            .arg(Ac)
            .arg(Jx)
            .arg(Jy)
            .arg(startAngle)
            .arg(endAngle)
            .arg(epsilonAngle)
            .arg(ps.x())
            .arg(ps.y())
            .arg(pe.x())
            .arg(pe.y())
            .arg(pc.x())
            .arg(pc.y())
            .arg(psc.x())
            .arg(psc.y())
            .arg(pec.x())
            .arg(pec.y());
    qDebug() << "CornerTransition::cornerParams: [Tc, {Ec, Lc}, Vc, Ac, {Jx,Jy}, {startAngle, "
                "endAngle,epsilonAngle},{ps,pe,pc,psc,pec}]\n:"
             << text;
}
