/*
 * Tests the blend that replaces the short line between two neighbouring corners when it leaves no
 * room for both turns. The tests start with the parameter check, go on to the solver that fits a
 * two-phase jerk profile between two motion states, and end with the whole transition built from
 * two CornerTransition objects. The motion limits are shared state outside the class, so they are
 * set again before each test function. A duration of -1 is how the solver and the transition
 * report that no blend was found.
 */
#include "common/TestMain.h"

#include "LegacyMotionTestSupport.h"
#include "planning/legacy/motion/CornerTransition.h"
#include "planning/legacy/motion/OverlappingTransition.h"

#include <QLineF>
#include <QObject>
#include <QPointF>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

// QTest::addColumn and QFETCH carry the struct in a QVariant, which needs this registration.
Q_DECLARE_METATYPE(OverlappingParams)

using LegacyMotionTestSupport::setLimits;

namespace {

const double kOverlapTestNaN = std::numeric_limits<double>::quiet_NaN();

OverlappingParams overlapParams(double T, double kx, double ky, double j = 0)
{
    // One jerk value fills all four fields, so a table row tests the jerk limit on both axes and
    // in both phases at once.
    OverlappingParams p;
    p.T = T;
    p.kx = kx;
    p.ky = ky;
    p.Jx1 = p.Jy1 = p.Jx2 = p.Jy2 = j;
    return p;
}

// Two right-angle corners, one unit apart: far too close for both legs.
struct StepFixture
{
    // The corners keep to lines inside this fixture, so the arrays are declared first: members are
    // initialised in declaration order, and cornerless copies edges before either corner reads it.
    QLineF edges[3] = {QLineF(QPointF(0, 0), QPointF(20, 0)), QLineF(QPointF(20, 0), QPointF(20, 1)),
                       QLineF(QPointF(20, 1), QPointF(40, 1))};
    QLineF cornerless[3] = {edges[0], edges[1], edges[2]};
    CornerTransition first{&cornerless[0], &cornerless[1], &edges[0], &edges[1]};
    CornerTransition second{&cornerless[1], &cornerless[2], &edges[1], &edges[2]};
};

} // namespace

class TestLegacyOverlappingTransition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LegacyMotionTestSupport::installQuietHandler(); }
    void init() { setLimits(100); }

    void checkCurrentParams_data()
    {
        QTest::addColumn<OverlappingParams>("params");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero duration, switch at the end") << overlapParams(0, 1, 1) << true;
        // The jerk limit is inclusive: 500000 passes here, while 500001 is refused further down.
        QTest::newRow("inside the limits") << overlapParams(0.1, 0.5, 0.3, 500000) << true;
        QTest::newRow("switch at the start") << overlapParams(0.1, 0, 0.5) << false;
        QTest::newRow("y switch after the end") << overlapParams(0.1, 0.5, 1.01) << false;
        QTest::newRow("negative duration") << overlapParams(-1, 0.5, 0.5) << false;
        QTest::newRow("jerk above the limit") << overlapParams(0.1, 0.5, 0.5, 500001) << false;
        // Comparisons with NaN are false, so a check written only as "reject if too large" would
        // let these rows through.
        QTest::newRow("NaN duration") << overlapParams(kOverlapTestNaN, 0.5, 0.5) << false;
        QTest::newRow("NaN ratio") << overlapParams(0.1, kOverlapTestNaN, 0.5) << false;
        QTest::newRow("NaN jerk") << overlapParams(0.1, 0.5, 0.5, kOverlapTestNaN) << false;
        QTest::newRow("infinite duration") << overlapParams(std::numeric_limits<double>::infinity(), 0.5, 0.5)
                                           << false;
    }

    void checkCurrentParams()
    {
        QFETCH(OverlappingParams, params);
        QFETCH(bool, accepted);
        QCOMPARE(OverlappingTransition::checkCurrentParams(params), accepted);
    }

    void ratioSolveNeedsAnXDisplacement()
    {
        // Both states have Px = 2 while Vx turns from 10 to -10, so the x displacement is zero
        // although y still moves by 1. The solver must answer with T = -1 and zeroed ratio and
        // jerk.
        MotionState from;
        from.Px = 2;
        from.Py = 0;
        from.Vx = 10;
        from.Vy = 50;
        MotionState to = from;
        to.Py = 1;
        to.Vx = -10;
        const OverlappingParams p = OverlappingTransition::getXRatioOverlappingParams(0.5, from, to);
        QCOMPARE(p.T, -1.0);
        QCOMPARE(p.kx, 0.0);
        QCOMPARE(p.Jx1, 0.0);
    }

    void ratioSolveRecoversAKnownBlend()
    {
        // Both axes: jerk 1000 for 0.05, then -500 for 0.05, from speed 10.
        MotionState from;
        from.Vx = from.Vy = 10;
        // With s = 0.05 the first phase ends at position 0.520833, speed 11.25 and acceleration
        // 50. The second phase then ends at position 1.135417, speed 13.125 and acceleration 25.
        // The solver gets just the end states and the ratio 0.5, and must find T = 0.1 and both
        // jerks again.
        const double s = 0.05;
        const double p1 = 10 * s + 1000 * s * s * s / 6;
        const double v1 = 10 + 1000 * s * s / 2;
        const double a1 = 1000 * s;
        MotionState to;
        to.Px = to.Py = p1 + v1 * s + a1 * s * s / 2 - 500 * s * s * s / 6;
        to.Vx = to.Vy = v1 + a1 * s - 500 * s * s / 2;
        to.Ax = to.Ay = a1 - 500 * s;
        const OverlappingParams p = OverlappingTransition::getXRatioOverlappingParams(0.5, from, to);
        QVERIFY(std::abs(p.T - 0.1) < 1e-9);
        QVERIFY(std::abs(p.Jx1 - 1000) < 1e-6);
        QVERIFY(std::abs(p.Jx2 + 500) < 1e-6);
        QVERIFY(std::abs(p.ky - 0.5) < 1e-9);
        QVERIFY(std::abs(p.Jy1 - 1000) < 1e-6);
        QVERIFY(std::abs(p.Jy2 + 500) < 1e-6);
    }

    void blendJoinsBothCornerMiddles()
    {
        StepFixture f;
        OverlappingTransition blend(&f.first, &f.second);
        QCOMPARE(blend.kind, 2);
        QVERIFY(blend.valid);
        QVERIFY(blend.cornersOverlap());
        QVERIFY(blend.totalTime() > 0);
        QCOMPARE(blend.totalTime(), blend.overlappingParams.T);
        blend.computeStates();
        // The samples include both ends, so 21 states span 20 intervals.
        QCOMPARE(blend.states.size(), 21);
        const MotionState &first = blend.states.first();
        QCOMPARE(first.Px, f.first.Pm.x());
        QCOMPARE(first.Py, f.first.Pm.y());
        const MotionState &last = blend.states.last();
        QCOMPARE(last.T, blend.overlappingParams.T);
        // The end is reached through the solved profile, so it is compared with a tolerance, wider
        // for speed than for position.
        QVERIFY(std::hypot(last.Px - f.second.Pm.x(), last.Py - f.second.Pm.y()) < 1e-6);
        QVERIFY(std::hypot(last.Vx - f.second.Vm.x(), last.Vy - f.second.Vm.y()) < 1e-3);
        QCOMPARE(blend.vck, f.first.Vc);
        QCOMPARE(blend.vck1, f.second.Vc);
    }

    void restingCornersGiveNoBlend()
    {
        QLineF edge(QPointF(0, 0), QPointF(10, 0));
        QLineF cornerless = edge;
        // A null neighbour marks the open end of a path: the start corner has no incoming edge and
        // the end corner no outgoing one.
        CornerTransition start(nullptr, &cornerless, nullptr, &edge);
        CornerTransition end(&cornerless, nullptr, &edge, nullptr);
        OverlappingTransition blend(&start, &end);
        QVERIFY(!blend.valid);
        QCOMPARE(blend.overlappingParams.T, -1.0);
        QVERIFY(!blend.cornersOverlap());
        // Sampling an invalid blend must leave the state list empty instead of stepping through a
        // duration of -1.
        blend.computeStates();
        QVERIFY(blend.states.isEmpty());
    }
};

INKVANE_TEST_MAIN(TestLegacyOverlappingTransition)
#include "tst_legacyoverlappingtransition.moc"
