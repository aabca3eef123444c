/*
 * Checks the ramp functions of NativePlanning against hand-computed shapes and against one
 * another. A ramp raises the speed from v0 to v1 within an acceleration bound A and a jerk J, and
 * can be read by time, by distance or through its breakpoints, the distances where its phases end.
 * The answers of reachableSpeed and peakSpeed are put back into rampDistance, so those tests lean
 * on rampShapes, which pins rampDistance to known lengths. The last test samples seeded random
 * ramps and requires the time and distance forms to agree.
 */
#include "common/TestMain.h"

#include "firmware/native/NativeRamp.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace plan = FirmwareMirror::NativePlanning;

// Qt Test stores table cells by meta-type, so the breakpoints column needs this before addColumn
// and QFETCH can carry a vector.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// The tolerance is absolute and inclusive. A NaN on either side makes the comparison false, so it
// fails the test.
bool near(double actual, double expected, double tolerance)
{
    return std::fabs(actual - expected) <= tolerance;
}

} // namespace

// Qt Test calls each test slot once per row of the _data slot that shares its name. Q_OBJECT in a
// .cpp file is why the generated moc file is included at the end.
class TestNativeRamp : public QObject
{
    Q_OBJECT

private slots:
    void rampShapes_data();
    void rampShapes();
    void rampsThatDoNotRise_data();
    void rampsThatDoNotRise();
    void reachableSpeed_data();
    void reachableSpeed();
    void peakSpeed_data();
    void peakSpeed();
    void rampsHoldTheirBoundsOverASeededGrid();
};

void TestNativeRamp::rampShapes_data()
{
    // Each row gives the length tj of one jerk phase and tc of the constant phase. The rise v1 -
    // v0 equals J * tj * (tj + tc): in the second row 10000 * 0.05 * 0.2 = 100. A ramp without a
    // constant phase has two breakpoints, one with it has three.
    QTest::addColumn<double>("v0");
    QTest::addColumn<double>("v1");
    QTest::addColumn<double>("A");
    QTest::addColumn<double>("J");
    QTest::addColumn<double>("tj");
    QTest::addColumn<double>("tc");
    QTest::addColumn<double>("distance");
    QTest::addColumn<std::vector<double>>("breakpoints");

    // A symmetric ramp covers its mean speed times its duration.
    QTest::newRow("0 to 100, the acceleration bound just reached")
        << 0.0 << 100.0 << 1000.0 << 10000.0 << 0.1 << 0.0 << 10.0 << std::vector<double>{5.0 / 3.0, 10.0};
    QTest::newRow("0 to 100 with a constant phase")
        << 0.0 << 100.0 << 500.0 << 10000.0 << 0.05 << 0.15 << 12.5
        << std::vector<double>{10000 * 0.05 * 0.05 * 0.05 / 6, 10000 * 0.05 * 0.05 * 0.05 / 6 + 7.5, 12.5};
    // A rise of 10 is less than A^2 / J = 100, so the bound is not met: tj is about 0.0316 and the
    // acceleration peaks near 316, not 1000.
    const double tj = std::sqrt(10.0 / 10000.0);
    QTest::newRow("20 to 30, below the bound")
        << 20.0 << 30.0 << 1000.0 << 10000.0 << tj << 0.0 << 25.0 * 2 * tj
        << std::vector<double>{20 * tj + 10000 * tj * tj * tj / 6, 25.0 * 2 * tj};
}

void TestNativeRamp::rampShapes()
{
    QFETCH(double, v0);
    QFETCH(double, v1);
    QFETCH(double, A);
    QFETCH(double, J);
    QFETCH(double, tj);
    QFETCH(double, tc);
    QFETCH(double, distance);
    QFETCH(std::vector<double>, breakpoints);

    const double total = 2 * tj + tc;
    const plan::RampState peak = plan::rampStateAtTime(tj, v0, v1, A, J);
    QVERIFY2(near(peak.acceleration, J * tj, 1e-9), qPrintable(QString::number(peak.acceleration)));
    QVERIFY(near(plan::rampStateAtTime(tj + tc, v0, v1, A, J).acceleration, J * tj, 1e-9));
    // After the peak phase the acceleration falls at once.
    QVERIFY(plan::rampStateAtTime(tj + tc + 1e-3, v0, v1, A, J).acceleration < J * tj - 1.0);

    // Times outside the ramp are clamped: past the end the final state holds, distance included,
    // and a negative time gives the starting state.
    for (const double t : {total, total + 1.0}) {
        const plan::RampState end = plan::rampStateAtTime(t, v0, v1, A, J);
        QVERIFY(near(end.distance, distance, 1e-9));
        QVERIFY(near(end.speed, v1, 1e-9));
        QVERIFY(near(end.acceleration, 0.0, 1e-9));
    }
    const plan::RampState start = plan::rampStateAtTime(-1.0, v0, v1, A, J);
    QCOMPARE(start.distance, 0.0);
    QCOMPARE(start.speed, v0);
    QCOMPARE(start.acceleration, 0.0);

    QVERIFY(near(plan::rampDistance(v0, v1, A, J), distance, 1e-9));
    QCOMPARE(plan::rampDistanceOrZero(v0, v1, A, J), plan::rampDistance(v0, v1, A, J));
    const std::vector<double> actual = plan::rampBreakpoints(v0, v1, A, J);
    QCOMPARE(actual.size(), breakpoints.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        QVERIFY2(near(actual[i], breakpoints[i], 1e-9), qPrintable(QString::number(actual[i], 'g', 17)));

    // Asked by distance, a state past the end keeps the requested distance and goes on at v1,
    // whereas the time form stops at the ramp's length.
    const plan::RampState beyond = plan::rampStateAtDistance(distance + 3.0, v0, v1, A, J);
    QCOMPARE(beyond.distance, distance + 3.0);
    QCOMPARE(beyond.speed, v1);
    QCOMPARE(beyond.acceleration, 0.0);
}

void TestNativeRamp::rampsThatDoNotRise_data()
{
    QTest::addColumn<double>("v0");
    QTest::addColumn<double>("v1");
    // The 1e-13 row is a distinct double from 50, yet must count as no rise at all.
    QTest::newRow("equal") << 50.0 << 50.0;
    QTest::newRow("rising by 1e-13") << 50.0 << 50.0 + 1e-13;
    QTest::newRow("falling") << 60.0 << 40.0;
}

void TestNativeRamp::rampsThatDoNotRise()
{
    QFETCH(double, v0);
    QFETCH(double, v1);
    QCOMPARE(plan::rampDistance(v0, v1, 1000, 10000), 0.0);
    QCOMPARE(plan::rampDistanceOrZero(v0, v1, 1000, 10000), 0.0);
    QVERIFY(plan::rampBreakpoints(v0, v1, 1000, 10000).empty());
    // With nothing to ramp through, v1 applies from the first position: the falling row reports 40
    // at d = 0, not 60.
    for (const double d : {0.0, 0.5, 3.0}) {
        const plan::RampState state = plan::rampStateAtDistance(d, v0, v1, 1000, 10000);
        QCOMPARE(state.distance, d);
        QCOMPARE(state.speed, v1);
        QCOMPARE(state.acceleration, 0.0);
    }
    const plan::RampState timed = plan::rampStateAtTime(0.3, v0, v1, 1000, 10000);
    QCOMPARE(timed.distance, 0.0);
    QCOMPARE(timed.speed, v1);
}

void TestNativeRamp::reachableSpeed_data()
{
    QTest::addColumn<double>("vFrom");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("vTarget");
    QTest::addColumn<double>("expected"); // NaN: bracketed by bisection

    const double bisected = std::nan("");
    // From 0 to 100 the ramp takes exactly 10, so "room enough" sits right on the limit. From rest
    // over a distance of 1 the answer solves v^1.5 / 100 = 1, about 21.5.
    QTest::newRow("lower target") << 80.0 << 5.0 << 30.0 << 30.0;
    QTest::newRow("zero distance") << 20.0 << 0.0 << 90.0 << 20.0;
    QTest::newRow("room enough") << 0.0 << 10.0 << 100.0 << 100.0;
    QTest::newRow("short of the target") << 0.0 << 1.0 << 100.0 << bisected;
    QTest::newRow("short, from a speed") << 30.0 << 0.4 << 100.0 << bisected;
}

void TestNativeRamp::reachableSpeed()
{
    QFETCH(double, vFrom);
    QFETCH(double, d);
    QFETCH(double, vTarget);
    QFETCH(double, expected);
    const double A = 1000;
    const double J = 10000;
    const double v = plan::reachableSpeed(vFrom, d, vTarget, A, J);
    if (!std::isnan(expected)) {
        QCOMPARE(v, expected);
        return;
    }
    // The answer must be the fastest speed that still fits: its own ramp stays within d, and one
    // only 1e-9 faster overruns. An answer slightly too high fails as well.
    QVERIFY(v > vFrom && v < vTarget);
    QVERIFY(plan::rampDistance(vFrom, v, A, J) <= d);
    QVERIFY(plan::rampDistance(vFrom, v + 1e-9, A, J) > d);
}

void TestNativeRamp::peakSpeed_data()
{
    QTest::addColumn<double>("v0");
    QTest::addColumn<double>("v1");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("feed");
    QTest::addColumn<double>("expected"); // NaN: bracketed by bisection

    const double bisected = std::nan("");
    // Two ramps between 0 and 100 need 10 + 10, so 20 is the shortest distance that still reaches
    // the feed. With 4 between rest knots each ramp gets 2, which gives 200^(2/3), about 34.2. A
    // knot faster than the feed is not lowered to it.
    QTest::newRow("rest knots far apart") << 0.0 << 0.0 << 100.0 << 100.0 << 100.0;
    QTest::newRow("exactly two ramps apart") << 0.0 << 0.0 << 20.0 << 100.0 << 100.0;
    QTest::newRow("rest knots close") << 0.0 << 0.0 << 4.0 << 100.0 << bisected;
    QTest::newRow("moving knots close") << 30.0 << 10.0 << 2.0 << 100.0 << bisected;
    QTest::newRow("a knot above the feed") << 120.0 << 0.0 << 50.0 << 100.0 << 120.0;
}

void TestNativeRamp::peakSpeed()
{
    QFETCH(double, v0);
    QFETCH(double, v1);
    QFETCH(double, d);
    QFETCH(double, feed);
    QFETCH(double, expected);
    const double A = 1000;
    const double J = 10000;
    const double v = plan::peakSpeed(v0, v1, d, feed, A, J);
    if (!std::isnan(expected)) {
        QCOMPARE(v, expected);
        return;
    }
    // Slowing from top to v1 covers the same distance as rising from v1 to top, so both sides are
    // measured as rises.
    const auto both = [&](double top) { return plan::rampDistance(v0, top, A, J) + plan::rampDistance(v1, top, A, J); };
    QVERIFY(v >= std::max(v0, v1) && v < feed);
    QVERIFY(both(v) <= d);
    QVERIFY(both(v + 1e-9) > d);
}

void TestNativeRamp::rampsHoldTheirBoundsOverASeededGrid()
{
    // The standard fixes this engine's sequence but not that of std::uniform_real_distribution,
    // hence the scaling by hand: the top 53 bits times 2^-53 give a fraction in [0, 1).
    std::mt19937_64 generator(20240617);
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(generator() >> 11) * 0x1p-53; };
    for (int ramp = 0; ramp < 200; ++ramp) {
        // Every fourth ramp starts from rest. The rise is at least 0.01, which keeps the
        // breakpoints from being empty.
        const double v0 = ramp % 4 == 0 ? 0.0 : uniform(0.0, 150.0);
        const double v1 = v0 + uniform(0.01, 300.0);
        const double A = uniform(100.0, 5000.0);
        const double J = uniform(1000.0, 100000.0);
        const std::vector<double> breaks = plan::rampBreakpoints(v0, v1, A, J);
        QVERIFY(!breaks.empty());
        const double length = breaks.back();
        // The ramp's duration, found from its end: past it the state holds.
        double duration = 1.0;
        // For a ramp that ends within a second, halving stops at a value between its duration and
        // twice that: a ramp of 0.2 s goes 1, 0.5, 0.25 and stops, because 0.125 falls short of
        // the end.
        while (plan::rampStateAtTime(duration / 2, v0, v1, A, J).distance >= length)
            duration /= 2;
        double previous = -1.0;
        for (int i = 0; i <= 400; ++i) {
            const double t = -0.05 * duration + 1.1 * duration * i / 400;
            const plan::RampState state = plan::rampStateAtTime(t, v0, v1, A, J);
            QVERIFY2(state.distance >= previous, qPrintable(QStringLiteral("ramp %1 step %2").arg(ramp).arg(i)));
            previous = state.distance;
            // The margin scales with v1 because v0 may be zero, where a margin relative to v0
            // would vanish.
            QVERIFY(state.speed >= v0 - 1e-12 * v1 && state.speed <= v1 + 1e-12 * v1);
            QVERIFY(std::fabs(state.acceleration) <= A * (1 + 1e-12));
            // Going from time to distance and back to speed must give the same speed, which ties
            // the two forms together along the ramp.
            const plan::RampState back = plan::rampStateAtDistance(state.distance, v0, v1, A, J);
            QVERIFY2(near(back.speed, state.speed, 1e-9),
                     qPrintable(QStringLiteral("ramp %1 t %2: %3 vs %4").arg(ramp).arg(t).arg(back.speed, 0, 'g', 17)
                                    .arg(state.speed, 0, 'g', 17)));
        }
    }
}

INKVANE_TEST_MAIN(TestNativeRamp)
#include "tst_nativeramp.moc"
