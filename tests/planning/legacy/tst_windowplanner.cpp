/*
 * Drives the legacy window planner and its corner, line and blend transitions with fixed point
 * lists, then checks the states they produce. Most planner tests build a WindowPlanner from points
 * and limits and read its states; others call planWindow or an OverlappingTransition directly to
 * see one transition at a time. The motion limits are static members shared by the whole process,
 * so init() sets them before each test. Where planWindow is called by hand, the test also takes
 * over deleting the transition and its corners.
 */
#include "common/TestMain.h"

#include "planning/legacy/trajectory/CornerTransition.h"
#include "planning/legacy/trajectory/LineTransition.h"
#include "planning/legacy/trajectory/OverlappingTransition.h"
#include "planning/legacy/trajectory/WindowPlanner.h"

#include <QObject>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Needed before the type can be a QTest data column: addColumn and QFETCH look cells up by
// metatype.
Q_DECLARE_METATYPE(trajectoryPlanner::OverlappingParams)

using trajectoryPlanner::CornerTransition;
using trajectoryPlanner::LineTransition;
using trajectoryPlanner::MotionState;
using trajectoryPlanner::MotionTransition;
using trajectoryPlanner::OverlappingParams;
using trajectoryPlanner::OverlappingTransition;
using trajectoryPlanner::Point2D;
using trajectoryPlanner::WindowPlanner;

using PointList = std::vector<Point2D>;
Q_DECLARE_METATYPE(PointList)

namespace {

// These are the same four numbers that the tests pass to WindowPlanner as 100, 2000, 50000, 0.08.
// Transitions built directly take no limits in their constructors, so keep both places equal.
void setPlannerDefaults()
{
    MotionTransition::Vmax = 100;
    MotionTransition::Amax = 2000;
    MotionTransition::Jmax = 50000;
    MotionTransition::Emax = 0.08;
}

// One jerk value goes to both halves and both axes, so a row can probe the jerk limit with a
// single number.
OverlappingParams bridgeParams(double T, double kx, double ky, double j)
{
    OverlappingParams p;
    p.T = T;
    p.kx = kx;
    p.ky = ky;
    p.Jx1 = p.Jy1 = p.Jx2 = p.Jy2 = j;
    return p;
}

// Covers T and time as well as the vectors, because a NaN there would not show up in a check on
// position or jerk alone.
bool plannerStateFinite(const MotionState &s)
{
    const double values[] = {s.T, s.time, s.P.x, s.P.y, s.V.x, s.V.y, s.A.x, s.A.y, s.J.x, s.J.y};
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Closed by repeating the first point: five points, four edges of 20 and three inner right-angle
// corners.
PointList plannerSquare()
{
    return {Point2D(0, 0), Point2D(20, 0), Point2D(20, 20), Point2D(0, 20), Point2D(0, 0)};
}

// Seven points, so six legs of (10, ±8), each about 12.8 long.
PointList plannerZigzag()
{
    PointList p;
    for (int i = 0; i < 7; ++i)
        p.push_back(Point2D(10.0 * i, i % 2 == 0 ? 0.0 : 8.0));
    return p;
}

// Steps of `step` across and up and down again: 90 degree turns between legs
// of step times the square root of 2.
PointList plannerZigzagOf(double step, int count)
{
    PointList p;
    for (int i = 0; i < count; ++i)
        p.push_back(Point2D(step * i, i % 2 == 0 ? 0.0 : step));
    return p;
}

// The loop runs to 40 inclusive, so the last point meets the first again up to rounding. That
// gives 41 points and 40 chords of about 4.7, each turning 9 degrees from the one before.
PointList plannerCircle()
{
    PointList p;
    for (int i = 0; i <= 40; ++i) {
        const double a = 2 * M_PI * i / 40;
        p.push_back(Point2D(30 * std::cos(a), 30 * std::sin(a)));
    }
    return p;
}

// Legs of (0.001, ±0.0005), about 0.0011 long, far shorter than in the other fixtures.
PointList plannerDense()
{
    PointList p;
    for (int i = 0; i < 20; ++i)
        p.push_back(Point2D(0.001 * i, 0.0005 * (i % 2)));
    return p;
}

// The seed is fixed so that a failing state index can be reproduced with the same build. Each step
// moves at most 3 per axis, so edge lengths and turn angles vary irregularly over the 199
// segments.
PointList plannerRandomWalk()
{
    std::mt19937 generator(8117);
    std::uniform_real_distribution<double> step(-3.0, 3.0);
    PointList p = {Point2D(0, 0)};
    for (int i = 1; i < 200; ++i)
        p.push_back(Point2D(p.back().x + step(generator), p.back().y + step(generator)));
    return p;
}

} // namespace

// Qt Test runs the private slots in order of declaration and feeds a test from the slot of the
// same name ending in _data, once per row.
class TestWindowPlanner : public QObject
{
    Q_OBJECT

private slots:
    // Called before each row too, so a limit changed by one test cannot reach the next.
    void init() { setPlannerDefaults(); }

    // The rows sit on either side of each bound: a duration of 1e-4 fails and 2e-4 passes, ratios
    // of exactly 0 and 1 pass, and the jerk limit of 50000 has a slack of 0.1, so 50000.09 passes
    // and 50000.2 fails.
    void checkCurrentParams_data()
    {
        QTest::addColumn<OverlappingParams>("params");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("too short") << bridgeParams(1e-4, 0.5, 0.5, 0) << false;
        QTest::newRow("just long enough") << bridgeParams(2e-4, 0.5, 0.5, 0) << true;
        QTest::newRow("ratios at both ends") << bridgeParams(0.1, 0, 1, 0) << true;
        QTest::newRow("jerk within 0.1 of the limit") << bridgeParams(0.1, 0.5, 0.5, 50000.09) << true;
        QTest::newRow("jerk beyond") << bridgeParams(0.1, 0.5, 0.5, 50000.2) << false;
        // Ordering comparisons with NaN are false, so a check that only rejects kx < 0 or kx > 1
        // would let this row through.
        QTest::newRow("NaN") << bridgeParams(0.1, std::numeric_limits<double>::quiet_NaN(), 0.5, 0) << false;
    }

    void checkCurrentParams()
    {
        QFETCH(OverlappingParams, params);
        QFETCH(bool, accepted);
        QCOMPARE(OverlappingTransition::checkCurrentParams(params), accepted);
    }

    // The two corners share the edge from (0, 0) to (10, 0), which is long enough to keep them
    // apart. The blend must then be marked invalid with a duration of 0.
    void cornersApartGiveNoBlend()
    {
        CornerTransition a(Point2D(0, -10), Point2D(0, 0), Point2D(10, 0));
        CornerTransition b(Point2D(0, 0), Point2D(10, 0), Point2D(10, 10));
        OverlappingTransition blend(&a, &b, 0);
        QVERIFY(!blend.valid);
        QCOMPARE(blend.overlappingParams.T, 0.0);
        QCOMPARE(blend.overlappingParams.kx, 0.0);
        // Asking an invalid blend for states must be harmless and leave the list empty, not
        // produce states from zero parameters.
        blend.computeStates();
        QVERIFY(blend.states.empty());
    }

    // Builds an end state that a two-phase jerk profile reaches exactly, then checks that the
    // cascade returns the mean-speed solution even when a fixed ratio would give a shorter one.
    void meanSpeedEstimateComesFirst()
    {
        // Both axes: jerk 1000 for 0.05, then -500 for 0.05, from speed 10.
        MotionState from;
        from.V = Point2D(10, 10);
        // Each phase lasts 0.05. The first ends at position 0.5208, speed 11.25 and acceleration
        // 50; the second ends at position 1.1354, speed 13.125 and acceleration 25.
        const double s = 0.05;
        const double p1 = 10 * s + 1000 * s * s * s / 6;
        const double v1 = 10 + 1000 * s * s / 2;
        const double a1 = 1000 * s;
        const double p2 = p1 + v1 * s + a1 * s * s / 2 - 500 * s * s * s / 6;
        MotionState to;
        to.P = Point2D(p2, p2);
        to.V = Point2D(v1 + a1 * s - 500 * s * s / 2, v1 + a1 * s - 500 * s * s / 2);
        to.A = Point2D(a1 - 500 * s, a1 - 500 * s);

        CornerTransition a(Point2D(0, -10), Point2D(0, 0), Point2D(0.3, 0));
        CornerTransition b(Point2D(0, 0), Point2D(0.3, 0), Point2D(0.3, 10));
        // The corners only serve to construct the object; the states under test are passed to its
        // methods as arguments.
        OverlappingTransition probe(&a, &b, 0);
        const OverlappingParams mean = probe.getMeanSpeedOverlappingParams(from, to);
        QVERIFY(OverlappingTransition::checkCurrentParams(mean));
        QVERIFY(probe.valid);
        // Tries the ratios 0.1, 0.15 and so on up to 0.85. A shorter one among them proves that
        // the cascade prefers the mean-speed estimate over the shortest duration.
        bool shorterRatio = false;
        for (int i = 0; i < 16; ++i) {
            const OverlappingParams r = OverlappingTransition::getXRatioOverlappingParams(0.1 + i * 0.05, from, to);
            if (r.T > 0 && r.T < mean.T)
                shorterRatio = true;
        }
        const OverlappingParams chosen = probe.cascadeOverlappingParams(from, to, true);
        QCOMPARE(chosen.T, mean.T);
        QCOMPARE(chosen.kx, mean.kx);
        // Without a shorter ratio the comparisons above still hold, but they no longer tell the
        // two preferences apart, so the run says so without failing.
        if (!shorterRatio)
            qInfo("no ratio solution of this fixture is shorter than the mean-speed one");
    }

    void scanWithoutCandidatesIsNoBlend()
    {
        // Two mid states at rest: no estimate has a duration, so no ratio of
        // either scan gives a candidate.
        MotionState from;
        MotionState to;
        to.P = Point2D(0.1, 0);
        CornerTransition a(Point2D(0, -10), Point2D(0, 0), Point2D(0.3, 0));
        CornerTransition b(Point2D(0, 0), Point2D(0.3, 0), Point2D(0.3, 10));
        OverlappingTransition probe(&a, &b, 0);
        const OverlappingParams r = probe.cascadeOverlappingParams(from, to, true);
        QVERIFY(!OverlappingTransition::checkCurrentParams(r));
        QVERIFY(!probe.valid);
        // Written as a negation so that a NaN duration counts as no blend, just like zero.
        QVERIFY(!(r.T > 0));
    }

    void tooFewPointsPlanNothing_data()
    {
        QTest::addColumn<PointList>("points");
        QTest::newRow("none") << PointList();
        QTest::newRow("one") << PointList({Point2D(1, 2)});
    }

    // A segment needs two points, so both rows must leave the state list empty.
    void tooFewPointsPlanNothing()
    {
        QFETCH(PointList, points);
        WindowPlanner planner(points, 100, 2000, 50000, 0.08);
        QVERIFY(planner.states.empty());
    }

    // Uses a 3-4-5 line of length 50. It checks the end state of the full planner first, then the
    // single transition that planWindow returns for the same points.
    void twoPointsRunRestToRest()
    {
        WindowPlanner planner({Point2D(0, 0), Point2D(30, 40)}, 100, 2000, 50000, 0.08);
        QVERIFY(!planner.states.empty());
        const MotionState &last = planner.states.back();
        QVERIFY(std::hypot(last.P.x - 30, last.P.y - 40) < 1e-6);
        QVERIFY(last.V.norm < 1e-6);

        CornerTransition start(Point2D(0, 0), Point2D(0, 0), Point2D(30, 40));
        CornerTransition end(Point2D(0, 0), Point2D(30, 40), Point2D(30, 40));
        // An empty point list leaves the constructor nothing to plan, so planWindow can be called
        // by hand; the null argument means no corner is carried over from an earlier window.
        WindowPlanner probe({}, 100, 2000, 50000, 0.08);
        MotionTransition *t = probe.planWindow({Point2D(0, 0), Point2D(30, 40)}, nullptr);
        QCOMPARE(t->kind, 0);
        QCOMPARE(t->mode, 0);
        auto *line = static_cast<LineTransition *>(t);
        // The caller owns both corners as well as the transition. They are reached through the
        // line, so they go first.
        delete line->previousCorner;
        delete line->nextCorner;
        delete t;
    }

    // Equal times are allowed, and 1e-12 absorbs rounding in the running sum.
    void runningTimeNeverDecreases()
    {
        WindowPlanner planner(plannerZigzag(), 100, 2000, 50000, 0.08);
        QVERIFY(!planner.states.empty());
        for (std::size_t i = 1; i < planner.states.size(); ++i)
            QVERIFY2(planner.states[i].time >= planner.states[i - 1].time - 1e-12, qPrintable(QString::number(i)));
    }

    // All points of a row are collinear, so the turn is 0 or 180 degrees and the two edges span no
    // area. Corner formulas that divide by a sine or a cross product would yield NaN or infinity
    // here.
    void degenerateTurnsStayFinite_data()
    {
        QTest::addColumn<PointList>("points");
        QTest::newRow("straight on") << PointList({Point2D(0, 0), Point2D(5, 0), Point2D(10, 0)});
        QTest::newRow("reversal") << PointList({Point2D(0, 0), Point2D(10, 0), Point2D(3, 0)});
    }

    void degenerateTurnsStayFinite()
    {
        QFETCH(PointList, points);
        WindowPlanner planner(points, 100, 2000, 50000, 0.08);
        QVERIFY(!planner.states.empty());
        for (const MotionState &s : planner.states)
            QVERIFY(plannerStateFinite(s));
        // Only y is compared with 0 because both rows end on the x axis.
        QVERIFY(std::hypot(planner.states.back().P.x - points.back().x, planner.states.back().P.y) < 1e-6);
    }

    void fixturesStayWithinLimits_data()
    {
        QTest::addColumn<PointList>("points");
        QTest::newRow("square") << plannerSquare();
        QTest::newRow("zigzag") << plannerZigzag();
        QTest::newRow("circle") << plannerCircle();
        QTest::newRow("dense") << plannerDense();
        QTest::newRow("random walk") << plannerRandomWalk();
    }

    // Checks finiteness and jerk per axis only; speed, acceleration and position bounds are
    // covered by shortEdgesStayWithinLimits. The 0.1 is the same slack that checkCurrentParams
    // grants.
    void fixturesStayWithinLimits()
    {
        QFETCH(PointList, points);
        WindowPlanner planner(points, 100, 2000, 50000, 0.08);
        QVERIFY(!planner.states.empty());
        for (std::size_t i = 0; i < planner.states.size(); ++i) {
            const MotionState &s = planner.states[i];
            QVERIFY2(plannerStateFinite(s), qPrintable(QString::number(i)));
            QVERIFY(std::abs(s.J.x) <= 50000 * (1 + 1e-9) + 0.1);
            QVERIFY(std::abs(s.J.y) <= 50000 * (1 + 1e-9) + 0.1);
        }
    }

    // Shares the rows; the test must therefore fetch a column named "points".
    void committedLinesKeepLimits_data() { fixturesStayWithinLimits_data(); }

    void committedLinesKeepLimits()
    {
        // Re-plan each window by hand to look at what it commits.
        QFETCH(PointList, points);
        WindowPlanner probe({}, 100, 2000, 50000, 0.08);
        // The corner that ends one window starts the next, so it is handed on; the first window
        // has none.
        CornerTransition *carried = nullptr;
        int committedCount = 0;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            // A window holds at most six points and moves on by one each time, since each call
            // commits a single transition. Near the end it shrinks, down to two points for the
            // last segment.
            const PointList window(points.begin() + i, points.begin() + std::min(i + 6, points.size()));
            MotionTransition *t = probe.planWindow(window, carried);
            CornerTransition *previous;
            CornerTransition *next;
            // kind tells which class the pointer really has, and the casts depend on it.
            if (t->kind == 0) {
                auto *line = static_cast<LineTransition *>(t);
                previous = line->previousCorner;
                next = line->nextCorner;
                QVERIFY(std::abs(line->A) <= 2000 * (1 + 1e-9));
                QVERIFY(std::abs(line->D) <= 2000 * (1 + 1e-9));
                // The seven phase durations are checked only for a line that reports itself valid.
                if (line->valid) {
                    const double intervals[] = {line->T1, line->T2, line->T3, line->T4, line->T5, line->T6, line->T7};
                    for (double d : intervals)
                        QVERIFY(d >= 0);
                }
            } else {
                auto *blend = static_cast<OverlappingTransition *>(t);
                previous = blend->previousCorner;
                next = blend->nextCorner;
            }
            QVERIFY(previous->Ac <= 2000 * (1 + 1e-9));
            QVERIFY(next->Ac <= 2000 * (1 + 1e-9));
            // previous and next were copied out of the transition beforehand, so it can be
            // deleted. next stays alive because the following window still needs it; deleting it
            // here would leave carried dangling.
            delete previous;
            delete t;
            carried = next;
            ++committedCount;
        }
        // The final corner has no following window to free it.
        delete carried;
        // One transition per segment: the 41 points of the circle must give 40.
        QCOMPARE(committedCount, int(points.size()) - 1);
    }

    void shortEdgesStayWithinLimits_data()
    {
        QTest::addColumn<PointList>("points");
        // Each corner here overlaps both of its edges.
        QTest::newRow("L of 0.2 mm legs") << PointList({Point2D(0, 0), Point2D(0.2, 0), Point2D(0.2, 0.2)});
        // Legs are step times the square root of 2, so from about 0.07 to 0.28 mm. Three points
        // make a single corner, seven about one full window, and 200 a long chain of carried
        // corners.
        for (const double step : {0.05, 0.1, 0.2}) {
            for (const int count : {3, 7, 200})
                QTest::addRow("zigzag of %g mm steps, %d points", step, count) << plannerZigzagOf(step, count);
        }
    }

    void shortEdgesStayWithinLimits()
    {
        QFETCH(PointList, points);
        WindowPlanner planner(points, 100, 2000, 50000, 0.08);
        QVERIFY(!planner.states.empty());
        // The bounding box of the input points. Rounding a corner cuts it on the inside, so a
        // position more than 1e-3 outside the box means an overshoot.
        double left = points.front().x, right = left, bottom = points.front().y, top = bottom;
        for (const Point2D &p : points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            bottom = std::min(bottom, p.y);
            top = std::max(top, p.y);
        }
        for (std::size_t i = 0; i < planner.states.size(); ++i) {
            const MotionState &s = planner.states[i];
            // The named string keeps the buffer behind where alive for all the checks in this
            // pass.
            const std::string whereText = std::to_string(i);
            const char *where = whereText.c_str();
            QVERIFY2(plannerStateFinite(s), where);
            // Speed and acceleration are limited as vector lengths, jerk for each axis on its own.
            QVERIFY2(std::hypot(s.V.x, s.V.y) <= 100 * (1 + 1e-9), where);
            QVERIFY2(std::hypot(s.A.x, s.A.y) <= 2000 * (1 + 1e-9), where);
            QVERIFY2(std::abs(s.J.x) <= 50000 + 0.1 && std::abs(s.J.y) <= 50000 + 0.1, where);
            QVERIFY2(s.P.x >= left - 1e-3 && s.P.x <= right + 1e-3 && s.P.y >= bottom - 1e-3 && s.P.y <= top + 1e-3,
                     where);
            if (i > 0)
                QVERIFY2(s.time >= planner.states[i - 1].time - 1e-12, where);
        }
        const MotionState &last = planner.states.back();
        QVERIFY(std::hypot(last.P.x - points.back().x, last.P.y - points.back().y) <= 1e-3);
        // A stop at every corner would take about 0.05 s a segment here.
        const double perSegment = last.time / double(points.size() - 1);
        QVERIFY2(perSegment < 0.1, qPrintable(QString::number(perSegment)));
    }

    void longerEdgesPlanAsBefore_data()
    {
        // Corners that overlap neither edge: what these planned before a scan
        // that finds no blend stopped passing for one.
        QTest::addColumn<PointList>("points");
        QTest::addColumn<int>("states");
        QTest::addColumn<double>("time");
        // Both rows expect 8560 states but different times, so the count alone would not reveal a
        // change in timing.
        QTest::newRow("zigzag of 0.5 mm steps") << plannerZigzagOf(0.5, 200) << 8560 << 12.946101943188138;
        QTest::newRow("zigzag of 1 mm steps") << plannerZigzagOf(1, 200) << 8560 << 16.515432298475279;
    }

    void longerEdgesPlanAsBefore()
    {
        QFETCH(PointList, points);
        QFETCH(int, states);
        QFETCH(double, time);
        WindowPlanner planner(points, 100, 2000, 50000, 0.08);
        QCOMPARE(int(planner.states.size()), states);
        // The relative tolerance allows about 1.3e-8 s for the first row. A failure prints 17
        // significant digits, enough to restore the exact double.
        QVERIFY2(std::abs(planner.states.back().time - time) <= 1e-9 * time,
                 qPrintable(QString::number(planner.states.back().time, 'g', 17)));
    }

    // With no jerk and no acceleration the velocity (3, 4) stays constant, so the length is 5 *
    // 0.6 = 3. The start position must come back unchanged, and a zero duration must give exactly
    // 0.
    void pathLengthOfABlend()
    {
        OverlappingParams p = bridgeParams(0.6, 1, 1, 0);
        Point2D position(1, 2);
        Point2D velocity(3, 4);
        Point2D acceleration(0, 0);
        const double length = trajectoryPlanner::overlappingPathLength(p, position, velocity, acceleration);
        QVERIFY(std::abs(length - 5 * 0.6) < 1e-9);
        QCOMPARE(position.x, 1.0);
        p.T = 0;
        QCOMPARE(trajectoryPlanner::overlappingPathLength(p, position, velocity, acceleration), 0.0);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
INKVANE_TEST_MAIN(TestWindowPlanner)
#include "tst_windowplanner.moc"
