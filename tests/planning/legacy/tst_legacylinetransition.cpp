/*
 * Checks how a straight line between two corners is timed in seven intervals: three to reach the
 * cruise speed F, one at F and three to reach the speed of the next corner. The corners are built
 * first, since their arc ends shorten the working line and their speeds set the boundary
 * conditions. Constructing the line already plans it. If the line is too short it lowers F, goes
 * straight from one corner speed to the other, or shrinks a corner, which changes that corner
 * object and the working line. A line that cannot be planned is marked invalid.
 */
#include "common/TestMain.h"

#include "LegacyMotionTestSupport.h"
#include "planning/legacy/motion/CornerTransition.h"
#include "planning/legacy/motion/LineTransition.h"

#include <QLineF>
#include <QObject>
#include <QPointF>
#include <QtTest>

#include <cmath>
#include <memory>

// Lets the boundary struct be used as a test data column; it has to come before the first
// addColumn for that type.
Q_DECLARE_METATYPE(SegmentBoundary)

using LegacyMotionTestSupport::setLimits;

namespace {

bool lineClose(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// One edge between two null corners (both ends at rest).
struct RestEdge
{
    // The declaration order matters: cornerless copies edge, and both corners receive the
    // addresses of these two members.
    QLineF edge;
    QLineF cornerless;
    CornerTransition start;
    CornerTransition end;

    explicit RestEdge(double length)
        : edge(QPointF(0, 0), QPointF(length, 0))
        , cornerless(edge)
        , start(nullptr, &cornerless, nullptr, &edge)
        , end(&cornerless, nullptr, &edge, nullptr)
    {
    }
};

// Three edges: in, middle, out; corners at both ends of the middle edge.
struct MiddleEdge
{
    QLineF edges[3];
    QLineF cornerless[3];
    std::unique_ptr<CornerTransition> first;
    std::unique_ptr<CornerTransition> second;

    MiddleEdge(QPointF a, QPointF b, QPointF c, QPointF d)
        : edges{QLineF(a, b), QLineF(b, c), QLineF(c, d)}
        , cornerless{edges[0], edges[1], edges[2]}
    {
        // Both corners write to the middle working line, the first to its start and the second to
        // its end. They are created in the body, once all the lines they point to exist.
        first.reset(new CornerTransition(&cornerless[0], &cornerless[1], &edges[0], &edges[1]));
        second.reset(new CornerTransition(&cornerless[1], &cornerless[2], &edges[1], &edges[2]));
    }
};

// A QVERIFY that fails in here marks the test as failed but returns only from this helper, so the
// calling test carries on.
void verifyNoNegativeInterval(const LineTransition &line)
{
    const double intervals[] = {line.T1, line.T2, line.T3, line.T4, line.T5, line.T6, line.T7};
    for (double t : intervals) {
        QVERIFY(std::isfinite(t));
        QVERIFY(t >= 0);
    }
}

} // namespace

class TestLegacyLineTransition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LegacyMotionTestSupport::installQuietHandler(); }
    void init() { setLimits(100); }

    void threeSegmentSolver_data()
    {
        QTest::addColumn<SegmentBoundary>("boundary");
        QTest::addColumn<double>("t1");
        QTest::addColumn<double>("t2");
        QTest::addColumn<double>("t3");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("s");
        // Boundaries are start speed, start acceleration, end speed and end acceleration. From 0
        // to 100, T1 = 5000 / 500000 = 0.01 and T2 = 100 / 5000 - 0.01 = 0.01, and the distance is
        // 100 * 0.03 / 2 = 1.5.
        QTest::newRow("full speed from rest") << SegmentBoundary{0, 0, 100, 0} << 0.01 << 0.01 << 0.01 << 5000.0 << 1.5;
        QTest::newRow("full stop") << SegmentBoundary{100, 0, 0, 0} << 0.01 << 0.01 << 0.01 << -5000.0 << 1.5;
        // A change of 10 is too small to reach 5000: the acceleration peaks at sqrt(10 * 500000) =
        // 2236 and the constant part vanishes.
        QTest::newRow("below the limit") << SegmentBoundary{0, 0, 10, 0} << std::sqrt(5e6) / 5e5 << 0.0
                                         << std::sqrt(5e6) / 5e5 << std::sqrt(5e6) << 0.0447214;
        // Ending at full acceleration needs only the first interval, which adds 500000 * 0.01^2 /
        // 2 = 25 to the speed.
        QTest::newRow("single ramp") << SegmentBoundary{10, 0, 35, 5000} << 0.01 << 0.0 << 0.0 << 5000.0 << 0.183333;
        // A start speed above the limit has no solution, which is reported as T1 = -1 with the
        // other results zero.
        QTest::newRow("above the speed limit") << SegmentBoundary{120, 0, 0, 0} << -1.0 << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void threeSegmentSolver()
    {
        QFETCH(SegmentBoundary, boundary);
        QFETCH(double, t1);
        QFETCH(double, t2);
        QFETCH(double, t3);
        QFETCH(double, a);
        QFETCH(double, s);
        const ThreeSegmentParams r = LineTransition::getThreeSegmentParams(boundary, MotionLimits{100, 5000, 500000});
        QVERIFY2(lineClose(r.T1, t1, 1e-9), qPrintable(QString::number(r.T1, 'g', 12)));
        QVERIFY(lineClose(r.T2, t2, 1e-9));
        QVERIFY(lineClose(r.T3, t3, 1e-9));
        QVERIFY(lineClose(r.A, a, 1e-3));
        QVERIFY2(lineClose(r.S, s, 1e-6), qPrintable(QString::number(r.S, 'g', 12)));
        if (t1 == -1) {
            QCOMPARE(r.J, 0.0);
            QCOMPARE(r.Jend, 0.0);
        } else {
            QCOMPARE(r.Jend, -r.J);
        }
    }

    void lineBetweenRestingEnds()
    {
        RestEdge f(10);
        LineTransition line(&f.cornerless, &f.edge, &f.start, &f.end);
        QVERIFY(line.valid);
        QCOMPARE(line.kind, 0);
        QCOMPARE(line.F, 100.0);
        const double intervals[] = {line.T1, line.T2, line.T3, line.T5, line.T6, line.T7};
        for (double t : intervals)
            QVERIFY(lineClose(t, 0.01, 1e-12));
        // The two ramps take 1.5 each, so 7 of the 10 remain for the cruise at 100.
        QVERIFY(lineClose(line.T4, 0.07, 1e-12));
        QVERIFY(lineClose(line.totalTime(), 0.13, 1e-12));

        line.computeStates();
        // Six intervals have 51 samples each and the cruise has only 2, hence 306 + 2. The end of
        // T1 is therefore index 50 and the end of T3 is index 152.
        QCOMPARE(line.states.size(), 308);
        const MotionState &first = line.states.first();
        QCOMPARE(first.Px, 0.0);
        QCOMPARE(first.Vx, 0.0);
        QCOMPARE(first.Jx, 500000.0);
        const MotionState &endOfT1 = line.states.at(50);
        QVERIFY(lineClose(endOfT1.T, 0.01, 1e-15));
        QVERIFY(lineClose(endOfT1.Vx, 25, 1e-9));
        QVERIFY(lineClose(endOfT1.Ax, 5000, 1e-9));
        QCOMPARE(endOfT1.Vy, 0.0);
        const MotionState &endOfT3 = line.states.at(152);
        QVERIFY(lineClose(endOfT3.Vx, 100, 1e-9));
        QVERIFY(lineClose(endOfT3.Ax, 0, 1e-6));
        const MotionState &last = line.states.last();
        QVERIFY(lineClose(last.elapsed, 0.13, 1e-12));
        QVERIFY(lineClose(last.Vx, 0, 1e-6));
        QVERIFY(lineClose(last.Px, 10, 1e-6));
        // Neighbouring intervals both contain their common boundary, so the elapsed time may
        // repeat but must not go back.
        for (int i = 1; i < line.states.size(); ++i)
            QVERIFY(line.states.at(i).elapsed >= line.states.at(i - 1).elapsed);
    }

    void shortLineSearchesLowerCruiseSpeed()
    {
        RestEdge f(2);
        LineTransition line(&f.cornerless, &f.edge, &f.start, &f.end);
        QVERIFY(line.valid);
        // Full speed would need a length of 3. At 78 each ramp has T2 = 78 / 5000 - 0.01 = 0.0056
        // and covers 0.9984, which leaves 0.0032 or 4.1e-5 s of cruise; at 79 the ramps alone
        // would need 2.038.
        QVERIFY(lineClose(line.F, 78, 1e-9));
        QVERIFY(lineClose(line.T2, 0.0056, 1e-9));
        QVERIFY(lineClose(line.T6, 0.0056, 1e-9));
        QVERIFY(lineClose(line.T4, 4.10e-5, 1e-6));
        line.computeStates();
        QVERIFY(lineClose(line.states.last().Px, 2, 1e-6));
    }

    void directTransferAppendsNoCruise()
    {
        RestEdge f(2);
        LineTransition line(&f.cornerless, &f.edge, &f.start, &f.end);
        // With the last four intervals at zero only the first three are sampled, 3 * 51 = 153,
        // without even the two cruise samples.
        line.T4 = line.T5 = line.T6 = line.T7 = 0;
        line.states.clear();
        line.computeStates();
        QCOMPARE(line.states.size(), 153);
    }

    void updateFromUnchangedCornersKeepsPlan()
    {
        RestEdge f(10);
        LineTransition line(&f.cornerless, &f.edge, &f.start, &f.end);
        LegacyMotionTestSupport::TraceCollector traces;
        line.updateFromCorners();
        QCOMPARE(traces.traces().size(), 1);
        QVERIFY(traces.traces().first().startsWith(QStringLiteral("Line:: ")));
        QVERIFY(lineClose(line.T4, 0.07, 1e-12));
    }

    // Each corner wants 4.525 of an edge that is only 3 long, so no straight part is left to plan.
    void overlappingCornersLeaveLineUnplanned()
    {
        MiddleEdge f(QPointF(0, -10), QPointF(0, 0), QPointF(3, 0), QPointF(3, 10));
        LineTransition line(&f.cornerless[1], &f.edges[1], f.first.get(), f.second.get());
        QVERIFY(!line.valid);
        QCOMPARE(line.totalTime(), 0.0);
    }

    void shortEdgeShrinksNextCorner()
    {
        setLimits(300);
        QLineF edges[2] = {QLineF(QPointF(0, 0), QPointF(6, 0)), QLineF(QPointF(6, 0), QPointF(6, 10))};
        QLineF cornerless[2] = {edges[0], edges[1]};
        CornerTransition start(nullptr, &cornerless[0], nullptr, &edges[0]);
        CornerTransition corner(&cornerless[0], &cornerless[1], &edges[0], &edges[1]);
        // Must be read before the line is constructed, because planning the line scales the
        // corner.
        const double initialAc = corner.Ac;
        LineTransition line(&cornerless[0], &edges[0], &start, &corner);
        QVERIFY(line.valid);
        const double betaStar = corner.Ac / initialAc;
        // The factor acts on the corner as in its own scaling: Vc = 184.23 * 0.808162^2 = 120.33
        // and Lc = 4.5255 * 0.808162^3 = 2.3887, which puts the arc start at 6 - 2.3887 = 3.6113.
        QVERIFY2(lineClose(betaStar, 0.808162, 2e-6), qPrintable(QString::number(betaStar, 'g', 10)));
        QVERIFY(lineClose(corner.Vc, 120.326, 1e-3));
        QVERIFY(lineClose(corner.Ac, 4040.81, 1e-2));
        QVERIFY(lineClose(corner.Lc, 2.388691, 1e-5));
        QVERIFY(lineClose(corner.psc.x(), 3.611309, 1e-5));
        QCOMPARE(cornerless[0].p2(), corner.psc);
        QVERIFY(lineClose(line.T1, 0.01, 1e-9));
        QVERIFY(lineClose(line.T2, 0.0173308, 1e-6));
        // T3 is longer than T1 because the acceleration runs from 5000 through zero to the
        // -4040.81 at which the corner begins: 9040.81 / 500000 = 0.0180816.
        QVERIFY(lineClose(line.T3, 0.0180816, 1e-6));
        QCOMPARE(line.T4 + line.T5 + line.T6 + line.T7, 0.0);
        QCOMPARE(line.A, 5000.0);
    }

    void adjustmentWithoutSignChangeKeepsCorners()
    {
        setLimits(300);
        QLineF edges[2] = {QLineF(QPointF(0, 0), QPointF(100, 0)), QLineF(QPointF(100, 0), QPointF(100, 10))};
        QLineF cornerless[2] = {edges[0], edges[1]};
        CornerTransition start(nullptr, &cornerless[0], nullptr, &edges[0]);
        CornerTransition corner(&cornerless[0], &cornerless[1], &edges[0], &edges[1]);
        LineTransition line(&cornerless[0], &edges[0], &start, &corner);
        QVERIFY(line.valid);
        const CornerParams before = corner.currentParams();
        // The edge is longer than any shrunk corner needs: no scale balances it.
        line.updateAdjacentCorners();
        // The line was valid before this call and is now marked as unplanned, while the corner and
        // the working line keep the values they had.
        QVERIFY(!line.valid);
        QCOMPARE(corner.Vc, before.Vc);
        QCOMPARE(corner.Lc, before.Lc);
        QCOMPARE(cornerless[0].p2(), before.psc);
    }

    void infeasibleTransferNeverFitsTheEdge()
    {
        // Two right-angle corners faster than Vmax, on an edge just longer
        // than their legs: the transfer between them is infeasible.
        const double legs = 2 * 8 * 0.8 * std::cos(M_PI / 4);
        const double length = legs + 0.0005;
        MiddleEdge f(QPointF(0, -10), QPointF(0, 0), QPointF(length, 0), QPointF(length, 10));
        QVERIFY(f.first->Vc > MotionTransition::Vmax);
        LineTransition line(&f.cornerless[1], &f.edges[1], f.first.get(), f.second.get());
        if (line.valid)
            verifyNoNegativeInterval(line);
        // The solver's marker for an impossible transfer must not end up as an interval time,
        // whether or not the line is valid.
        QVERIFY(line.T1 != -1);
    }

    void startAndEndSolversMatchThreeSegmentSolver()
    {
        RestEdge f(10);
        LineTransition line(&f.cornerless, &f.edge, &f.start, &f.end);
        // At F = 60 each ramp lasts 0.022 s and covers 0.66, so the cruise gets (10 - 1.32) / 60 =
        // 0.14467 s. Both ramps are updated first, because the cruise fills the distance they
        // leave.
        line.F = 60;
        QVERIFY(line.updateStartTimes());
        QVERIFY(line.updateEndTimes());
        const ThreeSegmentParams up = LineTransition::getThreeSegmentParams({0, 0, 60, 0}, {100, 5000, 500000});
        const ThreeSegmentParams down = LineTransition::getThreeSegmentParams({60, 0, 0, 0}, {100, 5000, 500000});
        QVERIFY(lineClose(line.T1, up.T1, 1e-12) && lineClose(line.T2, up.T2, 1e-12));
        QVERIFY(lineClose(line.T5, down.T1, 1e-12) && lineClose(line.T6, down.T2, 1e-12));
        const double cruise = line.updateCruiseTime();
        QVERIFY(lineClose(cruise, (10 - up.S - down.S) / 60, 1e-9));
        QCOMPARE(line.T4, cruise);
    }
};

INKVANE_TEST_MAIN(TestLegacyLineTransition)
#include "tst_legacylinetransition.moc"
