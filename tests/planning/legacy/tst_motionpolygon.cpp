/*
 * Plans whole polylines with MotionPolygon and checks the corners, transitions and sampled states
 * that come out. The constructor does the planning, so a TraceCollector has to be created before
 * the planner to catch its debug messages; two tests compare the traced time totals with sums over
 * the planned pieces. The states form one list made of consecutive pieces, each with its own clock
 * T, and the continuity test relies on that to tell a new piece from the next sample. Fixtures
 * range from empty input to closed outlines with sharp and nearly straight corners.
 */
#include "common/TestMain.h"

#include "LegacyMotionTestSupport.h"
#include "planning/legacy/motion/CornerTransition.h"
#include "planning/legacy/motion/LineTransition.h"
#include "planning/legacy/motion/MotionPolygon.h"
#include "planning/legacy/motion/OverlappingTransition.h"

#include <QObject>
#include <QPolygonF>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

QPolygonF polygonSquare()
{
    // The first point is repeated at the end, so the five points give four edges and three inner
    // corners; the path starts and stops at the origin.
    return QPolygonF({QPointF(0, 0), QPointF(20, 0), QPointF(20, 20), QPointF(0, 20), QPointF(0, 0)});
}

QPolygonF polygonZigzag()
{
    QPolygonF p;
    // The points alternate between y = 0 and y = 8 while x grows by 10, which gives six edges of
    // about 12.8 units.
    for (int i = 0; i < 7; ++i)
        p << QPointF(10.0 * i, i % 2 == 0 ? 0.0 : 8.0);
    return p;
}

QPolygonF polygonCircle()
{
    QPolygonF p;
    // The inclusive bound adds a 41st point that closes the circle. Each chord is about 4.71 units
    // long, so the planner sees many short edges with slight turns.
    for (int i = 0; i <= 40; ++i) {
        const double a = 2 * M_PI * i / 40;
        p << QPointF(30 * std::cos(a), 30 * std::sin(a));
    }
    return p;
}

QPolygonF polygonStar()
{
    QPolygonF p;
    // Even points lie at radius 6 and odd ones at 2.5. The last index, 10, is even, so the outline
    // closes at the radius where it began.
    for (int i = 0; i <= 10; ++i) {
        const double a = 2 * M_PI * i / 10;
        const double r = i % 2 == 0 ? 6.0 : 2.5;
        p << QPointF(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

bool polygonStateFinite(const MotionState &s)
{
    // Clock values, position, speed, acceleration and jerk are all tested, since a NaN in one of
    // them could slip past the comparisons in other checks.
    const double values[] = {s.T, s.elapsed, s.Px, s.Py, s.Vx, s.Vy, s.Ax, s.Ay, s.Jx, s.Jy};
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

} // namespace

class TestMotionPolygon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LegacyMotionTestSupport::installQuietHandler(); }

    void tooFewPointsPlanNothing_data()
    {
        QTest::addColumn<QPolygonF>("polygon");
        QTest::newRow("empty") << QPolygonF();
        QTest::newRow("one point") << QPolygonF({QPointF(3, 4)});
    }

    void tooFewPointsPlanNothing()
    {
        QFETCH(QPolygonF, polygon);
        // Must stand before the planner, because the time estimate is traced during construction.
        LegacyMotionTestSupport::TraceCollector traces;
        MotionPolygon planner(polygon, 100, 0.8, 5000, 500000);
        QVERIFY(planner.corners().isEmpty());
        QVERIFY(planner.transitions().isEmpty());
        QVERIFY(planner.states().isEmpty());
        // Even when there is nothing to plan, the summary is still traced, with three zeros. The
        // two spaces after the bracket belong to the traced text.
        QVERIFY(traces.traces().contains(QStringLiteral("Time Estimations: [corners others all]  0 0 0")));
    }

    void twoPointsRunRestToRest()
    {
        // The points are only 1e-6 apart, closer than the 1e-5 floor used in
        // nearDuplicatePointsAreDropped, yet a two-point input must come back unchanged.
        const QPolygonF input = QPolygonF() << QPointF(1, 1) << QPointF(1, 1.000001);
        MotionPolygon planner(input, 100, 0.8, 5000, 500000);
        QCOMPARE(planner.polygon(), input);
        MotionPolygon longer(QPolygonF() << QPointF(0, 0) << QPointF(30, 40), 100, 0.8, 5000, 500000);
        // Each end point counts as a corner, so a single 50-unit edge has two corners and one
        // transition between them.
        QCOMPARE(longer.corners().size(), 2);
        QCOMPARE(longer.transitions().size(), 1);
        QVERIFY(longer.transitions().first()->valid);
        const MotionState &first = longer.states().first();
        const MotionState &last = longer.states().last();
        QCOMPARE(first.Px, 0.0);
        QCOMPARE(std::hypot(first.Vx, first.Vy), 0.0);
        QVERIFY(std::hypot(last.Px - 30, last.Py - 40) < 1e-6);
        QVERIFY(std::hypot(last.Vx, last.Vy) < 1e-6);
        // The limits are static members of MotionTransition; after planning they hold the values
        // given to the constructor.
        QCOMPARE(MotionTransition::Vmax, 100.0);
        QCOMPARE(MotionTransition::Jmax, 500000.0);
    }

    void zigzagPlansShrinkingWindows()
    {
        LegacyMotionTestSupport::TraceCollector traces;
        MotionPolygon planner(polygonZigzag(), 100, 0.8, 5000, 500000);
        QCOMPARE(planner.polygon().size(), 7);
        // Matches the header line traced for each planning window: four numbers, the third fixed
        // at 0, followed by equals signs. The second capture is the window size.
        const QRegularExpression windowLine(QStringLiteral("^(\\d+) (\\d+) 0 (\\d+) =+$"));
        QList<int> sizes;
        for (const QString &trace : traces.traces()) {
            const QRegularExpressionMatch match = windowLine.match(trace);
            if (match.hasMatch())
                sizes.append(match.captured(2).toInt());
        }
        // Six edges give six windows. Window i covers min(4, 6 - i) transitions: the first three
        // are full, then the end of the path cuts them to 3, 2 and 1.
        QCOMPARE(sizes, QList<int>({4, 4, 4, 3, 2, 1}));
        QCOMPARE(planner.transitions().size(), 6);
        QCOMPARE(planner.corners().size(), 7);
    }

    void nearDuplicatePointsAreDropped_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("expectedPoints");
        QTest::newRow("exactly at the spacing") << 1.0 << 3;
        QTest::newRow("beyond the spacing") << 1.5 << 4;
    }

    void nearDuplicatePointsAreDropped()
    {
        QFETCH(double, factor);
        QFETCH(int, expectedPoints);
        // The threshold scales with the diagonal of the 10 by 10 bounding box: 1e-6 * 14.142 =
        // 1.414e-5, which is above the floor of 1e-5. The last point lies factor times this
        // distance from the one before. A distance equal to the threshold still counts as a
        // duplicate, and the earlier point is the one kept.
        const double spacing = std::max(1e-6 * std::hypot(10.0, 10.0), 1e-5);
        const QPolygonF input({QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(factor * spacing, 10)});
        MotionPolygon planner(input, 100, 0.8, 5000, 500000);
        QCOMPARE(planner.polygon().size(), expectedPoints);
        if (expectedPoints == 3)
            QCOMPARE(planner.polygon().last(), QPointF(0, 10));
    }

    void cornerBesideOverlapSamplesHalf()
    {
        LegacyMotionTestSupport::TraceCollector traces;
        MotionPolygon planner(QPolygonF({QPointF(0, 0), QPointF(20, 0), QPointF(20, 1), QPointF(40, 1)}), 100, 0.8,
                              5000, 500000);
        const QList<MotionTransition *> &transitions = planner.transitions();
        QCOMPARE(transitions.size(), 3);
        QCOMPARE(transitions.at(0)->kind, int(MotionTransition::LineKind));
        QCOMPARE(transitions.at(1)->kind, int(MotionTransition::OverlappingKind));
        QCOMPARE(transitions.at(2)->kind, int(MotionTransition::LineKind));
        // The middle edge is 1 unit long, so the blend runs from the middle of one corner to the
        // middle of the next and takes the place of the line between them.
        const CornerTransition *before = planner.corners().at(1);
        const CornerTransition *after = planner.corners().at(2);
        // Each corner beside the blend is sampled over one half, 11 states including both ends.
        // The first corner covers its time from 0, the second starts at Tc / 2, because the blend
        // covers the rest.
        QCOMPARE(before->states.size(), 11);
        QCOMPARE(after->states.size(), 11);
        QCOMPARE(before->states.first().T, 0.0);
        QVERIFY(std::abs(after->states.first().T - after->Tc / 2) < 1e-15);

        double others = 0;
        int stateCount = 0;
        for (const MotionTransition *t : transitions) {
            others += t->totalTime();
            stateCount += t->states.size();
        }
        // The 22 are the 11 states of each inner corner; the transitions supply the others, so the
        // resting end corners add none.
        QCOMPARE(stateCount + 22, planner.states().size());
        // Just the driven halves count towards the corner time. Adding both full Tc values would
        // count the stretch covered by the blend twice.
        const double corners = before->Tc / 2 + after->Tc / 2;
        verifyTimeEstimation(traces.traces(), corners, others);
    }

    void timeEstimationSumsSampledPieces()
    {
        LegacyMotionTestSupport::TraceCollector traces;
        MotionPolygon planner(polygonSquare(), 100, 0.8, 5000, 500000);
        double others = 0;
        for (const MotionTransition *t : planner.transitions())
            others += t->totalTime();
        double corners = 0;
        // The loop skips the first and last corner, which are the resting ends. The edges are 20
        // units long, so here each inner corner counts with its full Tc.
        for (int i = 1; i + 1 < planner.corners().size(); ++i)
            corners += planner.corners().at(i)->Tc;
        QVERIFY(corners > 0);
        verifyTimeEstimation(traces.traces(), corners, others);
    }

    void reversalStopsAtTurningPoint()
    {
        // The path goes 10 units right and then 7 back along the same line. The direction flips by
        // 180 degrees, so the motion has to come to rest at (10, 0) before it returns.
        MotionPolygon planner(QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(3, 0)}), 100, 0.8, 5000, 500000);
        QVERIFY(!planner.states().isEmpty());
        bool restsAtTurn = false;
        for (const MotionState &s : planner.states()) {
            QVERIFY(polygonStateFinite(s));
            if (std::hypot(s.Px - 10, s.Py) < 1e-6 && std::hypot(s.Vx, s.Vy) < 1e-6)
                restsAtTurn = true;
        }
        QVERIFY(restsAtTurn);
        const MotionState &last = planner.states().last();
        QVERIFY(std::hypot(last.Px - 3, last.Py) < 1e-6);
    }

    void fixturesKeepLimitsAndContinuity_data()
    {
        QTest::addColumn<QPolygonF>("polygon");
        QTest::newRow("square") << polygonSquare();
        QTest::newRow("zigzag") << polygonZigzag();
        QTest::newRow("circle") << polygonCircle();
        QTest::newRow("star") << polygonStar();
    }

    void fixturesKeepLimitsAndContinuity()
    {
        QFETCH(QPolygonF, polygon);
        const double amax = 5000;
        const double jmax = 500000;
        MotionPolygon planner(polygon, 100, 0.8, amax, jmax);
        const QList<MotionState> &states = planner.states();
        QVERIFY(!states.isEmpty());
        bool allValid = true;
        for (const MotionTransition *t : planner.transitions()) {
            allValid = allValid && t->valid;
            // The kind is tested first because the static_cast to LineTransition does no check at
            // run time.
            if (t->kind == MotionTransition::LineKind) {
                const auto *line = static_cast<const LineTransition *>(t);
                // The relative margin of 1e-9 absorbs rounding where the planner runs exactly at a
                // limit.
                QVERIFY(std::abs(line->A) <= amax * (1 + 1e-9));
                QVERIFY(std::abs(line->D) <= amax * (1 + 1e-9));
            }
        }
        for (int i = 0; i < states.size(); ++i) {
            const MotionState &s = states.at(i);
            QVERIFY2(polygonStateFinite(s), qPrintable(QString::number(i)));
            QVERIFY(std::abs(s.Jx) <= jmax * (1 + 1e-9));
            QVERIFY(std::abs(s.Jy) <= jmax * (1 + 1e-9));
            if (i == 0)
                continue;
            const MotionState &previous = states.at(i - 1);
            // A piece restarts its clock at zero, so T may fall here and the position is compared
            // instead. The join is held to 0.01 units when all transitions are valid, since an
            // invalid one may leave a gap. Within a piece T must not decrease.
            if (isPieceStart(s)) {
                if (allValid)
                    QVERIFY2(std::hypot(s.Px - previous.Px, s.Py - previous.Py) <= 0.01,
                             qPrintable(QStringLiteral("state %1").arg(i)));
            } else {
                QVERIFY(s.T >= previous.T);
            }
        }
    }

private:
    // The tolerance lets a clock value that is zero up to rounding count as a start.
    static bool isPieceStart(const MotionState &s) { return std::abs(s.T) < 1e-8; }

    static void verifyTimeEstimation(const QStringList &traces, double corners, double others)
    {
        const QString prefix = QStringLiteral("Time Estimations: [corners others all]  ");
        QString line;
        for (const QString &trace : traces) {
            // A later match overwrites an earlier one, so the last estimate in the trace is the
            // one compared.
            if (trace.startsWith(prefix))
                line = trace.mid(prefix.size());
        }
        const QStringList numbers = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Must come before the at() calls: if no estimate was traced, line is empty, the list has
        // no entries and this check ends the helper.
        QCOMPARE(numbers.size(), 3);
        // QDebug prints six significant digits.
        QVERIFY(std::abs(numbers.at(0).toDouble() - corners) <= 1e-5 * std::max(1.0, corners));
        // Rounding to six digits shifts a number by at most about 5e-6 of its size, which is
        // within the 1e-5 allowed. The floor of 1.0 keeps a usable margin when a total is near
        // zero.
        QVERIFY(std::abs(numbers.at(1).toDouble() - others) <= 1e-5 * std::max(1.0, others));
        QVERIFY(std::abs(numbers.at(2).toDouble() - (corners + others)) <= 1e-5 * std::max(1.0, corners + others));
    }
};

INKVANE_TEST_MAIN(TestMotionPolygon)
#include "tst_motionpolygon.moc"
