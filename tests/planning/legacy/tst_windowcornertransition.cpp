/*
 * Checks how a corner between two straight legs is replaced by a smooth arc, and when it becomes a
 * full stop instead. The constructor computes the arc from three points and the static limits in
 * MotionTransition, so the limits must be set before a corner is built. The cases then read the
 * computed fields, sample the arc into states, or scale the corner down and restore it. Samples
 * are compared with the arc's own end values, which ties the two calculations together.
 */
#include "common/TestMain.h"

#include "planning/legacy/trajectory/CornerTransition.h"

#include <QObject>
#include <QtTest>

#include <cmath>

using trajectoryPlanner::CornerTransition;
using trajectoryPlanner::MotionState;
using trajectoryPlanner::Point2D;

namespace {

bool windowClose(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// The limits are static and shared by all transitions. init calls this before each test function
// and data row, so a changed limit cannot leak into the next one.
void resetWindowLimits()
{
    trajectoryPlanner::MotionTransition::Vmax = 100;
    trajectoryPlanner::MotionTransition::Amax = 2000;
    trajectoryPlanner::MotionTransition::Jmax = 50000;
    trajectoryPlanner::MotionTransition::Emax = 0.08;
}

} // namespace

class TestWindowCornerTransition : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetWindowLimits(); }

    void rightAngleCornerIsJerkLimited()
    {
        CornerTransition c(Point2D(-10, 0), Point2D(0, 0), Point2D(0, 10));
        QCOMPARE(c.kind, 1);
        QCOMPARE(c.mode, 0);
        QCOMPARE(c.cornerType, 1);
        QCOMPARE(c.limitingAxis, 1);
        // Lc is 8 * 0.08 * cos(45 deg) = 0.452548. At full jerk Tc is the cube root of 6 * Lc /
        // Jmax, 0.0378688, and Ac = Jmax * Tc = 1893.4 stays below Amax = 2000, so jerk is what
        // limits this corner.
        QVERIFY(windowClose(c.Lc, 0.452548, 1e-6));
        QVERIFY(windowClose(c.Tc, 0.0378688, 1e-7));
        QVERIFY(windowClose(c.Ac, 1893.442, 1e-3));
        // Vc is Ac * Tc / 2 = 35.851. Halfway through, each axis moves at a quarter of that, so Vm
        // is 35.851 / 4 * sqrt(2) = 12.675.
        QVERIFY(windowClose(c.Vc, 35.85124, 1e-5));
        QVERIFY(windowClose(c.Jx, 50000, 1e-6));
        QCOMPARE(c.Jy, 50000.0);
        QVERIFY(windowClose(c.Vm.norm, 12.6753, 1e-4));
        // The arc begins Lc before the corner on the incoming leg, which here runs along x towards
        // the origin.
        QVERIFY(windowClose(c.psc.x, -c.Lc, 1e-12));
        QVERIFY(windowClose(c.psc.norm, c.Lc, 1e-12));
        QCOMPARE(c.totalTime(), c.Tc);
        QCOMPARE(c.initialParams.Vc, c.Vc);
        QVERIFY(c.update());
    }

    void samplesEndAtTheArcEnd()
    {
        CornerTransition c(Point2D(-10, 0), Point2D(0, 0), Point2D(0, 10));
        c.computeStates();
        // 20 equal intervals give 21 samples; the second half alone has 10 intervals and 11
        // samples.
        QCOMPARE(int(c.states.size()), 21);
        const MotionState &last = c.states.back();
        QVERIFY(windowClose(last.P.x, c.pec.x, 1e-9) && windowClose(last.P.y, c.pec.y, 1e-9));
        QVERIFY(windowClose(last.V.x, c.Ve.x, 1e-8) && windowClose(last.V.y, c.Ve.y, 1e-8));
        QCOMPARE(last.time, last.T);
    }

    void secondHalfTimesStartAtZero()
    {
        CornerTransition c(Point2D(-10, 0), Point2D(0, 0), Point2D(0, 10));
        c.computeSecondHalfStates();
        QCOMPARE(int(c.states.size()), 11);
        QCOMPARE(c.states.front().time, 0.0);
        // T goes on counting from the start of the whole corner, Tc / 2 to Tc, while time restarts
        // at 0.
        QVERIFY(windowClose(c.states.front().T, c.Tc / 2, 1e-15));
        QVERIFY(windowClose(c.states.back().time, c.Tc / 2, 1e-15));
        QVERIFY(windowClose(c.states.back().T, c.Tc, 1e-15));
        for (std::size_t i = 1; i < c.states.size(); ++i)
            QVERIFY(c.states[i].time > c.states[i - 1].time);
    }

    void coincidentPointsMakeNullCorners_data()
    {
        QTest::addColumn<double>("previousX");
        QTest::addColumn<double>("nextX");
        QTest::addColumn<int>("type");
        // Points 5e-9 apart count as the same point. The type tells which leg is missing: 0 for
        // the incoming one, 2 for the outgoing one.
        QTest::newRow("previous on the corner") << 5e-9 << 10.0 << 0;
        QTest::newRow("next on the corner") << -10.0 << 5e-9 << 2;
    }

    void coincidentPointsMakeNullCorners()
    {
        QFETCH(double, previousX);
        QFETCH(double, nextX);
        QFETCH(int, type);
        // The second coordinate makes the outgoing leg diagonal in the first row and keeps it
        // within the tolerance in the second.
        CornerTransition c(Point2D(previousX, 0), Point2D(0, 0), Point2D(nextX, nextX == 10.0 ? 10.0 : 0.0));
        QCOMPARE(c.cornerType, type);
        QCOMPARE(c.Vc, 0.0);
        c.computeStates();
        QVERIFY(c.states.empty());
        QCOMPARE(c.totalTime(), 0.0);
        // Scaling must not give a null corner any length.
        c.updateCornerParamsFromAlpha(0.5);
        QCOMPARE(c.Lc, 0.0);
    }

    void turnsWithoutBlendStop_data()
    {
        QTest::addColumn<double>("nextX");
        QTest::newRow("straight on") << 10.0;
        QTest::newRow("reversal along x") << -3.0;
    }

    void turnsWithoutBlendStop()
    {
        QFETCH(double, nextX);
        CornerTransition c(Point2D(-5, 0), Point2D(0, 0), Point2D(nextX, 0));
        QVERIFY(!c.isRealCorner());
        QCOMPARE(c.Vc, 0.0);
        QCOMPARE(c.psc.x, 0.0);
        c.computeStates();
        QVERIFY(c.states.empty());
        // Restoring, or asking for a speed of 10, must leave a stop as it is, with no duration.
        c.restoreCornerParams();
        c.updateCornerParamsFromSpeed(10);
        QCOMPARE(c.Tc, 0.0);
    }

    void scalingAndRestore()
    {
        CornerTransition c(Point2D(-10, 0), Point2D(0, 0), Point2D(0, 10));
        const trajectoryPlanner::CornerParams before = c.currentParams();
        // The static function works on a copied record and the member call changes the corner;
        // both must give the same result for 0.6.
        const trajectoryPlanner::CornerParams expected = CornerTransition::scaledCornerParams(0.6, before);
        c.updateCornerParamsFromAlpha(0.6);
        QVERIFY(windowClose(c.Lc, expected.Lc, 1e-15));
        QVERIFY(windowClose(c.pec.y, expected.pec.y, 1e-12));
        QVERIFY(windowClose(c.pec.norm, expected.pec.norm, 1e-12));
        c.restoreCornerParams();
        // Restoring goes back to the values from construction, not to the scaled ones.
        QCOMPARE(c.Vc, before.Vc);
        QCOMPARE(c.Lc, before.Lc);
        QCOMPARE(c.psc.x, before.psc.x);
    }

    void speedSolveWithNegativeSumEndsAtArcEnd()
    {
        // Both directions point into negative y: S < 0 on the limiting axis.
        CornerTransition c(Point2D(-10, 10), Point2D(0, 0), Point2D(-10, -10));
        QCOMPARE(c.limitingAxis, 1);
        c.updateCornerParamsFromSpeed(10);
        QVERIFY(c.Jy < 0);
        c.computeStates();
        const MotionState &last = c.states.back();
        QVERIFY(windowClose(last.P.x, c.pec.x, 1e-9) && windowClose(last.P.y, c.pec.y, 1e-9));
        QVERIFY(windowClose(last.V.x, c.Ve.x, 1e-7) && windowClose(last.V.y, c.Ve.y, 1e-7));
    }

    void midStateOfRecord()
    {
        CornerTransition c(Point2D(-10, 0), Point2D(0, 0), Point2D(0, 10));
        // The middle state is worked out from the record alone and must agree with Pm and Vm,
        // which the constructor stored.
        const MotionState m = CornerTransition::cornerMidState(c.currentParams());
        QVERIFY(windowClose(m.P.x, c.Pm.x, 1e-12) && windowClose(m.P.y, c.Pm.y, 1e-12));
        QVERIFY(windowClose(m.V.norm, c.Vm.norm, 1e-9));
        QCOMPARE(m.time, 0.0);
    }
};

INKVANE_TEST_MAIN(TestWindowCornerTransition)
#include "tst_windowcornertransition.moc"
