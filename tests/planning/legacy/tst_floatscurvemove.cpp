/*
 * Plans jerk-limited moves in single precision and checks their phase durations, the states
 * sampled along them and the inputs that are refused. A move is planned first, in the order start,
 * end, start speed, end speed, speed limit, acceleration limit, jerk, and is then sampled:
 * evaluate takes milliseconds, stateAt and the phase arrays use seconds. Each test builds its own
 * move, so none depends on another.
 */
#include "common/TestMain.h"

#include "planning/legacy/profiles/FloatSCurveMove.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Absolute tolerance, for values that may be 0 or carry rounding from many steps; QCOMPARE on
// floats is relative and accepts next to nothing beside an expected 0. A NaN on either side gives
// false, so it fails the check.
bool nearlyEqual(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

class TestFloatSCurveMove : public QObject
{
    Q_OBJECT
private slots:
    void plannedDurations_data();
    void plannedDurations();
    void profileReachesItsEndState_data();
    void profileReachesItsEndState();
    void moveTowardSmallerPositionsMirrors();
    void emptyMove();
    void evaluationOutsideTheMove();
    void refusesWhatItCannotDesign_data();
    void refusesWhatItCannotDesign();
};

void TestFloatSCurveMove::plannedDurations_data()
{
    QTest::addColumn<float>("end");
    QTest::addColumn<float>("totalMs");
    QTest::addColumn<float>("peakSpeed");
    QTest::addColumn<float>("cruise");
    QTest::addColumn<float>("jerkPhase");

    // Reaches the speed limit with pure jerk phases (A/J = 0.1 s each) and
    // cruises for the 80 mm the four phases leave.
    QTest::newRow("cruise") << 100.0f << 1200.0f << 100.0f << 0.8f << 0.1f;
    // Too short for the speed limit: the two jerk-only parts just fit into
    // 1 mm at a top speed of 50^(2/3).
    QTest::newRow("short") << 1.0f << 147.36f << std::pow(50.0f, 2.0f / 3.0f) << 0.0f << 0.03684f;
}

// Slots 1 to 7 of the durations are the phases and slot 0 stays 0. Phases 1, 3, 5 and 7 change the
// acceleration, 2 and 6 hold it and 4 cruises. In the cruise row A^2 / J = 1000^2 / 1e4 = 100,
// just the speed limit, so 2 and 6 are empty; 0.2 s up, 0.8 s cruise and 0.2 s down make 1200 ms.
void TestFloatSCurveMove::plannedDurations()
{
    QFETCH(float, end);
    QFETCH(float, totalMs);
    QFETCH(float, peakSpeed);
    QFETCH(float, cruise);
    QFETCH(float, jerkPhase);

    FloatSCurveMove move;
    move.plan(0.0f, end, 0.0f, 0.0f, 100.0f, 1000.0f, 10000.0f);
    QVERIFY(move.planned);
    QVERIFY2(nearlyEqual(move.totalMs, totalMs, 0.01f), qPrintable(QString::number(move.totalMs)));
    QVERIFY2(nearlyEqual(move.peakSpeed, peakSpeed, 1e-3f), qPrintable(QString::number(move.peakSpeed)));
    QCOMPARE(move.jerk, 10000.0f);
    QCOMPARE(move.durations[0], 0.0f);
    QVERIFY(nearlyEqual(move.durations[4], cruise, 1e-5f));
    for (int k : {1, 3, 5, 7})
        QVERIFY2(nearlyEqual(move.durations[k], jerkPhase, 1e-5f), qPrintable(QString::number(k)));
    QCOMPARE(move.durations[2], 0.0f);
    QCOMPARE(move.durations[6], 0.0f);
    // Added up in phase order, as each phase end is the sum of the durations up to it; the last
    // one is the whole move in seconds.
    float sum = 0.0f;
    for (int k = 1; k <= 7; ++k) {
        sum += move.durations[k];
        QCOMPARE(move.phaseEnds[k], sum);
    }
    QCOMPARE(move.totalMs, 1000.0f * move.phaseEnds[7]);
}

void TestFloatSCurveMove::profileReachesItsEndState_data()
{
    QTest::addColumn<float>("end");
    QTest::addColumn<float>("startSpeed");
    QTest::addColumn<float>("endSpeed");

    // Asymmetric: each part solved on its own, with and without a constant
    // acceleration phase, cruising or bisected.
    QTest::newRow("cruise, both parts with constant acceleration") << 200.0f << 10.0f << 60.0f;
    // With A = 500 and J = 1e4 a part needs constant acceleration only if its speed changes by
    // more than 500^2 / 1e4 = 25. From 80 to 100 is 20, so the first part is jerk only, while
    // braking from 100 to 0 holds the limit for a while.
    QTest::newRow("cruise, start at speed") << 120.0f << 80.0f << 0.0f;
    QTest::newRow("bisected") << 3.0f << 5.0f << 20.0f;
}

void TestFloatSCurveMove::profileReachesItsEndState()
{
    QFETCH(float, end);
    QFETCH(float, startSpeed);
    QFETCH(float, endSpeed);

    // Distances are integrated phase by phase; a wrong part distance shows as
    // a profile that stops short of the end or overshoots it.
    FloatSCurveMove move;
    move.plan(0.0f, end, startSpeed, endSpeed, 100.0f, 500.0f, 10000.0f);
    QVERIFY(move.planned);
    QVERIFY(move.totalMs > 0.0f);

    const FloatSCurveSample first = move.evaluate(0.0f);
    QCOMPARE(first.position, 0.0f);
    QCOMPARE(first.velocity, startSpeed);
    QCOMPARE(first.phase, move.durations[1] > 0.0f ? 1 : 2);

    // Sampled just inside the last phase, because at the end time evaluate reports a finished
    // sample at the planned target, which would hide a wrong distance. The position may be off by
    // 0.2 percent of the travel, 0.4 for the row of 200.
    const FloatSCurveSample last = move.stateAt(move.phaseEnds[7] * (1.0f - 1e-6f));
    QVERIFY2(nearlyEqual(last.position, end, 2e-3f * end), qPrintable(QString::number(last.position)));
    QVERIFY2(nearlyEqual(last.velocity, endSpeed, 0.05f), qPrintable(QString::number(last.velocity)));

    // Starts below the first position of 0, so the first sample passes the check that the position
    // never falls. The factor 1.0001 on the limits leaves room for float rounding.
    float previous = -1.0f;
    for (float ms = 0.0f; ms < move.totalMs; ms += move.totalMs / 97.0f) {
        const FloatSCurveSample s = move.evaluate(ms);
        QVERIFY(!s.finished);
        QVERIFY(s.velocity <= 100.0f * 1.0001f);
        QVERIFY(std::fabs(s.acceleration) <= 500.0f * 1.0001f);
        QVERIFY(s.position >= previous);
        previous = s.position;
    }
}

// The mirrored move must have the same timing and phases, with position, velocity, acceleration
// and jerk negated. The times fall in the first jerk phase, on its end at 100 ms, in the cruise,
// on the phase boundary at 1100 ms and in the last phase.
void TestFloatSCurveMove::moveTowardSmallerPositionsMirrors()
{
    FloatSCurveMove forward;
    forward.plan(0.0f, 100.0f, 0.0f, 0.0f, 100.0f, 1000.0f, 10000.0f);
    FloatSCurveMove backward;
    backward.plan(0.0f, -100.0f, 0.0f, 0.0f, 100.0f, 1000.0f, 10000.0f);

    QVERIFY(backward.planned);
    QCOMPARE(backward.direction, -1.0f);
    QCOMPARE(backward.totalMs, 1200.0f);
    for (float ms : {10.0f, 100.0f, 450.0f, 1100.0f, 1190.0f}) {
        const FloatSCurveSample f = forward.evaluate(ms);
        const FloatSCurveSample b = backward.evaluate(ms);
        QVERIFY2(b.velocity < 0.0f, qPrintable(QString::number(ms)));
        QCOMPARE(b.position, -f.position);
        QCOMPARE(b.velocity, -f.velocity);
        QCOMPARE(b.acceleration, -f.acceleration);
        QCOMPARE(b.jerk, -f.jerk);
        QCOMPARE(b.phase, f.phase);
    }
    const FloatSCurveSample end = backward.evaluate(1200.0f);
    QVERIFY(end.finished);
    QCOMPARE(end.position, -100.0f);
    QCOMPARE(end.velocity, 0.0f);
}

void TestFloatSCurveMove::emptyMove()
{
    FloatSCurveMove move;
    // Floats near 5 are about 4.8e-7 apart, so the end is the very next value, not the same one.
    // So small a distance counts as a planned move of zero duration, finished at any time, even a
    // negative one.
    move.plan(5.0f, 5.0f + 5e-7f, 0.0f, 0.0f, 100.0f, 1000.0f, 10000.0f);
    QVERIFY(move.planned);
    QCOMPARE(move.totalMs, 0.0f);
    for (float ms : {-1.0f, 0.0f, 10.0f}) {
        const FloatSCurveSample s = move.evaluate(ms);
        QVERIFY(s.finished);
        QCOMPARE(s.position, 5.0f + 5e-7f);
        QCOMPARE(s.velocity, 0.0f);
        QCOMPARE(s.phase, 0);
    }
}

void TestFloatSCurveMove::evaluationOutsideTheMove()
{
    FloatSCurveMove unplanned;
    QVERIFY(!unplanned.planned);
    QCOMPARE(unplanned.direction, 1.0f);
    QVERIFY(unplanned.isFinished(-100.0f));
    QVERIFY(unplanned.isFinished(0.0f));
    QVERIFY(unplanned.evaluate(3.0f).finished);

    FloatSCurveMove move;
    move.plan(10.0f, 30.0f, 5.0f, 8.0f, 100.0f, 1000.0f, 10000.0f);
    // Before the start the move rests on its start state, with the start speed of 5, and is not
    // finished. From the end time on it reports the end state instead, still with the end speed of
    // 8 but with no acceleration and phase 0.
    const FloatSCurveSample before = move.evaluate(-50.0f);
    QVERIFY(!before.finished);
    QCOMPARE(before.position, 10.0f);
    QCOMPARE(before.velocity, 5.0f);
    QCOMPARE(before.totalMs, move.totalMs);
    QVERIFY(!move.isFinished(move.totalMs * 0.5f));

    for (float ms : {move.totalMs, move.totalMs + 1000.0f}) {
        const FloatSCurveSample after = move.evaluate(ms);
        QVERIFY(after.finished);
        QVERIFY(move.isFinished(ms));
        QCOMPARE(after.position, 30.0f);
        QCOMPARE(after.velocity, 8.0f);
        QCOMPARE(after.acceleration, 0.0f);
        QCOMPARE(after.phase, 0);
        QCOMPARE(after.totalMs, move.totalMs);
    }

    move.reset();
    QVERIFY(!move.planned);
    QCOMPARE(move.totalMs, 0.0f);
    QCOMPARE(move.endPosition, 0.0f);
}

void TestFloatSCurveMove::refusesWhatItCannotDesign_data()
{
    QTest::addColumn<float>("startSpeed");
    QTest::addColumn<float>("endSpeed");
    QTest::addColumn<float>("vMax");
    QTest::addColumn<float>("aMax");
    QTest::addColumn<float>("jerk");

    QTest::newRow("speed limit below start speed") << 50.0f << 0.0f << 40.0f << 1000.0f << 10000.0f;
    // As a signed number -50 is below the limit of 40, so comparing it directly would let it
    // through; its magnitude is what exceeds the limit.
    QTest::newRow("speed limit below end speed") << 0.0f << -50.0f << 40.0f << 1000.0f << 10000.0f;
    QTest::newRow("speed limit 0") << 0.0f << 0.0f << 0.0f << 1000.0f << 10000.0f;
    QTest::newRow("acceleration limit 0") << 0.0f << 0.0f << 100.0f << 0.0f << 10000.0f;
    QTest::newRow("jerk 0") << 0.0f << 0.0f << 100.0f << 1000.0f << 0.0f;
    QTest::newRow("negative acceleration limit") << 0.0f << 0.0f << 100.0f << -1000.0f << 10000.0f;
    QTest::newRow("negative jerk") << 0.0f << 0.0f << 100.0f << 1000.0f << -10000.0f;
    QTest::newRow("infinite speed limit") << 0.0f << 0.0f << kInf << 1000.0f << 10000.0f;
    QTest::newRow("NaN acceleration limit") << 0.0f << 0.0f << 100.0f << kNaN << 10000.0f;
    QTest::newRow("infinite jerk") << 0.0f << 0.0f << 100.0f << 1000.0f << kInf;
    // Comparisons with NaN are false, so a test for a speed above the limit alone would not catch
    // this row.
    QTest::newRow("NaN start speed") << kNaN << 0.0f << 100.0f << 1000.0f << 10000.0f;
}

void TestFloatSCurveMove::refusesWhatItCannotDesign()
{
    QFETCH(float, startSpeed);
    QFETCH(float, endSpeed);
    QFETCH(float, vMax);
    QFETCH(float, aMax);
    QFETCH(float, jerk);

    FloatSCurveMove move;
    // A good plan comes first, so the refused one has to clear its duration and planned flag. The
    // two ends differ, 1 and 12, which shows below that the answer is not left over from the first
    // plan.
    move.plan(0.0f, 1.0f, 1.0f, 1.0f, 100.0f, 1000.0f, 10000.0f);
    QVERIFY(move.planned);
    move.plan(2.0f, 12.0f, startSpeed, endSpeed, vMax, aMax, jerk);
    QVERIFY(!move.planned);
    QCOMPARE(move.totalMs, 0.0f);
    QVERIFY(move.isFinished(0.0f));
    // Refused, it still answers where it was meant to end.
    const FloatSCurveSample s = move.evaluate(5.0f);
    QVERIFY(s.finished);
    QCOMPARE(s.position, 12.0f);
    QCOMPARE(s.velocity, 0.0f);
}

INKVANE_TEST_MAIN(TestFloatSCurveMove)
#include "tst_floatscurvemove.moc"
