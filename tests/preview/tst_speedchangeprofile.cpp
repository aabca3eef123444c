/*
 * Checks how a change from a start speed through a via speed to an end speed is planned, and how
 * it is evaluated tick by tick. A test calls planSpeedChange, compares the chosen mode and tick
 * counts, then samples evaluate, which returns speed and acceleration as a pair. Changes built
 * from two limited moves are compared with hand-derived tick counts; blends are compared with
 * their peaks, the chooser and the acceleration estimate. The tests share only constants and small
 * helpers, so they do not depend on the order they run in.
 */
#include "common/TestMain.h"

#include "preview/SpeedChangeProfile.h"

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(SpeedChangeMode)

namespace {

constexpr float kTick = 0.001f;
constexpr float kAccel = 1000.0f;
constexpr float kJerk = 10000.0f;
constexpr float kSnap = 100000.0f;

// 100 mm/s down to 90 and back: each move is bisected to two pairs of
// jerk-only phases of about 36.8 ms, 148 ticks of 1 ms.
SpeedChangeProfile dip(SpeedChangeMode mode, qint32 ticks, float tickSeconds = kTick, float via = 90.0f)
{
    // Start and end are both 100, so entry and exit moves mirror each other and need equal tick
    // counts. The speeds go in as start, end, via; swapping the last two would still compile.
    return planSpeedChange(100.0f, 100.0f, via, ticks, tickSeconds, kAccel, kJerk, kSnap, mode);
}

// The tolerance is absolute and inclusive, unlike the relative comparison QCOMPARE makes on
// floats. A NaN on either side gives false and so fails the check.
bool near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot of the same name without the suffix, so such a pair must be renamed together. A failed
// QCOMPARE or QVERIFY returns from its slot and skips the checks after it.
class TestSpeedChangeProfile : public QObject
{
    Q_OBJECT
private slots:
    void holdBetweenMoves();
    void fitMoves();
    void autoFallsBackFromAStiffBlend();
    void viaSpeedIsLowered();
    void evaluationClampsTicks();
    void blendShape();
    void blendChoice_data();
    void blendChoice();
    void blendRequestOverLimits();
    void zeroTicksOrTickLength();
    void tickLengthWithoutMoves_data();
    void tickLengthWithoutMoves();
    void tinyTickLengthHoldsCounts();
    void smallDifferencesPlanNoMove();
};

void TestSpeedChangeProfile::holdBetweenMoves()
{
    // In this mode the 200 requested ticks are the hold alone and the moves come on top: 148 + 200
    // + 148 = 496.
    const SpeedChangeProfile p = dip(SpeedChangeMode::HoldBetweenMoves, 200);
    QCOMPARE(p.mode, SpeedChangeMode::HoldBetweenMoves);
    QVERIFY(p.entryMove.planned);
    QVERIFY(p.exitMove.planned);
    // Four phases of 36.84 ms make 147.4 ms, which needs 148 whole ticks.
    QCOMPARE(p.entryTicks, 148);
    QCOMPARE(p.exitTicks, 148);
    // holdTicks stays 0 although the via speed is held for 200 ticks: here the hold length is the
    // requested count, and FitMoves is the mode that fills this field.
    QCOMPARE(p.holdTicks, 0);
    QCOMPARE(p.totalTicks, 496);
    QCOMPARE(p.speedDelta, 0.0f);

    QCOMPARE(p.evaluate(0), std::make_pair(100.0f, 0.0f));
    // Halfway through the entry move: falling fastest.
    const auto middle = p.evaluate(74);
    // Tick 74 lies about 0.3 ms past the middle of a 147.4 ms move. At the peak slope of 100000 *
    // 0.03684², about 136 mm/s², that is 0.04 mm/s, well inside the tolerance.
    QVERIFY(near(middle.first, 95.0f, 0.2f));
    QVERIFY(middle.second < -100.0f);
    QCOMPARE(p.evaluate(148), std::make_pair(90.0f, 0.0f));
    // The exit move starts at 148 + 200 = 348, so 347 is the last tick before it.
    QCOMPARE(p.evaluate(347), std::make_pair(90.0f, 0.0f));
    const auto rising = p.evaluate(348 + 74);
    QVERIFY(near(rising.first, 95.0f, 0.2f));
    QVERIFY(rising.second > 100.0f);
    QCOMPARE(p.evaluate(496), std::make_pair(100.0f, 0.0f));

    // Never faster than the move limits allow.
    for (qint32 k = 0; k <= p.totalTicks; ++k)
        QVERIFY(std::fabs(p.evaluate(k).second) <= kAccel);
}

void TestSpeedChangeProfile::fitMoves()
{
    // Here the requested ticks are the whole change: 400 - 148 - 148 leaves 104 for the hold, and
    // the exit move begins at 148 + 104 = 252.
    const SpeedChangeProfile p = dip(SpeedChangeMode::FitMoves, 400);
    QCOMPARE(p.mode, SpeedChangeMode::FitMoves);
    QCOMPARE(p.holdTicks, 104);
    QCOMPARE(p.totalTicks, 400);
    QCOMPARE(p.fittedTicks, 400);
    QCOMPARE(p.evaluate(148), std::make_pair(90.0f, 0.0f));
    QCOMPARE(p.evaluate(251), std::make_pair(90.0f, 0.0f));
    QVERIFY(p.evaluate(252 + 74).first > 90.5f);
    QCOMPARE(p.evaluate(400), std::make_pair(100.0f, 0.0f));

    // Moves longer than the ticks asked for: no hold, and the change runs
    // longer than requested.
    const SpeedChangeProfile tight = dip(SpeedChangeMode::FitMoves, 200);
    // 200 - 296 would be negative, so the hold stops at 0 and the total becomes 296. fittedTicks
    // keeps the 200 asked for, so the two fields differ when the change overruns.
    QCOMPARE(tight.holdTicks, 0);
    QCOMPARE(tight.totalTicks, 296);
    QCOMPARE(tight.fittedTicks, 200);
    QCOMPARE(tight.evaluate(148).first, 90.0f);
    QCOMPARE(tight.evaluate(296), std::make_pair(100.0f, 0.0f));
}

void TestSpeedChangeProfile::autoFallsBackFromAStiffBlend()
{
    // The snap rules this blend out, 151700 against a limit of 100000, while the acceleration is
    // well within its own limit.
    const BlendPeaks peaks = speedChangeBlendPeaks(100.0f, 100.0f, 90.0f, 200, kTick);
    QVERIFY2(near(peaks.peakSnap, 151700.0f, 1000.0f), qPrintable(QString::number(peaks.peakSnap)));
    QVERIFY(peaks.peakAcceleration < kAccel);
    QVERIFY(!chooseSpeedChangeBlend(100.0f, 100.0f, 90.0f, 200, kTick, kAccel, kJerk, kSnap));

    // Falling back turns the 200 ticks from the whole length into the hold, so the change grows to
    // 496 ticks.
    const SpeedChangeProfile p = dip(SpeedChangeMode::Auto, 200);
    QCOMPARE(p.mode, SpeedChangeMode::HoldBetweenMoves);
    QCOMPARE(p.totalTicks, 496);
}

void TestSpeedChangeProfile::viaSpeedIsLowered()
{
    // With the via speed lowered to 100 there is no speed difference left on either side, so both
    // moves are skipped and only the 200 hold ticks remain.
    const SpeedChangeProfile p = dip(SpeedChangeMode::HoldBetweenMoves, 200, kTick, 120.0f);
    QCOMPARE(p.viaSpeed, 100.0f);
    QVERIFY(!p.entryMove.planned);
    QVERIFY(!p.exitMove.planned);
    QCOMPARE(p.entryTicks, 0);
    QCOMPARE(p.exitTicks, 0);
    QCOMPARE(p.totalTicks, 200);

    // Unequal ends show which one sets the cap: 95 lies between 80 and 100 and still comes down to
    // 80.
    const SpeedChangeProfile lower
        = planSpeedChange(80.0f, 100.0f, 95.0f, 10, kTick, 0, 0, 0, SpeedChangeMode::Blend);
    QCOMPARE(lower.viaSpeed, 80.0f);

    // Nothing to change: exactly the requested ticks, and at least one.
    QCOMPARE(planSpeedChange(50.0f, 50.0f, 50.0f, 7, kTick, kAccel, kJerk, kSnap,
                             SpeedChangeMode::HoldBetweenMoves)
                 .totalTicks,
             7);
    QCOMPARE(planSpeedChange(50.0f, 50.0f, 50.0f, -7, kTick, kAccel, kJerk, kSnap,
                             SpeedChangeMode::HoldBetweenMoves)
                 .totalTicks,
             1);
}

void TestSpeedChangeProfile::evaluationClampsTicks()
{
    for (SpeedChangeMode mode :
         {SpeedChangeMode::HoldBetweenMoves, SpeedChangeMode::FitMoves, SpeedChangeMode::Blend}) {
        // The end speeds differ, 100 and 60, so a tick clamped to the wrong end would show.
        const SpeedChangeProfile p
            = planSpeedChange(100.0f, 60.0f, 40.0f, 300, kTick, kAccel, kJerk, kSnap, mode);
        QCOMPARE(p.evaluate(-20), p.evaluate(0));
        // Subtracting a move's length from the smallest qint32 would overflow, so the clamp has to
        // come before such arithmetic.
        QCOMPARE(p.evaluate(std::numeric_limits<qint32>::min()), p.evaluate(0));
        QCOMPARE(p.evaluate(p.totalTicks + 1), p.evaluate(p.totalTicks));
        QCOMPARE(p.evaluate(std::numeric_limits<qint32>::max()), p.evaluate(p.totalTicks));
    }
}

void TestSpeedChangeProfile::blendShape()
{
    const SpeedChangeProfile p
        = planSpeedChange(100.0f, 80.0f, 60.0f, 200, kTick, 0, 0, 0, SpeedChangeMode::Blend);
    QCOMPARE(p.mode, SpeedChangeMode::Blend);
    QCOMPARE(p.totalTicks, 200);
    QCOMPARE(p.evaluate(0), std::make_pair(100.0f, 0.0f));
    // The via speed falls at half the ticks even though the drop of 40 and the rise of 20 are
    // unequal.
    QCOMPARE(p.evaluate(100).first, 60.0f);
    QCOMPARE(p.evaluate(200), std::make_pair(80.0f, 0.0f));

    // The acceleration is the slope of the speed.
    for (qint32 k = 10; k < 200; k += 37) {
        // Central difference over two ticks, 2 ms. k takes 10, 47, 84, 121, 158 and 195, so both
        // halves are sampled and k + 1 stays inside the profile.
        const float slope = (p.evaluate(k + 1).first - p.evaluate(k - 1).first) / (2.0f * kTick);
        const float acceleration = p.evaluate(k).second;
        // The fixed 1 mm/s² keeps the tolerance usable where the slope is close to zero and one
        // per cent of it would be almost nothing.
        QVERIFY2(near(acceleration, slope, 0.01f * std::fabs(slope) + 1.0f),
                 qPrintable(QStringLiteral("%1: %2 / %3").arg(k).arg(acceleration).arg(slope)));
    }

    // The inner-point estimate never exceeds the sampled peak and is close to it.
    const BlendPeaks peaks = speedChangeBlendPeaks(100.0f, 80.0f, 60.0f, 200, kTick);
    const float estimate = estimateBlendPeakAcceleration(100.0f, 80.0f, 60.0f, 200, kTick);
    QVERIFY(estimate > 0.9f * peaks.peakAcceleration);
    QVERIFY(estimate <= peaks.peakAcceleration * 1.0001f);
    QCOMPARE(estimateBlendPeakAcceleration(100.0f, 80.0f, 60.0f, 0, kTick), 0.0f);
}

void TestSpeedChangeProfile::blendChoice_data()
{
    // The swing is the drop plus the rise: 100 to 90 and back is 20, 100 to 93 and back is 14.
    QTest::addColumn<float>("via");
    QTest::addColumn<qint32>("ticks");
    QTest::addColumn<float>("accelerationLimit");
    QTest::addColumn<bool>("blend");

    // Swings of 20 mm/s, limits off: short blends only.
    QTest::newRow("swing 20 over 0.2 s") << 90.0f << 200 << 0.0f << true;
    QTest::newRow("swing 20 over 0.3 s") << 90.0f << 300 << 0.0f << false;
    // Up to a swing of 15 the length does not matter.
    QTest::newRow("swing 14 over 1 s") << 93.0f << 1000 << 0.0f << true;
    // Peak 155 mm/s²: within the limit but above 0.85 of it, two moves for a
    // large swing.
    QTest::newRow("swing 20 near the acceleration limit") << 90.0f << 200 << 180.0f << false;
    // 0.85 * 1000 = 850 is far above the peak of 155, whereas 0.85 * 180 = 153 in the row before
    // is just below it.
    QTest::newRow("swing 20 well within the acceleration limit") << 90.0f << 200 << 1000.0f << true;
    // The peak of 155, scaled by 14/20 for the swing and by 200/20 for the shorter time, is about
    // 1085 and over the limit.
    QTest::newRow("acceleration limit exceeded") << 93.0f << 20 << 1000.0f << false;
}

void TestSpeedChangeProfile::blendChoice()
{
    QFETCH(float, via);
    QFETCH(qint32, ticks);
    QFETCH(float, accelerationLimit);
    QFETCH(bool, blend);

    // The chooser and the planner's Auto mode must give the same answer; a refused blend becomes
    // HoldBetweenMoves, not FitMoves.
    QCOMPARE(chooseSpeedChangeBlend(100.0f, 100.0f, via, ticks, kTick, accelerationLimit, 0, 0), blend);
    const SpeedChangeProfile p
        = planSpeedChange(100.0f, 100.0f, via, ticks, kTick, accelerationLimit, 0, 0, SpeedChangeMode::Auto);
    QCOMPARE(p.mode, blend ? SpeedChangeMode::Blend : SpeedChangeMode::HoldBetweenMoves);
}

void TestSpeedChangeProfile::blendRequestOverLimits()
{
    // The blend's snap is above 100000: a blend request falls back to moves.
    QCOMPARE(dip(SpeedChangeMode::Blend, 200).mode, SpeedChangeMode::HoldBetweenMoves);
    // The same dip with the snap limit raised above 151700: the request stands, and the 200 ticks
    // are the whole length again.
    const SpeedChangeProfile soft
        = planSpeedChange(100.0f, 100.0f, 90.0f, 200, kTick, kAccel, kJerk, 1e6f, SpeedChangeMode::Blend);
    QCOMPARE(soft.mode, SpeedChangeMode::Blend);
    QCOMPARE(soft.totalTicks, 200);
    QVERIFY(!soft.entryMove.planned);

    // A mode value of no name plans and evaluates as a blend.
    const SpeedChangeProfile odd
        = planSpeedChange(100.0f, 80.0f, 60.0f, 50, kTick, 0, 0, 0, static_cast<SpeedChangeMode>(7));
    // The mode is kept as given, not replaced by Blend, so code that switches on it must expect
    // values outside the enum.
    QCOMPARE(static_cast<int>(odd.mode), 7);
    QCOMPARE(odd.totalTicks, 50);
    QCOMPARE(odd.evaluate(25).first, 60.0f);
}

void TestSpeedChangeProfile::zeroTicksOrTickLength()
{
    const BlendPeaks none = speedChangeBlendPeaks(100.0f, 100.0f, 90.0f, 0, kTick);
    QCOMPARE(none.peakAcceleration, 0.0f);
    QCOMPARE(none.peakJerk, 0.0f);
    QCOMPARE(none.peakSnap, 0.0f);
    const BlendPeaks noLength = speedChangeBlendPeaks(100.0f, 100.0f, 90.0f, 200, 0.0f);
    QCOMPARE(noLength.peakSnap, 0.0f);

    // The swing of 10 is below 15 and zero peaks break no limit, so Auto settles on the blend.
    // ticks keeps the requested 0 while totalTicks is raised to 1, which leaves no tick showing
    // the via speed.
    const SpeedChangeProfile p
        = planSpeedChange(100.0f, 100.0f, 95.0f, 0, kTick, kAccel, kJerk, kSnap, SpeedChangeMode::Auto);
    QCOMPARE(p.mode, SpeedChangeMode::Blend);
    QCOMPARE(p.ticks, 0);
    QCOMPARE(p.totalTicks, 1);
    QCOMPARE(p.evaluate(0), std::make_pair(100.0f, 0.0f));
    QCOMPARE(p.evaluate(1), std::make_pair(100.0f, 0.0f));
}

void TestSpeedChangeProfile::tickLengthWithoutMoves_data()
{
    QTest::addColumn<float>("tickSeconds");
    QTest::newRow("0") << 0.0f;
    QTest::newRow("negative") << -0.001f;
    // NaN makes every ordered comparison false, so a guard written as tickSeconds <= 0 would let
    // it through.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
}

void TestSpeedChangeProfile::tickLengthWithoutMoves()
{
    QFETCH(float, tickSeconds);

    // No tick count can be given to a move: none is planned, the via speed
    // is held for the requested ticks.
    const SpeedChangeProfile p = dip(SpeedChangeMode::HoldBetweenMoves, 200, tickSeconds);
    QCOMPARE(p.mode, SpeedChangeMode::HoldBetweenMoves);
    QVERIFY(!p.entryMove.planned);
    QVERIFY(!p.exitMove.planned);
    QCOMPARE(p.entryTicks, 0);
    QCOMPARE(p.exitTicks, 0);
    QCOMPARE(p.totalTicks, 200);
    // Without an entry move the speed is 90 from tick 0, with no ramp from 100, and it jumps to
    // the end speed at tick 200.
    QCOMPARE(p.evaluate(0), std::make_pair(90.0f, 0.0f));
    QCOMPARE(p.evaluate(199), std::make_pair(90.0f, 0.0f));
    QCOMPARE(p.evaluate(200), std::make_pair(100.0f, 0.0f));

    const SpeedChangeProfile fit = dip(SpeedChangeMode::FitMoves, 400, tickSeconds);
    QCOMPARE(fit.holdTicks, 400);
    QCOMPARE(fit.totalTicks, 400);
}

void TestSpeedChangeProfile::tinyTickLengthHoldsCounts()
{
    // A move of 0.147 s would need about 1.5e29 ticks, so its count stops at the largest qint32.
    // The sum of the parts has to be capped as well, or it would overflow.
    const SpeedChangeProfile p = dip(SpeedChangeMode::FitMoves, 400, 1e-30f);
    QVERIFY(p.entryMove.planned);
    QCOMPARE(p.entryTicks, 2147483647);
    QCOMPARE(p.exitTicks, 2147483647);
    QCOMPARE(p.holdTicks, 0);
    QCOMPARE(p.totalTicks, 2147483647);
    QCOMPARE(p.fittedTicks, 400);
    QCOMPARE(p.evaluate(0), std::make_pair(100.0f, 0.0f));
    // The capped total equals the capped entry move, so the last tick gives the via speed and the
    // exit move is not reached.
    QCOMPARE(p.evaluate(2147483647).first, 90.0f);

    const SpeedChangeProfile hold = dip(SpeedChangeMode::HoldBetweenMoves, 400, 1e-30f);
    QCOMPARE(hold.totalTicks, 2147483647);
    // The held total ends inside the hold.
    QCOMPARE(hold.evaluate(2147483647), std::make_pair(90.0f, 0.0f));
}

void TestSpeedChangeProfile::smallDifferencesPlanNoMove()
{
    // 0.0078125 apart (exact in single precision): within 0.01, no move.
    const SpeedChangeProfile p = planSpeedChange(100.0f, 100.0078125f, 100.0f, 20, kTick, kAccel, kJerk,
                                                 kSnap, SpeedChangeMode::HoldBetweenMoves);
    QVERIFY(!p.entryMove.planned);
    QVERIFY(!p.exitMove.planned);
    QCOMPARE(p.totalTicks, 20);

    // A drop of 1 mm/s does get a move: each phase lasts the cube root of 1 / 200000, 17.1 ms, so
    // four take about 69 ticks.
    const SpeedChangeProfile one = planSpeedChange(100.0f, 100.0f, 99.0f, 20, kTick, kAccel, kJerk, kSnap,
                                                   SpeedChangeMode::HoldBetweenMoves);
    QVERIFY(one.entryMove.planned);
    QVERIFY(one.entryTicks >= 1);
    QCOMPARE(one.totalTicks, one.entryTicks + 20 + one.exitTicks);
}

INKVANE_TEST_MAIN(TestSpeedChangeProfile)
#include "tst_speedchangeprofile.moc"
