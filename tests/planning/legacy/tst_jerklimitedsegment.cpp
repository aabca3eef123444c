/*
 * Checks a point-to-point move with bounded speed, acceleration and jerk against values worked out
 * by hand. Each test plans a fresh segment and then reads its durations, phase table and totals,
 * or samples it with evaluate(). plan() has to come first, because sampling and phase lookup work
 * on the table it leaves behind. Planned times are in seconds while evaluate() takes milliseconds,
 * hence the factors of 1000. Samples number the phases 1 to 7, whereas phaseAt() returns table
 * rows 0 to 6.
 */
#include "common/TestMain.h"

#include "planning/legacy/profiles/JerkLimitedSegment.h"

#include <cmath>

using trajectoryPlanner::Point2D;

class TestJerkLimitedSegment : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slot with the _data suffix first and then the matching slot once per row,
    // so the two names must change together.
    void phaseTimes_data();
    void phaseTimes();
    void limitsBelowTheFloorArePlannedAsTheFloor_data();
    void limitsBelowTheFloorArePlannedAsTheFloor();
    void evaluationFollowsTheProfile();
    void endsAndOutsideTimes();
    void phaseStartIsInclusive();
    void equalPointsGiveAnEmptyMove();
    void peakVelocitySplitsIntoAxes();
};

// In the cruise row Tj = A/J = 0.1 and Ta = V/A - Tj = 0. Each ramp then lasts 0.2 s and covers
// 10, which leaves 180 of the 200 for Tv = 1.8 and gives a total of 4 * 0.1 + 1.8 = 2.2.
void TestJerkLimitedSegment::phaseTimes_data()
{
    QTest::addColumn<double>("V");
    QTest::addColumn<double>("A");
    QTest::addColumn<double>("J");
    QTest::addColumn<double>("L");
    QTest::addColumn<double>("Tj");
    QTest::addColumn<double>("Ta");
    QTest::addColumn<double>("Tv");
    QTest::addColumn<double>("total");
    // The second row's peak solves v^2/A + v A/J = L, here v^2 + 10 v - 1000 = 0, so v = 27.0156
    // and Ta = v/A - Tj = 0.017016.
    QTest::addColumn<double>("peak");
    // Rows with rounded literals need a wider tolerance. For the jerk only row Tj = cbrt(L / (2
    // J)) = cbrt(5e-6), written as 0.0171, and the peak is J Tj^2 = 0.2924.
    QTest::addColumn<double>("tolerance");

    // Both limits reached, on the boundary Ta = 0.
    QTest::newRow("cruise") << 100.0 << 1000.0 << 1e4 << 200.0 << 0.1 << 0.0 << 1.8 << 2.2 << 100.0 << 1e-12;
    // The acceleration limit is reached, the speed limit is not: peak 27.0156.
    QTest::newRow("short with acceleration") << 100.0 << 1000.0 << 1e5 << 1.0 << 0.01 << 0.017016 << 0.0
                                             << 0.074031 << (-1e6 + std::sqrt(4.1e13)) / 2e5 << 1e-6;
    // Neither limit is reached: four pure jerk phases.
    QTest::newRow("jerk only") << 100.0 << 1000.0 << 1000.0 << 0.01 << 0.0171 << 0.0 << 0.0 << 0.0684 << 0.2924
                               << 1e-4;
    // The speed limit comes first: Tj = sqrt(V/J), Tv = L/V - 2 sqrt(V/J).
    QTest::newRow("speed first") << 1.0 << 1000.0 << 100.0 << 100.0 << 0.1 << 0.0 << 99.8 << 100.2 << 1.0 << 1e-12;
}

void TestJerkLimitedSegment::phaseTimes()
{
    QFETCH(double, V);
    QFETCH(double, A);
    QFETCH(double, J);
    QFETCH(double, L);
    QFETCH(double, Tj);
    QFETCH(double, Ta);
    QFETCH(double, Tv);
    QFETCH(double, total);
    QFETCH(double, peak);
    QFETCH(double, tolerance);

    JerkLimitedSegment segment;
    segment.plan(Point2D(0.0, 0.0), Point2D(L, 0.0), V, A, J);
    const auto near = [tolerance](double actual, double expected) { return std::abs(actual - expected) < tolerance; };
    QVERIFY2(near(segment.durations[0], Tj), qPrintable(QString::number(segment.durations[0], 'g', 12)));
    QVERIFY2(near(segment.durations[1], Ta), qPrintable(QString::number(segment.durations[1], 'g', 12)));
    QVERIFY2(near(segment.durations[3], Tv), qPrintable(QString::number(segment.durations[3], 'g', 12)));
    QVERIFY2(near(segment.totalTime, total), qPrintable(QString::number(segment.totalTime, 'g', 12)));
    QVERIFY2(near(segment.peakSpeed, peak), qPrintable(QString::number(segment.peakSpeed, 'g', 12)));
    // The profile is symmetric and its phase table follows the durations.
    QCOMPARE(segment.durations[2], segment.durations[0]);
    QCOMPARE(segment.durations[6], segment.durations[0]);
    QCOMPARE(segment.durations[5], segment.durations[1]);
    QCOMPARE(segment.phases[0].start, 0.0);
    // Each row must start exactly where the one before it ends, or a lookup by time could find a
    // gap or an overlap.
    for (int k = 1; k < 7; ++k)
        QCOMPARE(segment.phases[k].start, segment.phases[k - 1].start + segment.phases[k - 1].duration);
    QCOMPARE(segment.phases[2].jerk, -J);
    QCOMPARE(segment.phases[6].jerk, J);
}

void TestJerkLimitedSegment::limitsBelowTheFloorArePlannedAsTheFloor_data()
{
    QTest::addColumn<double>("limit");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -5.0;
    QTest::newRow("tiny") << 1e-9;
}

// With all three limits at or under 0.001 the planner has to use 0.001 instead; a zero limit used
// as a divisor would make the total time infinite or NaN. The move is only 1e-6 long, yet sampling
// its end must still return the exact target.
void TestJerkLimitedSegment::limitsBelowTheFloorArePlannedAsTheFloor()
{
    QFETCH(double, limit);
    JerkLimitedSegment segment;
    segment.plan(Point2D(0.0, 0.0), Point2D(0.0, 1e-6), limit, limit, limit);
    QCOMPARE(segment.vMax, 0.001);
    QCOMPARE(segment.aMax, 0.001);
    QCOMPARE(segment.jMax, 0.001);
    QVERIFY(std::isfinite(segment.totalTime) && segment.totalTime > 0);
    const SegmentSample last = segment.evaluate(1000 * segment.totalTime);
    QCOMPARE(last.position.y, 1e-6);
}

void TestJerkLimitedSegment::evaluationFollowsTheProfile()
{
    // A diagonal move of length 200 under the "cruise" limits.
    const double s = 200.0 / std::sqrt(2.0);
    JerkLimitedSegment segment;
    segment.plan(Point2D(1.0, 2.0), Point2D(1.0 + s, 2.0 + s), 100.0, 1000.0, 1e4);
    QVERIFY(std::abs(segment.direction.norm - 1.0) < 1e-15);

    // Half way through, cruising at the peak speed in the middle of the move.
    const SegmentSample middle = segment.evaluate(1100.0);
    // The cruise starts after two jerk phases of 0.1 s, so 1.1 s into the move is 0.9 s into phase
    // 4.
    QCOMPARE(middle.phase, 4);
    QVERIFY(std::abs(middle.velocity.norm - 100.0) < 1e-9);
    QVERIFY(std::abs(middle.acceleration.norm) < 1e-9);
    QVERIFY(std::abs(middle.position.x - (1.0 + s / 2)) < 1e-9);
    QVERIFY(std::abs(middle.time - 1.1) < 1e-12);
    QVERIFY(std::abs(middle.phaseTime - 0.9) < 1e-12);

    // In the first jerk phase: v = J t^2 / 2, a = J t along the direction.
    const SegmentSample early = segment.evaluate(50.0);
    // With J = 1e4 and t = 0.05 s the speed is 12.5 and the acceleration 500.
    QCOMPARE(early.phase, 1);
    QVERIFY(std::abs(early.velocity.norm - 1e4 * 0.05 * 0.05 / 2) < 1e-9);
    QVERIFY(std::abs(early.acceleration.norm - 1e4 * 0.05) < 1e-9);
    QVERIFY(std::abs(early.jerk.norm - 1e4) < 1e-9);
    QVERIFY(early.velocity.x > 0 && std::abs(early.velocity.x - early.velocity.y) < 1e-12);

    // Braking: the jerk points against the direction of travel.
    const SegmentSample braking = segment.evaluate(2150.0);
    // The move lasts 2.2 s, so 2150 ms is 0.05 s before the end and the speed mirrors the early
    // sample at 12.5. In this last phase the jerk is +J while the acceleration is still negative:
    // the braking fades out.
    QCOMPARE(braking.phase, 7);
    QVERIFY(std::abs(braking.velocity.norm - 1e4 * 0.05 * 0.05 / 2) < 1e-9);
    QVERIFY(braking.jerk.x > 0);
    QVERIFY(braking.acceleration.x < 0);
}

void TestJerkLimitedSegment::endsAndOutsideTimes()
{
    JerkLimitedSegment segment;
    segment.plan(Point2D(0.0, 0.0), Point2D(200.0, 0.0), 100.0, 1000.0, 1e4);

    const SegmentSample end = segment.evaluate(1000 * segment.totalTime);
    QCOMPARE(end.phase, 7);
    QCOMPARE(end.position.x, 200.0);
    // A QCOMPARE against 0.0 allows no rounding residue, so speed, acceleration, jerk and phase
    // time must be exactly zero at the end.
    QCOMPARE(end.velocity.norm, 0.0);
    QCOMPARE(end.acceleration.norm, 0.0);
    QCOMPARE(end.jerk.norm, 0.0);
    QCOMPARE(end.time, segment.totalTime);
    QCOMPARE(end.phaseTime, 0.0);

    // A time before the start is treated as time 0: the sample rests at the start point but
    // already carries the jerk of phase 1.
    const SegmentSample before = segment.evaluate(-5.0);
    QCOMPARE(before.phase, 1);
    QCOMPARE(before.position.x, 0.0);
    QCOMPARE(before.velocity.norm, 0.0);
    QCOMPARE(before.jerk.x, 1e4);
    QCOMPARE(before.time, 0.0);

    // Just before the end the move is almost at rest at the end point.
    const SegmentSample nearEnd = segment.evaluate(1000 * segment.totalTime - 1e-3);
    QCOMPARE(nearEnd.phase, 7);
    QVERIFY(std::abs(nearEnd.position.x - 200.0) < 1e-9);
}

void TestJerkLimitedSegment::phaseStartIsInclusive()
{
    JerkLimitedSegment segment;
    segment.plan(Point2D(0.0, 0.0), Point2D(200.0, 0.0), 100.0, 1000.0, 1e4);
    // Ta = 0: rows 1 and 5 are empty and contain no time.
    QCOMPARE(segment.phaseAt(0.0), 0);
    QCOMPARE(segment.phaseAt(segment.phases[2].start), 2);
    QCOMPARE(segment.phaseAt(segment.phases[3].start), 3);
    QCOMPARE(segment.phaseAt(segment.phases[4].start), 4);
    QCOMPARE(segment.phaseAt(segment.phases[6].start), 6);
    // Times that fall in no row yield the last row, for negative times too. evaluate() differs
    // there, as it reports phase 1 for a time before the start.
    QCOMPARE(segment.phaseAt(99.0), 6);
    QCOMPARE(segment.phaseAt(-1.0), 6);

    const SegmentSample atCruise = segment.evaluate(1000 * segment.phases[3].start);
    QCOMPARE(atCruise.phase, 4);
    QCOMPARE(atCruise.phaseTime, 0.0);
}

// A move of length zero has no direction of its own, so the x axis stands in for 0/0. All
// durations are zero, yet time 0 still counts as phase 1 and later times as the finished phase 7.
void TestJerkLimitedSegment::equalPointsGiveAnEmptyMove()
{
    JerkLimitedSegment segment;
    segment.plan(Point2D(3.0, 4.0), Point2D(3.0, 4.0), 100.0, 1000.0, 1e4);
    QCOMPARE(segment.length, 0.0);
    QCOMPARE(segment.direction.x, 1.0);
    QCOMPARE(segment.direction.y, 0.0);
    QCOMPARE(segment.totalTime, 0.0);
    QCOMPARE(segment.peakSpeed, 0.0);
    for (double d : segment.durations)
        QCOMPARE(d, 0.0);
    QCOMPARE(segment.evaluate(0.0).phase, 1);
    const SegmentSample later = segment.evaluate(10.0);
    QCOMPARE(later.phase, 7);
    QCOMPARE(later.position.norm, 5.0);
}

void TestJerkLimitedSegment::peakVelocitySplitsIntoAxes()
{
    JerkLimitedSegment segment;
    segment.plan(Point2D(10.0, 10.0), Point2D(-20.0, -30.0), 100.0, 1000.0, 1e4);
    const Point2D peak = segment.peakVelocity();
    // The move is (-30, -40) with length 50, so its unit vector is (-0.6, -0.8). The expected
    // components are the magnitudes 60 and 80, without the sign of the direction.
    QVERIFY(std::abs(peak.x - 60.0) < 1e-12);
    QVERIFY(std::abs(peak.y - 80.0) < 1e-12);
    QVERIFY(std::abs(peak.norm - segment.peakSpeed) < 1e-12);
}

INKVANE_TEST_MAIN(TestJerkLimitedSegment)
#include "tst_jerklimitedsegment.moc"
