/*
 * Checks the straight move between two corners, which is planned as up to seven phases: three to
 * change speed, one at constant speed and three to change it again. A line is built from pointers
 * to its corners; it takes its end speeds from them and may slow one of them down, so the corners
 * have to outlive it. If the line is too short, a lower cruise speed is searched, then a direct
 * transfer of three phases. computeStates turns the planned intervals into samples. Limits are
 * static, so they have to be set before the corners are built.
 */
#include "common/TestMain.h"

#include "planning/legacy/trajectory/CornerTransition.h"
#include "planning/legacy/trajectory/LineTransition.h"

#include <QObject>
#include <QtTest>

#include <cmath>

// Qt Test stores table columns as variants, so the type has to be declared at global scope before
// it is used in addColumn and QFETCH.
Q_DECLARE_METATYPE(trajectoryPlanner::SegmentBoundary)

using trajectoryPlanner::CornerTransition;
using trajectoryPlanner::LineTransition;
using trajectoryPlanner::MotionLimits;
using trajectoryPlanner::MotionState;
using trajectoryPlanner::MotionTransition;
using trajectoryPlanner::Point2D;
using trajectoryPlanner::SegmentBoundary;
using trajectoryPlanner::ThreeSegmentParams;

namespace {

bool stretchClose(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

void setWindowLimits(double vmax, double amax, double jmax, double emax)
{
    MotionTransition::Vmax = vmax;
    MotionTransition::Amax = amax;
    MotionTransition::Jmax = jmax;
    MotionTransition::Emax = emax;
}

// Null corners at both ends of a straight stretch along x.
struct RestStretch
{
    CornerTransition start;
    CornerTransition end;

    explicit RestStretch(double length)
        : start(Point2D(0, 0), Point2D(0, 0), Point2D(length, 0))
        , end(Point2D(0, 0), Point2D(length, 0), Point2D(length, 0))
    {
    }
};

bool stretchStateFinite(const MotionState &s)
{
    const double values[] = {s.T, s.time, s.P.x, s.P.y, s.V.x, s.V.y, s.A.x, s.A.y, s.J.x, s.J.y};
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

} // namespace

class TestWindowLineTransition : public QObject
{
    Q_OBJECT

private slots:
    void init() { setWindowLimits(100, 2000, 50000, 0.08); }

    void threeSegmentSolver_data()
    {
        QTest::addColumn<SegmentBoundary>("boundary");
        QTest::addColumn<double>("t1");
        QTest::addColumn<double>("t2");
        QTest::addColumn<double>("t3");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("s");
        // A boundary lists start speed, start acceleration, end speed and end acceleration. T1 =
        // 2000 / 50000 = 0.04, and the two jerk phases add 80 of the 100. The other 20 take 20 /
        // 2000 = 0.01, and S is the mean speed 50 times 0.09 = 4.5.
        QTest::newRow("full speed") << SegmentBoundary{0, 0, 100, 0} << 0.04 << 0.01 << 0.04 << 2000.0 << 4.5;
        QTest::newRow("slow down") << SegmentBoundary{90, 0, 5, 0} << 0.04 << 0.0025 << 0.04 << -2000.0 << 3.91875;
        // The change of 0.5 is too small to reach Amax, so the peak is sqrt(50000 * 0.5) = 158.1
        // and the middle phase disappears.
        QTest::newRow("below the limit") << SegmentBoundary{0, 0, 0.5, 0} << std::sqrt(25000.0) / 50000 << 0.0
                                         << std::sqrt(25000.0) / 50000 << std::sqrt(25000.0) << 0.0015811;
        // Going from 100 to 300 takes 200 / 50000 = 0.004 and adds 200 * 0.004 = 0.8, exactly the
        // speed change wanted, so one phase is enough.
        QTest::newRow("single phase") << SegmentBoundary{10, 100, 10.8, 300} << 0.004 << 0.0 << 0.0 << 300.0
                                      << 0.0413333;
        QTest::newRow("at rest") << SegmentBoundary{0, 0, 0, 0} << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        // T1 = -1 marks a transfer that cannot be done. Here the start acceleration already
        // exceeds 2000.
        QTest::newRow("acceleration above the limit") << SegmentBoundary{60, -2000.5, 10, 0} << -1.0 << 0.0 << 0.0
                                                      << 0.0 << 0.0;
        // Bringing the acceleration of 1000 down to 0 adds 1000 * 1000 / (2 * 50000) = 10, and 95
        // + 10 is above 100.
        QTest::newRow("ramp speed above the limit") << SegmentBoundary{95, 1000, 50, 0} << -1.0 << 0.0 << 0.0
                                                    << 0.0 << 0.0;
    }

    void threeSegmentSolver()
    {
        QFETCH(SegmentBoundary, boundary);
        QFETCH(double, t1);
        QFETCH(double, t2);
        QFETCH(double, t3);
        QFETCH(double, a);
        QFETCH(double, s);
        const ThreeSegmentParams r = LineTransition::getThreeSegmentParams(boundary, MotionLimits{100, 2000, 50000});
        QVERIFY2(stretchClose(r.T1, t1, 1e-9), qPrintable(QString::number(r.T1, 'g', 12)));
        QVERIFY(stretchClose(r.T2, t2, 1e-9));
        QVERIFY(stretchClose(r.T3, t3, 1e-9));
        QVERIFY(stretchClose(r.A, a, 1e-3));
        QVERIFY2(stretchClose(r.S, s, 1e-6), qPrintable(QString::number(r.S, 'g', 12)));
    }

    void sevenPhaseLineSamples()
    {
        RestStretch f(20);
        LineTransition line(&f.start, &f.end, 0);
        QVERIFY(line.valid);
        QCOMPARE(line.kind, 0);
        // Both speed changes take 4.5 of the length, so 20 - 9 = 11 remain at speed 100, which is
        // 0.11 s. The total is 2 * 0.09 + 0.11 = 0.29.
        QVERIFY(stretchClose(line.T4, 0.11, 1e-12));
        QVERIFY(stretchClose(line.totalTime(), 0.29, 1e-12));
        line.computeStates();
        QCOMPARE(int(line.states.size()), 68);
        const MotionState &last = line.states.back();
        QVERIFY(stretchClose(last.P.x, 20, 1e-9));
        QVERIFY(stretchClose(last.V.norm, 0, 1e-9));
        QVERIFY(stretchClose(last.time, 0.29, 1e-12));
        for (std::size_t i = 1; i < line.states.size(); ++i)
            QVERIFY(line.states[i].time >= line.states[i - 1].time);
    }

    void sampleCountsFollowNonZeroPhases()
    {
        RestStretch f(20);
        LineTransition line(&f.start, &f.end, 0);
        // The planned intervals are overwritten by hand so that the sample count can be tied to
        // single phases.
        line.T1 = line.T2 = line.T3 = line.T5 = line.T6 = line.T7 = 0;
        line.T4 = 0.1;
        // Clearing first makes sure the counted entries come from this call.
        line.states.clear();
        line.computeStates();
        QCOMPARE(int(line.states.size()), 3);
        QCOMPARE(line.states[1].P.x, line.states[0].P.x);
        line.T4 = 0;
        line.states.clear();
        line.computeStates();
        // With no phase at all, one entry remains.
        QCOMPARE(int(line.states.size()), 1);
    }

    void shortLineSearchesLowerSpeed()
    {
        RestStretch f(2);
        LineTransition line(&f.start, &f.end, 0);
        QVERIFY(line.valid);
        // Full speed would need 9 units for the two speed changes and only 2 are there, so the
        // cruise speed F has to come down.
        QVERIFY(line.F < 100);
        QVERIFY(line.T4 >= 0);
        line.computeStates();
        QVERIFY(stretchClose(line.states.back().P.x, 2, 1e-6));
    }

    void overlappingCornersAreNotPlanned()
    {
        CornerTransition a(Point2D(0, -10), Point2D(0, 0), Point2D(0.5, 0));
        CornerTransition b(Point2D(0, 0), Point2D(0.5, 0), Point2D(0.5, 10));
        const double vc = a.Vc;
        LineTransition line(&a, &b, 0);
        QVERIFY(!line.valid);
        // The arcs take 0.4525 at either end of a line of 0.5, which leaves about -0.405 between
        // them.
        QVERIFY(line.Llk < 0);
        QVERIFY(!line.updateParams());
        QCOMPARE(line.totalTime(), 0.0);
        // An overlap is reported as invalid, and the corner keeps its speed.
        QCOMPARE(a.Vc, vc);
        QVERIFY(line.cornersOverlap());
    }

    void lockedLineHasNoFallback()
    {
        RestStretch f(2);
        LineTransition line(&f.start, &f.end, 0);
        // Construction has already found a lower speed. After locking and a refresh of the
        // boundary, the full speed of 100 is tried again and no search follows.
        line.locked = true;
        line.updateBoundaryConditions();
        QVERIFY(!line.updateTimeIntervals());
        QCOMPARE(line.F, 100.0);
        // The speed changes need more than the whole line, so the constant phase comes out
        // negative.
        QVERIFY(line.T4 < 0);
        QCOMPARE(line.T1, 0.0);
    }

    void infeasibleTransferNeverFits()
    {
        setWindowLimits(100, 5000, 500000, 0.8);
        const double legs = 2 * 8 * 0.8 * std::cos(M_PI / 4);
        // The two arcs take up all but 0.0005 of the line.
        const double length = legs + 0.0005;
        CornerTransition a(Point2D(0, -10), Point2D(0, 0), Point2D(length, 0));
        CornerTransition b(Point2D(0, 0), Point2D(length, 0), Point2D(length, 10));
        QVERIFY(a.Vc > MotionTransition::Vmax);
        LineTransition line(&a, &b, 0);
        if (line.valid) {
            const double intervals[] = {line.T1, line.T2, line.T3, line.T4, line.T5, line.T6, line.T7};
            for (double t : intervals)
                QVERIFY(t >= 0);
        }
        // Construction may have slowed a corner, so both are put back before the direct transfer
        // is tried at their full speeds.
        a.restoreCornerParams();
        b.restoreCornerParams();
        line.updateBoundaryConditions();
        QVERIFY(std::abs(line.Llk) < 0.001);
        const ThreeSegmentParams p = line.getDirectTransferParams();
        // The corners are faster than Vmax, so the transfer between them is refused and the line
        // becomes invalid.
        QCOMPARE(p.T1, -1.0);
        QVERIFY(!line.valid);
    }

    void shortLineSlowsTheChosenCorner_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("next corner") << 0;
        QTest::newRow("previous corner") << 1;
    }

    void shortLineSlowsTheChosenCorner()
    {
        QFETCH(int, mode);
        setWindowLimits(300, 5000, 500000, 0.8);
        CornerTransition a(Point2D(0, -20), Point2D(0, 0), Point2D(12, 0));
        CornerTransition b(Point2D(0, 0), Point2D(12, 0), Point2D(12, 20));
        const double vcA = a.Vc;
        const double vcB = b.Vc;
        LineTransition line(&a, &b, mode);
        QVERIFY(line.valid);
        // Just the first three phases are used, which makes this a direct change from one corner
        // speed to the other.
        QCOMPARE(line.T4 + line.T5 + line.T6 + line.T7, 0.0);
        // The mode picks the corner that gives way: 0 slows the next one, 1 the previous one.
        const CornerTransition &scaled = mode == 0 ? b : a;
        QVERIFY(scaled.Vc < (mode == 0 ? vcB : vcA));
        QVERIFY(scaled.Vc > 0);
        // The line starts with the acceleration the first corner ends with and must already be
        // braking when it enters the second, hence the minus sign.
        const ThreeSegmentParams p = LineTransition::getThreeSegmentParams(
            SegmentBoundary{a.Vc, a.Ac, b.Vc, -b.Ac}, MotionLimits{300, 5000, 500000});
        QVERIFY(p.T1 != -1);
        // The speed search stops within a tolerance, so the free length and the transfer distance
        // agree to 0.01, not exactly.
        QVERIFY2(std::abs(line.Llk - p.S) < 0.01, qPrintable(QString::number(line.Llk - p.S)));
        line.computeStates();
        for (const MotionState &s : line.states)
            QVERIFY(stretchStateFinite(s));
    }

    void stoppedCornerKeepsLinesFinite()
    {
        CornerTransition start(Point2D(0, 0), Point2D(0, 0), Point2D(5, 0));
        // Its three points lie on one line, so this corner is a stop with speed 0. The first line
        // has to end at rest at x = 5, and the second starts there.
        CornerTransition middle(Point2D(0, 0), Point2D(5, 0), Point2D(10, 0));
        CornerTransition end(Point2D(5, 0), Point2D(10, 0), Point2D(10, 0));
        LineTransition first(&start, &middle, 0);
        LineTransition second(&middle, &end, 0);
        QVERIFY(first.valid && second.valid);
        first.computeStates();
        second.computeStates();
        for (const MotionState &s : first.states)
            QVERIFY(stretchStateFinite(s));
        for (const MotionState &s : second.states)
            QVERIFY(stretchStateFinite(s));
        QVERIFY(stretchClose(first.states.back().P.x, 5, 1e-6));
        QVERIFY(stretchClose(first.states.back().V.norm, 0, 1e-6));
    }

    void copyRecomputesLengths()
    {
        MotionState stale;
        stale.P.x = 3;
        stale.P.y = 4;
        stale.P.norm = 99;
        stale.V.x = 6;
        stale.V.y = 8;
        MotionState copy;
        trajectoryPlanner::copyMotionState(&copy, stale);
        // The lengths come from the components, sqrt(9 + 16) = 5 and sqrt(36 + 64) = 10; the
        // outdated 99 must not be carried over.
        QCOMPARE(copy.P.norm, 5.0);
        QCOMPARE(copy.V.norm, 10.0);
    }
};

INKVANE_TEST_MAIN(TestWindowLineTransition)
#include "tst_windowlinetransition.moc"
