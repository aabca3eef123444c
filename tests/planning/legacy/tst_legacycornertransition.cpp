/*
 * Checks how a vertex between two lines is replaced by an arc that respects the motion limits, and
 * how that arc is sampled, scaled and restored. A corner takes pointers to the two original lines
 * and to two working copies, and writes its arc ends into the copies, so the lines must outlive
 * it. The limits are shared by all transitions and have to be set before a corner is constructed,
 * because the constructor already computes the arc. Path ends and turns without a usable arc
 * become resting corners with zero speed and duration.
 */
#include "common/TestMain.h"

#include "LegacyMotionTestSupport.h"
#include "planning/legacy/motion/CornerTransition.h"

#include <QLineF>
#include <QObject>
#include <QPointF>
#include <QtTest>

#include <cmath>

using LegacyMotionTestSupport::setLimits;

namespace {

// Lines of one vertex: incoming, outgoing and their working copies.
struct CornerFixture
{
    // Members are initialised in declaration order, so the originals must stay ahead of the copies
    // that are made from them.
    QLineF previousLine;
    QLineF nextLine;
    QLineF previousCornerless;
    QLineF nextCornerless;

    CornerFixture(QPointF from, QPointF corner, QPointF to)
        : previousLine(from, corner)
        , nextLine(corner, to)
        , previousCornerless(previousLine)
        , nextCornerless(nextLine)
    {
    }
};

bool cornerClose(double a, double b, double tolerance)
{
    // An absolute tolerance also works for expected values of zero, where QCOMPARE would demand an
    // exact match. A NaN on either side makes the comparison false and so fails the test.
    return std::abs(a - b) <= tolerance;
}

} // namespace

class TestLegacyCornerTransition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LegacyMotionTestSupport::installQuietHandler(); }
    // Runs before every test and every data row, which undoes the limit of 50 or any other value
    // that an earlier test has set.
    void init() { setLimits(100); }

    void rightAngleCornerFromLimits()
    {
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        QCOMPARE(c.kind, 1);
        QVERIFY(cornerClose(c.epsilonAngle, 3 * M_PI / 4, 1e-12));
        QCOMPARE(c.limitingAxis, 1);
        // The leg is 8 * 0.8 * cos(45 degrees) = 4.525483, where 0.8 is the distance from the
        // vertex to the middle of the arc.
        QVERIFY(cornerClose(c.Lc, 4.525483, 1e-6));
        // The expected numbers satisfy Lc = Ac Tc^2 / 6, Vc = Ac Tc / 2 and J = Ac / Tc: with Ac =
        // 5000 and Tc = 0.0736925 they give 4.5255, 184.23 and 67849.5.
        QVERIFY(cornerClose(c.Tc, 0.0736925, 1e-7));
        QVERIFY(cornerClose(c.Vc, 184.2312, 1e-4));
        QCOMPARE(c.Ac, 5000.0);
        QVERIFY(cornerClose(c.Jx, 67849.54, 0.01));
        QVERIFY(cornerClose(c.Jy, c.Jx, 1e-6));
        QVERIFY(cornerClose(c.psc.x(), -4.525483, 1e-6));
        QVERIFY(cornerClose(c.psc.y(), 0, 1e-9));
        QVERIFY(cornerClose(c.pec.x(), 0, 1e-9));
        QVERIFY(cornerClose(c.pec.y(), 4.525483, 1e-6));
        // The speed limit applies in the middle of the arc, not at its ends.
        QVERIFY(c.Vc > MotionTransition::Vmax);
        // Half way through, each axis moves at Vc / 4 = 46.06, which combines to 46.06 * sqrt(2) =
        // 65.14 and stays under the limit of 100.
        QVERIFY(cornerClose(std::hypot(c.Vm.x(), c.Vm.y()), 65.1356, 1e-4));
        QVERIFY(cornerClose(std::hypot(c.Pm.x(), c.Pm.y()), 0.8, 1e-9));
        // The corner writes its arc ends into the cornerless lines.
        QCOMPARE(f.previousCornerless.p2(), c.psc);
        QCOMPARE(f.nextCornerless.p1(), c.pec);
        QCOMPARE(c.totalTime(), c.Tc);
    }

    // At a limit of 50 the middle speed of 65.14 would be too high, so the arc is derived from
    // that speed instead. Vc = 4 * 50 / sqrt(2) = 141.42, then Tc = 2 Vc / Ac = 0.05657 and Lc =
    // Ac Tc^2 / 6 = 2.6667. The arc therefore passes the vertex at 0.4714, closer than 0.8.
    void speedLimitResolvesFromMiddleSpeed()
    {
        setLimits(50);
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        QVERIFY(cornerClose(c.Vc, 141.42136, 1e-4));
        QVERIFY(cornerClose(c.Tc, 0.0565685, 1e-7));
        QVERIFY(cornerClose(c.Ec, 0.471405, 1e-6));
        QVERIFY(cornerClose(c.Lc, 2.666667, 1e-6));
        QVERIFY(cornerClose(c.Jy, 88388.35, 0.01));
        QVERIFY(cornerClose(std::hypot(c.Vm.x(), c.Vm.y()), 50, 1e-6));
    }

    void samplingRunsFromArcStartToArcEnd()
    {
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        c.computeStates();
        // Twenty equal steps with both ends included give 21 samples.
        QCOMPARE(c.states.size(), 21);
        const MotionState &first = c.states.first();
        const MotionState &last = c.states.last();
        QCOMPARE(first.T, 0.0);
        QVERIFY(cornerClose(first.Px, c.psc.x(), 1e-12) && cornerClose(first.Py, c.psc.y(), 1e-12));
        QVERIFY(cornerClose(last.T, c.Tc, 1e-15));
        QVERIFY(cornerClose(last.Px, c.pec.x(), 1e-9) && cornerClose(last.Py, c.pec.y(), 1e-9));
        QVERIFY(cornerClose(last.Vx, c.Ve.x(), 1e-8) && cornerClose(last.Vy, c.Ve.y(), 1e-8));
        QVERIFY(cornerClose(last.Ax, c.Ae.x(), 1e-8) && cornerClose(last.Ay, c.Ae.y(), 1e-8));

        CornerTransition half(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        half.computeSecondHalfStates();
        QCOMPARE(half.states.size(), 11);
        QVERIFY(cornerClose(half.states.first().T, half.Tc / 2, 1e-15));
        half.computeFirstHalfStates();
        // Each half has 11 samples including the middle, and the second call adds to the list
        // instead of replacing it. Calling the halves in this order leaves the middle state in the
        // list twice.
        QCOMPARE(half.states.size(), 22);
    }

    void alphaOneChangesNothing()
    {
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        const CornerParams before = c.currentParams();
        // Collecting starts only after construction, so the list can hold nothing but messages
        // from the update itself.
        LegacyMotionTestSupport::TraceCollector traces;
        c.updateCornerParamsFromAlpha(1.0);
        QVERIFY(traces.traces().isEmpty());
        const CornerParams after = c.currentParams();
        QCOMPARE(after.Lc, before.Lc);
        QCOMPARE(after.Vc, before.Vc);
        QCOMPARE(after.Tc, before.Tc);
        QCOMPARE(after.psc, before.psc);
        const CornerParams same = CornerTransition::scaledCornerParams(1.0, before);
        QCOMPARE(same.Lc, before.Lc);
        QCOMPARE(same.Jx, before.Jx);
    }

    // At constant jerk, scaling time by alpha scales acceleration by alpha, speed by alpha^2 and
    // length by alpha^3. For 0.5 this means Ac 5000 to 2500, Vc 184.23 to 46.06 and Lc 4.5255 to
    // 0.5657. The member update and the static function on a record must agree.
    void scalingKeepsJerkAndMatchesRecordScaling()
    {
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        const CornerParams before = c.currentParams();
        const CornerParams expected = CornerTransition::scaledCornerParams(0.5, before);
        c.updateCornerParamsFromAlpha(0.5);
        QVERIFY(cornerClose(c.Lc, before.Lc / 8, 1e-12));
        QVERIFY(cornerClose(c.Vc, before.Vc / 4, 1e-12));
        QVERIFY(cornerClose(c.Ac, before.Ac / 2, 1e-12));
        QVERIFY(cornerClose(c.Jy, before.Jy, 1e-6));
        QVERIFY(cornerClose(c.Ec, expected.Ec, 1e-12));
        QVERIFY(cornerClose(c.psc.x(), expected.psc.x(), 1e-12));
        QCOMPARE(f.previousCornerless.p2(), c.psc);
        // The scaled arc still ends where it says.
        c.computeStates();
        QVERIFY(cornerClose(c.states.last().Py, c.pec.y(), 1e-9));
    }

    void restoreUndoesScaling()
    {
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        const CornerParams before = c.currentParams();
        const QLineF previousBefore = f.previousCornerless;
        const QLineF nextBefore = f.nextCornerless;
        c.updateCornerParamsFromAlpha(0.7);
        // Scaling twice shows that restore goes back to the constructed arc and not merely to the
        // state before the last update. The working lines have to follow, or their ends would no
        // longer meet the arc.
        c.updateCornerParamsFromAlpha(0.3);
        QVERIFY(f.previousCornerless != previousBefore);
        c.restoreCornerParams();
        const CornerParams after = c.currentParams();
        const double fields[][2] = {{after.Tc, before.Tc}, {after.Ec, before.Ec}, {after.Lc, before.Lc},
                                    {after.Vc, before.Vc}, {after.Ac, before.Ac}, {after.Jx, before.Jx},
                                    {after.Jy, before.Jy}, {after.startAngle, before.startAngle},
                                    {after.endAngle, before.endAngle}, {after.epsilonAngle, before.epsilonAngle}};
        for (const auto &pair : fields)
            QCOMPARE(pair[0], pair[1]);
        QCOMPARE(after.psc, before.psc);
        QCOMPARE(after.pec, before.pec);
        QCOMPARE(after.pc, before.pc);
        QCOMPARE(f.previousCornerless, previousBefore);
        QCOMPARE(f.nextCornerless, nextBefore);
    }

    // A missing incoming line marks the start of a path and a missing outgoing line its end; the
    // vertex is then taken from the line that exists. Such a corner has no duration or states, and
    // scaling it must leave the line untouched.
    void pathEndsAreNullCorners()
    {
        QLineF edge(QPointF(0, 0), QPointF(10, 0));
        QLineF cornerless = edge;
        CornerTransition start(nullptr, &cornerless, nullptr, &edge);
        QCOMPARE(start.pc, QPointF(0, 0));
        QCOMPARE(start.Vc, 0.0);
        QCOMPARE(start.totalTime(), 0.0);
        start.computeStates();
        QVERIFY(start.states.isEmpty());
        start.updateCornerParamsFromAlpha(0.5);
        QCOMPARE(start.Lc, 0.0);
        QCOMPARE(cornerless, edge);

        CornerTransition end(&cornerless, nullptr, &edge, nullptr);
        QCOMPARE(end.pc, QPointF(10, 0));
        QCOMPARE(end.psc, end.pc);

        // The collector has to exist before the corner, because the message comes from the
        // constructor.
        LegacyMotionTestSupport::TraceCollector traces;
        CornerTransition none(nullptr, nullptr, nullptr, nullptr);
        QVERIFY(traces.traces().contains(QStringLiteral("CornerTransition::CornerTransition: ERROR:: No valid corners!")));
        QCOMPARE(none.pc, QPointF(0, 0));
    }

    // A reversal along the diagonal still gets an arc. With zero jerk the acceleration is
    // constant, so the velocity changes linearly and passes through zero exactly at half time.
    void diagonalUTurnHasNoJerk()
    {
        CornerFixture f(QPointF(-10, -10), QPointF(0, 0), QPointF(-10, -10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        QCOMPARE(c.Ac, 5000.0);
        QVERIFY(cornerClose(c.Lc, 4 * 0.8, 1e-9));
        QVERIFY(cornerClose(c.Jx, 0, 1e-6) && cornerClose(c.Jy, 0, 1e-6));
        QVERIFY(cornerClose(std::hypot(c.Vm.x(), c.Vm.y()), 0, 1e-9));
    }

    // One row turns back along the x axis and the other continues straight ahead. Both must come
    // to rest at the vertex, with the arc ends falling together on it.
    void degenerateTurnsStopAtTheVertex_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("reversal along x") << QPointF(-10, 0) << QPointF(-3, 0);
        QTest::newRow("collinear") << QPointF(-10, 0) << QPointF(10, 0);
    }

    void degenerateTurnsStopAtTheVertex()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        CornerFixture f(from, QPointF(0, 0), to);
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        QVERIFY(!c.isRealCorner());
        QCOMPARE(c.Vc, 0.0);
        QCOMPARE(c.Tc, 0.0);
        QCOMPARE(c.psc, c.pc);
        QCOMPARE(f.previousCornerless.p2(), QPointF(0, 0));
        QCOMPARE(f.nextCornerless.p1(), QPointF(0, 0));
        // Scaling and restoring must both be harmless on a resting corner: the length stays zero
        // and no states appear.
        c.updateCornerParamsFromAlpha(0.5);
        c.restoreCornerParams();
        QCOMPARE(c.Lc, 0.0);
        c.computeStates();
        QVERIFY(c.states.isEmpty());
    }

    void midStateOfRecordMatchesCorner()
    {
        CornerFixture f(QPointF(-10, 0), QPointF(0, 0), QPointF(0, 10));
        CornerTransition c(&f.previousCornerless, &f.nextCornerless, &f.previousLine, &f.nextLine);
        const MotionState m = CornerTransition::cornerMidState(c.currentParams());
        QVERIFY(cornerClose(m.T, c.Tc / 2, 1e-15));
        QVERIFY(cornerClose(m.Px, c.Pm.x(), 1e-12) && cornerClose(m.Py, c.Pm.y(), 1e-12));
        QVERIFY(cornerClose(m.Vx, c.Vm.x(), 1e-9) && cornerClose(m.Vy, c.Vm.y(), 1e-9));
        // A record with only its start point set has a duration of zero. Its middle state must be
        // that start point at time 0, with no division by the duration.
        CornerParams resting;
        resting.psc = QPointF(3, 4);
        const MotionState r = CornerTransition::cornerMidState(resting);
        QCOMPARE(r.Px, 3.0);
        QCOMPARE(r.T, 0.0);
    }
};

INKVANE_TEST_MAIN(TestLegacyCornerTransition)
#include "tst_legacycornertransition.moc"
