/*
 * Checks how a planned motion is laid onto a grid of evenly spaced output samples, and what can be
 * read back from the finished plan. The first tests feed one hand-made motion piece straight into
 * the choice of the time map, so that grid size, stretch and errors follow from simple arithmetic.
 * The later ones plan polylines and read samples or restart states, or take the samples through a
 * callback. Output time runs from 0 to N periods, and the map turns it into planned time.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativeOutlinePlanner.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace NativePlannerTest;

namespace {

constexpr double kH = 1.0 / 128; // binary, so multiples of it are exact

std::vector<plan::TimePiece> piecesLasting(double T)
{
    // One piece covers the whole time from 0 to T. Its arc length runs from 1 to 9 instead of from
    // 0, which lets the segment and position quoted in an error be told from plain zeros.
    return {plan::makeTimePiece(0, T, 1.0, 9.0, 0, 0, 0, 0)};
}

plan::NativePathPlannerConfig gridConfig(double endSpeed, std::uint64_t maxOutputSamples, bool consumer)
{
    plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000, kH);
    // The end speed is given here and not in the piece. It decides whether the rest of the last
    // period can be spent standing still or has to be stretched away.
    config.endSpeed = endSpeed;
    config.maxOutputSamples = maxOutputSamples;
    if (consumer)
        config.sampleConsumer = [](const plan::NativePlannerSample &) { return true; };
    return config;
}

bool sameSample(const plan::NativePlannerSample &a, const plan::NativePlannerSample &b)
{
    // Plain == on the doubles, not the fuzzy QCOMPARE, so a difference in the last digit already
    // counts. A NaN in either sample also makes them unequal.
    return a.time == b.time && a.arcLength == b.arcLength && a.speed == b.speed && a.acceleration == b.acceleration
        && a.jerk == b.jerk && a.x == b.x && a.y == b.y && a.velocityX == b.velocityX && a.velocityY == b.velocityY
        && a.accelerationX == b.accelerationX && a.accelerationY == b.accelerationY && a.jerkX == b.jerkX
        && a.jerkY == b.jerkY && a.primitiveIndex == b.primitiveIndex;
}

std::unique_ptr<plan::NativePlan> planOf(const geo::NativePath &path, const plan::NativePathPlannerConfig &config)
{
    std::unique_ptr<plan::NativePlan> plan;
    const plan::NativePlanStatus status = plan::makePlan(path, config, plan);
    // A failure is only logged. The caller gets whatever the pointer holds then, and has to check
    // it before using it.
    if (status.category != 0)
        qWarning("planning failed: %s", status.message.c_str());
    return plan;
}

} // namespace

class TestNativePlan : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots in the order of their declaration. A slot ending in _data is not
    // a test itself but supplies the rows for the slot it is named after.
    void outputGrid_data();
    void outputGrid();
    void stretchMeetsTheEndsSmoothly();
    void inverseMapsBack();
    void nullPlanGivesEmptyAnswers();
    void readsInAnyOrder();
    void identityTailRepeatsTheEndState();
    void stretchedPlanEndsOnItsEndState();
    void restartStates();
    void consumerRefusingTheFirstSample();
    void consumerReceivesEverySampleInOrder();
};

void TestNativePlan::outputGrid_data()
{
    QTest::addColumn<double>("periods"); // T / h
    QTest::addColumn<double>("endSpeed");
    QTest::addColumn<int>("maxOutputSamples");
    QTest::addColumn<bool>("consumer");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("N");
    QTest::addColumn<bool>("identity");
    QTest::addColumn<double>("slope");

    // N is the number of whole periods that covers T, so 2.5 gives 3. With the end at rest, the
    // remaining half period needs no stretch and the map stays the identity.
    QTest::newRow("2.5 h rest to rest") << 2.5 << 0.0 << 6000 << false << 0 << 3 << true << 1.0;
    // A moving end cannot wait, so 2.5 h is stretched by 0.5 h to 3 h. The lowest slope is 1 -
    // 2.1875 * stretch / output duration, here 1 - 2.1875 * 0.5 / 3, about 0.635.
    QTest::newRow("2.5 h to a moving end") << 2.5 << 10.0 << 6000 << false << 0 << 3 << false << 1 - 2.1875 / 6;
    // The tolerance applies to time, not to periods: 1e-12 h is 7.8e-15, below 2^-45 = 2.8e-14, so
    // N stays 3. In the next row 1e-9 h is 7.8e-12, which is above it and costs a fourth period.
    QTest::newRow("within 2^-45 of 3 h") << 3.0 + 1e-12 << 10.0 << 6000 << false << 0 << 3 << true << 1.0;
    QTest::newRow("beyond 2^-45 of 3 h") << 3.0 + 1e-9 << 10.0 << 6000 << false << 0 << 4 << false
                                         << 1 - 2.1875 * (1 - 1e-9) / 4;
    // The limit counts samples, and there are N + 1 of them with the one at time 0. So N = 99
    // needs 100 and just fits, while N = 100 needs 101 and fails unless a consumer takes the
    // samples.
    QTest::newRow("limit minus one interval") << 99.0 << 0.0 << 100 << false << 0 << 99 << true << 1.0;
    QTest::newRow("one interval over the limit") << 100.0 << 0.0 << 100 << false << 8 << 100 << true << 1.0;
    QTest::newRow("over the limit with a consumer") << 100.0 << 0.0 << 100 << true << 0 << 100 << true << 1.0;
    QTest::newRow("shorter than a period, at rest") << 0.1 << 0.0 << 6000 << false << 0 << 1 << true << 1.0;
    // The slope would be 1 - 2.1875 * 0.9 = -0.96875. Below zero, planned time would run
    // backwards, so this has to be an error and not a map.
    QTest::newRow("shorter than a period, moving") << 0.1 << 10.0 << 6000 << false << 5 << 1 << false
                                                   << 1 - 2.1875 * 0.9;
}

void TestNativePlan::outputGrid()
{
    QFETCH(double, periods);
    QFETCH(double, endSpeed);
    QFETCH(int, maxOutputSamples);
    QFETCH(bool, consumer);
    QFETCH(int, category);
    QFETCH(int, N);
    QFETCH(bool, identity);
    QFETCH(double, slope);
    // kH is a power of two, so the product only changes the exponent and adds no rounding. The
    // rows that differ from 3 h by 1e-12 and 1e-9 depend on this.
    const double T = periods * kH;
    const std::vector<plan::TimePiece> pieces = piecesLasting(T);
    plan::TimeReparameterization map;
    const std::optional<plan::PlanningError> error =
        plan::chooseTimeReparameterization(pieces, gridConfig(endSpeed, std::uint64_t(maxOutputSamples), consumer), map);
    if (category == 8) {
        QVERIFY(error);
        QCOMPARE(error->category, 8u);
        QCOMPARE(error->code, 29u);
        QCOMPARE(QString::fromStdString(error->message),
                 QStringLiteral("Trajectory exceeds the configured fixed-cadence output sample limit"));
        QCOMPARE(error->value, double(N + 1));
        QCOMPARE(error->limit, double(maxOutputSamples));
        return;
    }
    if (category == 5) {
        QVERIFY(error);
        QCOMPARE(error->category, 5u);
        QCOMPARE(error->code, 19u);
        QCOMPARE(QString::fromStdString(error->message),
                 QStringLiteral("Fixed-cadence C3 time reparameterization is not monotone"));
        // The error points to the middle of the output, where the slope is lowest. That is h / 2
        // for N = 1, and the arc length 5 is halfway between 1 and 9.
        QCOMPARE(error->time, N * kH / 2);
        QCOMPARE(error->arcLength, 5.0);
        QCOMPARE(error->segmentStart, 1.0);
        QCOMPARE(error->segmentEnd, 9.0);
        QVERIFY(std::fabs(error->value - slope) < 1e-12);
        QCOMPARE(error->limit, 0.0);
        return;
    }
    // The message is looked up only if there is an error, because an empty optional must not be
    // dereferenced.
    QVERIFY2(!error, error ? error->message.c_str() : "");
    QCOMPARE(map.lastSampleIndex, std::uint64_t(N));
    QCOMPARE(map.plannedDuration, T);
    QCOMPARE(map.outputDuration, N * kH);
    QCOMPARE(map.identity, identity);
    // The stretch is the time added to the plan. For an identity map it is 0 even where the grid
    // outlasts the motion, as with 2.5 h at rest.
    QCOMPARE(map.stretch, identity ? 0.0 : N * kH - T);
    QVERIFY(std::fabs(plan::stretchSlopeBound(map) - slope) < 1e-12);
    if (!identity)
        QVERIFY(std::fabs(map.evaluate(map.outputDuration / 2).rate - slope) < 1e-12);
}

void TestNativePlan::stretchMeetsTheEndsSmoothly()
{
    plan::TimeReparameterization map;
    QVERIFY(!plan::chooseTimeReparameterization(piecesLasting(2.5 * kH), gridConfig(10, 6000, false), map));
    QVERIFY(!map.identity);
    QCOMPARE(map.stretch, 0.5 * kH);
    const double H = map.outputDuration;
    // At the ends and outside them the map holds the end values at rate 1 and does not
    // extrapolate. QCOMPARE leaves no slack against 0.0, so both derivatives have to be exactly
    // zero.
    for (const double x : {0.0, -1.0, H, 2 * H}) {
        const plan::TimeMapState m = map.evaluate(x);
        QCOMPARE(m.u, x <= 0 ? 0.0 : map.plannedDuration);
        QCOMPARE(m.rate, 1.0);
        QCOMPARE(m.curvature, 0.0);
        QCOMPARE(m.curvatureRate, 0.0);
    }
    // Just inside the ends the values must still be close to those at the ends, or the motion
    // would jump there. The bounds are divided by H and H * H because the derivatives are taken
    // per unit of time.
    for (const double x : {1e-7 * H, (1 - 1e-7) * H}) {
        const plan::TimeMapState m = map.evaluate(x);
        QVERIFY(std::fabs(m.rate - 1) < 1e-12);
        QVERIFY(std::fabs(m.curvature) < 1e-9 / H);
        QVERIFY(std::fabs(m.curvatureRate) < 1e-4 / (H * H));
    }
    // The derivatives against central differences of u and of each other.
    const double d = 1e-6 * H;
    double previous = -1.0;
    for (int i = 1; i < 20; ++i) {
        const double x = H * i / 20;
        const plan::TimeMapState m = map.evaluate(x);
        QVERIFY(m.u > previous);
        previous = m.u;
        const plan::TimeMapState before = map.evaluate(x - d);
        const plan::TimeMapState after = map.evaluate(x + d);
        QVERIFY(std::fabs((after.u - before.u) / (2 * d) - m.rate) < 1e-6);
        QVERIFY(std::fabs((after.rate - before.rate) / (2 * d) - m.curvature) < 1e-6 / H);
        QVERIFY(std::fabs((after.curvature - before.curvature) / (2 * d) - m.curvatureRate) < 1e-6 / (H * H));
        // At i = 10, x is the midpoint, where the rate equals the bound. The 1e-15 leaves room for
        // rounding there.
        QVERIFY(m.rate >= plan::stretchSlopeBound(map) - 1e-15);
    }
}

void TestNativePlan::inverseMapsBack()
{
    plan::TimeReparameterization map;
    // 700.3 h is stretched by 0.7 h to 701 h, which makes the output duration about 5.48.
    QVERIFY(!plan::chooseTimeReparameterization(piecesLasting(700.3 * kH), gridConfig(10, 6000, false), map));
    QVERIFY(!map.identity);
    QCOMPARE(map.inverse(map.plannedDuration), map.outputDuration);
    QCOMPARE(map.inverse(0.0), 0.0);
    QCOMPARE(map.inverse(-1.0), 0.0);
    // With that duration the tolerance is 5.48 * 2^-46, about 7.8e-14.
    const double tolerance = std::max(map.outputDuration, 1.0) * 0x1p-46;
    for (int i = 1; i < 200; ++i) {
        const double u = map.plannedDuration * i / 200;
        const double x = map.inverse(u);
        // The output takes longer than the plan, so planned time u is reached no earlier than u,
        // and later by at most the whole stretch.
        QVERIFY(x >= u && x <= std::min(u + map.stretch, map.outputDuration));
        QVERIFY2(std::fabs(map.evaluate(x).u - u) <= tolerance, qPrintable(QString::number(i)));
    }
}

void TestNativePlan::nullPlanGivesEmptyAnswers()
{
    const std::unique_ptr<plan::NativePlan> none;
    plan::NativePlannerSample sample;
    plan::RestartState restart;
    QVERIFY(!plan::NativePlan::sampleAt(none, 0, sample));
    // These limits are wide enough to admit a piece, so the refusal comes from the absent plan and
    // not from them.
    QVERIFY(!plan::NativePlan::latestRestartState(none, 1e9, 1e9, -1, restart));
    QCOMPARE(plan::NativePlan::lastSampleIndex(none), std::uint64_t(0));
    QCOMPARE(plan::NativePlan::samplingPeriod(none), 0.0);
    QVERIFY(!plan::NativePlan::plannedPath(none));
    QVERIFY(!plan::NativePlan::hasMotion(none));

    // A fresh plan object holds nothing either.
    const std::unique_ptr<plan::NativePlan> fresh = std::make_unique<plan::NativePlan>();
    QVERIFY(!plan::NativePlan::sampleAt(fresh, 0, sample));
    QVERIFY(!plan::NativePlan::hasMotion(fresh));
    QVERIFY(!plan::NativePlan::plannedPath(fresh));
    QCOMPARE(plan::NativePlan::lastSampleIndex(fresh), std::uint64_t(0));
    QVERIFY(fresh->timeMap().identity);
}

void TestNativePlan::readsInAnyOrder()
{
    const geo::NativePath path = polylinePath({{0, 0}, {10, 0}, {10, 10}});
    std::unique_ptr<plan::NativePlan> plan = planOf(path, plannerConfig(50, 200, 1000, 10000));
    QVERIFY(plan::NativePlan::hasMotion(plan));
    std::unique_ptr<plan::NativePlan> other = planOf(path, plannerConfig(50, 200, 1000, 10000));
    const std::uint64_t N = plan::NativePlan::lastSampleIndex(plan);
    // Keeps N - 10 far from index 3, and the unsigned subtraction from wrapping.
    QVERIFY(N > 500);
    plan::NativePlannerSample late;
    plan::NativePlannerSample early;
    plan::NativePlannerSample fresh;
    QVERIFY(plan::NativePlan::sampleAt(plan, N - 10, late));
    // Going back after a late read must give the same sample as an equal plan that is asked for
    // index 3 first.
    QVERIFY(plan::NativePlan::sampleAt(plan, 3, early));
    QVERIFY(plan::NativePlan::sampleAt(other, 3, fresh));
    QVERIFY(sameSample(early, fresh));
    QCOMPARE(early.time, 3 * 0.001);
    QVERIFY(!plan::NativePlan::sampleAt(plan, N + 1, fresh));
    QCOMPARE(plan::NativePlan::samplingPeriod(plan), 0.001);
    QCOMPARE(plan::NativePlan::plannedPath(plan)->startLengths, path.startLengths);
}

void TestNativePlan::identityTailRepeatsTheEndState()
{
    const geo::NativePath path = polylinePath({{0, 0}, {7, 3}});
    std::unique_ptr<plan::NativePlan> plan = planOf(path, plannerConfig(50, 200, 1000, 10000, 0.004));
    QVERIFY(plan);
    const plan::TimeReparameterization &map = plan->timeMap();
    QVERIFY(map.identity);
    // The last sample lies after the end of the motion, so it has to repeat the end state and not
    // continue the final piece.
    QVERIFY(map.outputDuration > map.plannedDuration);
    const std::uint64_t N = map.lastSampleIndex;
    plan::NativePlannerSample last;
    QVERIFY(plan::NativePlan::sampleAt(plan, N, last));
    QCOMPARE(last.arcLength, path.totalLength);
    QCOMPARE(last.speed, 0.0);
    QCOMPARE(last.acceleration, 0.0);
    QCOMPARE(last.x, 7.0);
    QCOMPARE(last.y, 3.0);
    QCOMPARE(last.time, N * 0.004);
}

void TestNativePlan::stretchedPlanEndsOnItsEndState()
{
    const geo::NativePath path = polylinePath({{0, 0}, {30, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000);
    config.endSpeed = 20;
    std::unique_ptr<plan::NativePlan> plan = planOf(path, config);
    QVERIFY(plan);
    const plan::TimeReparameterization &map = plan->timeMap();
    QVERIFY(!map.identity);
    // Stretching only fills up the last period, so it stays below one period of 0.001.
    QVERIFY(map.stretch > 0 && map.stretch < 0.001);
    plan::NativePlannerSample last;
    QVERIFY(plan::NativePlan::sampleAt(plan, map.lastSampleIndex, last));
    QCOMPARE(last.arcLength, 30.0);
    // The full end speed arrives unscaled because the rate of the map is 1 again at the end.
    QCOMPARE(last.speed, 20.0);
    QCOMPARE(last.acceleration, 0.0);
    QCOMPARE(last.time, map.outputDuration);
}

void TestNativePlan::restartStates()
{
    const geo::NativePath path = polylinePath({{0, 0}, {10, 0}, {10, 10}, {20, 10}});
    const plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000);
    std::unique_ptr<plan::NativePlan> plan = planOf(path, config);
    QVERIFY(plan);
    const std::vector<plan::TimePiece> &pieces = plan->timePieces();
    // The segments start at 0, 10 and 20, so the bound is 20, the corner at (10, 10).
    const double bound = path.startLengths[2];
    plan::RestartState restart;
    QVERIFY(plan::NativePlan::latestRestartState(plan, bound, 1000 * 1e-6, 0.0, restart));
    // The latest piece after the first that starts in bounds, at rest in
    // acceleration; here the stop at the second corner.
    const plan::TimePiece *expected = nullptr;
    // Searches from the back and leaves out piece 0. Ending at 1 also keeps the unsigned index
    // from going below zero.
    for (std::size_t i = pieces.size() - 1; i >= 1 && !expected; --i) {
        if (pieces[i].startArcLength <= bound && std::fabs(pieces[i].startAcceleration) <= 1e-3)
            expected = &pieces[i];
    }
    QVERIFY(expected);
    QCOMPARE(restart.time, expected->startTime);
    QCOMPARE(restart.arcLength, expected->startArcLength);
    QCOMPARE(restart.arcLength, bound);
    QCOMPARE(restart.sample.arcLength, restart.arcLength);
    QCOMPARE(restart.sample.speed, 0.0);
    QCOMPARE(restart.sample.x, 10.0);
    QCOMPARE(restart.sample.y, 10.0);
    // A restart has to lie later than the given time. The latest one was just found, so asking for
    // something after it fails.
    QVERIFY(!plan::NativePlan::latestRestartState(plan, bound, 1e-3, restart.time, restart));
    QVERIFY(!plan::NativePlan::latestRestartState(plan, 0.0, 1e9, 0.0, restart));

    // A plan of one piece has nowhere to restart.
    std::unique_ptr<plan::NativePlan> single = std::make_unique<plan::NativePlan>();
    plan::TimeReparameterization map;
    map.plannedDuration = map.outputDuration = 0.5;
    // Has to agree with the duration and the period below: 0.5 / 0.001 = 500.
    map.lastSampleIndex = 500;
    single->setMotion({plan::makeTimePiece(0, 0.5, 0, 10, 0, 0, 0, 0)}, map, 0.001);
    single->setPath(polylinePath({{0, 0}, {10, 0}}));
    QVERIFY(plan::NativePlan::hasMotion(single));
    // The plan does have motion and the limits are wide, so the only reason left to refuse is that
    // its single piece is the first.
    QVERIFY(!plan::NativePlan::latestRestartState(single, 1e9, 1e9, -1.0, restart));
}

void TestNativePlan::consumerRefusingTheFirstSample()
{
    plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000);
    int calls = 0;
    config.sampleConsumer = [&calls](const plan::NativePlannerSample &) {
        ++calls;
        return false;
    };
    const plan::NativePlanStatus status = plan::planNativePath(polylinePath({{0, 0}, {30, 0}}), config);
    QCOMPARE(status.category, 10u);
    QCOMPARE(status.code, 32u);
    QCOMPARE(QString::fromStdString(status.message), QStringLiteral("Native sample consumer rejected a sample"));
    QCOMPARE(status.time, 0.0);
    QCOMPARE(status.arcLength, 0.0);
    // One refusal ends the delivery, so the callback is not asked again.
    QCOMPARE(calls, 1);
}

void TestNativePlan::consumerReceivesEverySampleInOrder()
{
    plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000);
    std::vector<plan::NativePlannerSample> received;
    config.sampleConsumer = [&received](const plan::NativePlannerSample &s) {
        received.push_back(s);
        return true;
    };
    const geo::NativePath path = polylinePath({{0, 0}, {10, 0}, {10, 10}});
    const plan::NativePlanStatus status = plan::planNativePath(path, config);
    QCOMPARE(status.category, 0u);
    // Samples handed to a consumer are not stored as well; only their count is reported.
    QVERIFY(status.samples.empty());
    QCOMPARE(std::uint64_t(received.size()), status.sampleCount);
    // Without the callback the same plan keeps its samples, which gives the list to compare with.
    // Left in place, it would go on adding to received.
    config.sampleConsumer = nullptr;
    const plan::NativePlanStatus stored = plan::planNativePath(path, config);
    QCOMPARE(stored.samples.size(), received.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
        QVERIFY(sameSample(received[i], stored.samples[i]));
        QCOMPARE(received[i].time, double(i) * 0.001);
    }
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it.
INKVANE_TEST_MAIN(TestNativePlan)
#include "tst_nativeplan.moc"
