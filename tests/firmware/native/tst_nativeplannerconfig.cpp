/*
 * Checks how planner settings turn into the configurations used further on, and the small rules
 * that work on those values. Settings with a different number in each numeric field go through the
 * conversion to the planner, where a swapped or forgotten field shows up as a wrong number. The
 * stream configuration contains the run fields and the planner settings, and the materializer
 * settings are copied from both. The last tests pin down which acceleration and jerk limit wins,
 * and how far a value may exceed its limit.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativeStreamConfig.h"

#include <cmath>
#include <limits>
#include <memory>

namespace plan = FirmwareMirror::NativePlanning;
using InkvaneNativePath::NativePlannerSettings;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Every field set to a value of its own, so that a swapped copy shows.
NativePlannerSettings distinctSettings()
{
    NativePlannerSettings s;
    s.feed = 11;
    // Differs from the default of 0.001, so a period that was not copied would be noticed.
    s.samplingPeriod = 0.002;
    s.maxVelocityX = 13;
    s.maxAccelerationX = 14;
    s.maxJerkX = 15;
    s.maxVelocityY = 16;
    s.maxAccelerationY = 17;
    s.maxJerkY = 18;
    s.pathAccelerationLimit = 19;
    s.pathJerkLimit = 20;
    s.maxGridPoints = 21;
    s.maxOutputSamples = 22;
    s.maxGridSpacing = 23;
    s.minGridSpacing = 24;
    s.gridTolerance = 25;
    s.contourTolerance = 26;
    s.contactLimit = 27;
    s.maxProfileIterations = 28;
    s.refinementPasses = 29;
    s.cornerTolerance = 30;
    // The opposite of what defaultPlannerSettings gives. With true, a flag that was never copied
    // could go unnoticed.
    s.limitCornersBySegmentLength = false;
    s.maxCornerVelocityJump = 31;
    s.smoothingTimeSquares = 32;
    s.smoothingErrorBound = 33;
    return s;
}

} // namespace

class TestNativePlannerConfig : public QObject
{
    Q_OBJECT

private slots:
    void defaultPlannerSettingsFillsTheTable();
    void plannerConfigIsAlwaysRestToRest_data();
    void plannerConfigIsAlwaysRestToRest();
    void plannerConfigMapsEveryField();
    void cancelCallbackSurvivesTheConversion();
    void runAndStreamDefaults();
    void materializerSettingsCopyTheRunFields();
    void scalarLimits_data();
    void scalarLimits();
    void toleranceTest_data();
    void toleranceTest();
};

void TestNativePlannerConfig::defaultPlannerSettingsFillsTheTable()
{
    const NativePlannerSettings s = InkvaneNativePath::defaultPlannerSettings(100, 0.005, 100, 3000, 30000);
    QCOMPARE(s.feed, 100.0);
    QCOMPARE(s.samplingPeriod, 0.005);
    QCOMPARE(s.maxVelocityX, 100.0);
    QCOMPARE(s.maxAccelerationX, 3000.0);
    QCOMPARE(s.maxJerkX, 30000.0);
    QCOMPARE(s.maxVelocityY, 100.0);
    QCOMPARE(s.maxAccelerationY, 3000.0);
    QCOMPARE(s.maxJerkY, 30000.0);
    // The last two arguments serve three fields each: 3000 is the acceleration limit of X, of Y
    // and of the path, and 30000 is the same for jerk.
    QCOMPARE(s.pathAccelerationLimit, 3000.0);
    QCOMPARE(s.pathJerkLimit, 30000.0);
    QCOMPARE(s.maxGridPoints, std::uint64_t(6000));
    QCOMPARE(s.maxOutputSamples, std::uint64_t(6000));
    QCOMPARE(s.maxGridSpacing, 1.0);
    QCOMPARE(s.minGridSpacing, 1e-4);
    QCOMPARE(s.gridTolerance, 1e-4);
    QCOMPARE(s.contourTolerance, 0.04);
    QCOMPARE(s.contactLimit, 0u);
    QCOMPARE(s.maxProfileIterations, 10u);
    QCOMPARE(s.refinementPasses, 4u);
    QCOMPARE(s.cornerTolerance, 0.0);
    QCOMPARE(s.limitCornersBySegmentLength, true);
    QCOMPARE(s.maxCornerVelocityJump, 0.0);
    QCOMPARE(s.smoothingTimeSquares, 0.0);
    QCOMPARE(s.smoothingErrorBound, 0.0);
    // No callback is set by default, so a run can only be cancelled if the caller adds one.
    QVERIFY(!s.cancelRequested);

    const NativePlannerSettings fresh;
    // Without the helper the feed and the limits start at 0, and only some fields, such as the
    // sampling period, have a usable value.
    QCOMPARE(fresh.feed, 0.0);
    QCOMPARE(fresh.samplingPeriod, 0.001);
    QCOMPARE(fresh.maxVelocityX, 0.0);
    QCOMPARE(fresh.pathJerkLimit, 0.0);
}

void TestNativePlannerConfig::plannerConfigIsAlwaysRestToRest_data()
{
    QTest::addColumn<int>("variant");
    QTest::newRow("defaults") << 0;
    QTest::newRow("every field set") << 1;
    QTest::newRow("feed 0") << 2;
}

void TestNativePlannerConfig::plannerConfigIsAlwaysRestToRest()
{
    QFETCH(int, variant);
    // Variants 1 and 2 both start from the distinct settings; variant 2 then sets the feed to 0.
    NativePlannerSettings settings = variant == 0 ? InkvaneNativePath::defaultPlannerSettings(100, 0.005, 100, 3000, 30000)
                                                  : distinctSettings();
    if (variant == 2)
        settings.feed = 0.0;
    const plan::NativePathPlannerConfig c = InkvaneNativePath::toPlannerConfig(settings);
    // Start and end are at rest whatever the settings say. A moving end has to be set on the
    // planner configuration after the conversion.
    QCOMPARE(c.startSpeed, 0.0);
    QCOMPARE(c.startAcceleration, 0.0);
    QCOMPARE(c.endSpeed, 0.0);
    QCOMPARE(c.endAcceleration, 0.0);
    QCOMPARE(c.boundaryMode, 0u);
    // These values are the same in all rows, although the settings differ, so they come from the
    // conversion itself.
    QCOMPARE(c.maxSubdivisionDepth, 24u);
    QCOMPARE(c.zoneSpeedFactor, 0.82);
    QCOMPARE(c.zoneSpacingFactor, 0.5);
    QCOMPARE(c.relativeTolerance, 2e-8);
    QCOMPARE(c.absoluteTolerance, 1e-7);
    QVERIFY(!c.sampleConsumer);
    // A feed of 0 is passed on as it is and not replaced by a default.
    QCOMPARE(c.feed, settings.feed);
}

void TestNativePlannerConfig::plannerConfigMapsEveryField()
{
    const plan::NativePathPlannerConfig c = InkvaneNativePath::toPlannerConfig(distinctSettings());
    QCOMPARE(c.feed, 11.0);
    QCOMPARE(c.samplingPeriod, 0.002);
    QCOMPARE(c.maxVelocityX, 13.0);
    QCOMPARE(c.maxAccelerationX, 14.0);
    QCOMPARE(c.maxJerkX, 15.0);
    QCOMPARE(c.maxVelocityY, 16.0);
    QCOMPARE(c.maxAccelerationY, 17.0);
    QCOMPARE(c.maxJerkY, 18.0);
    // From here on several names differ between the two sides, and the numbers tell which belong
    // together. 19 was set as pathAccelerationLimit and arrives as scalarAccelerationLimit.
    QCOMPARE(c.scalarAccelerationLimit, 19.0);
    QCOMPARE(c.scalarJerkLimit, 20.0);
    QCOMPARE(c.maxGridPoints, std::uint64_t(21));
    QCOMPARE(c.maxOutputSamples, std::uint64_t(22));
    QCOMPARE(c.maxGridSpacing, 23.0);
    QCOMPARE(c.minGridSpacing, 24.0);
    QCOMPARE(c.chordTolerance, 25.0);
    // Similar names do not mean the same field: contourTolerance (26) arrives here, while
    // contourErrorTolerance below takes smoothingErrorBound (33).
    QCOMPARE(c.angleTolerance, 26.0);
    QCOMPARE(c.maxPieceEvaluations, 27u);
    QCOMPARE(c.maxCorrectionPasses, 28u);
    QCOMPARE(c.verificationChecksPerPeriod, 29u);
    QCOMPARE(c.cornerDeviation, 30.0);
    QCOMPARE(c.limitCornerByLength, false);
    QCOMPARE(c.cornerVelocityJump, 31.0);
    QCOMPARE(c.filterTimeSquared, 32.0);
    QCOMPARE(c.contourErrorTolerance, 33.0);
}

void TestNativePlannerConfig::cancelCallbackSurvivesTheConversion()
{
    // The counter is shared, so it counts calls through the original callback and through a copy
    // alike.
    auto calls = std::make_shared<int>(0);
    NativePlannerSettings settings = distinctSettings();
    // Returns false on the first call and true on the second.
    settings.cancelRequested = [calls] { return ++*calls == 2; };
    const plan::NativePathPlannerConfig c = InkvaneNativePath::toPlannerConfig(settings);
    QVERIFY(c.cancelled);
    // The order of these two checks matters. They also show that the conversion did not call the
    // callback, since the first answer would then already be true.
    QVERIFY(!plan::cancellationRequested(c));
    QVERIFY(plan::cancellationRequested(c));
    // Each question calls the callback exactly once.
    QCOMPARE(*calls, 2);
    QVERIFY(!c.sampleConsumer);

    // A configuration without a callback counts as not cancelled, and the empty callback must not
    // be called.
    QVERIFY(!plan::cancellationRequested(plan::NativePathPlannerConfig{}));
}

void TestNativePlannerConfig::runAndStreamDefaults()
{
    const InkvaneNativePath::NativeStreamConfig stream;
    // The run fields are read through the base, which is also how code that knows nothing of
    // streaming sees them.
    const InkvaneNativePath::NativePathRunConfig &run = stream;
    QCOMPARE(run.planner.samplingPeriod, 0.001);
    QCOMPARE(run.planner.maxGridPoints, std::uint64_t(6000));
    QCOMPARE(run.stepsPerMmX, 0.0);
    QCOMPARE(run.stepsPerMmY, 0.0);
    QCOMPARE(run.startStepX, 0);
    QCOMPARE(run.startStepY, 0);
    QCOMPARE(run.coalesceCommands, true);
    QCOMPARE(run.minStepsPerCommand, 1u);
    QCOMPARE(run.maxCommandDuration, 0.0);
    QCOMPARE(run.mergeCorridor, 0.0);
    QCOMPARE(run.maxPointsPerCommand, std::uint64_t(64));
    QCOMPARE(run.smoothingWindow1, 0.0);
    QCOMPARE(run.smoothingWindow2, 0.0);
    QCOMPARE(run.resamplePeriod, 0.001);
    QCOMPARE(run.closed, false);
    QCOMPARE(run.duplicateTolerance, 1e-7);
    QCOMPARE(run.simplifyTolerance, 0.0);
    QCOMPARE(run.simplifyDuplicateTolerance, 0.0);
    QCOMPARE(run.simplifyMaxRun, std::uint64_t(64));
    QCOMPARE(run.segmentCap, std::uint64_t(0));
    QCOMPARE(run.gridBudget, std::uint64_t(0));
    QCOMPARE(run.maxSplits, std::uint64_t(0));
    QCOMPARE(run.bytesPerSegment, std::uint64_t(480));
    QCOMPARE(run.bytesPerGridPoint, std::uint64_t(420));
    QCOMPARE(run.fixedBytes, std::uint64_t(12288));
    // Callbacks start out empty, so code that uses them has to test them before calling.
    QVERIFY(!run.memoryBudget);
    QVERIFY(!run.retryAfterRejection);
    QCOMPARE(run.maxRetries, std::uint64_t(64));
    QVERIFY(!run.chunkStarted);

    QVERIFY(!stream.queueRoom);
    QVERIFY(!stream.queuedTime);
    QVERIFY(!stream.cancelled);
    QVERIFY(!stream.stopDecision);
    QVERIFY(!stream.retainFrom);
    QCOMPARE(stream.maxQueuedTime, 1.0);
    QCOMPARE(stream.refillBelow, 0.1);
    QCOMPARE(stream.firstChunkByLength, false);
    QCOMPARE(stream.firstChunkMinPoints, std::uint64_t(2));
    QCOMPARE(stream.firstChunkMinLength, 0.0);
    QCOMPARE(stream.lookaheadPoints, std::uint64_t(96));
    QCOMPARE(stream.maxPendingPoints, std::uint64_t(1536));
    QCOMPARE(stream.maxChunkPoints, std::uint64_t(2048));

    const InkvaneNativePath::NativeStopDecision decision;
    QCOMPARE(decision.kind, 0);
    // The index is signed, so -1 can be told from the valid index 0.
    QCOMPARE(decision.index, std::int64_t(-1));
}

void TestNativePlannerConfig::materializerSettingsCopyTheRunFields()
{
    InkvaneNativePath::NativeStreamConfig config;
    // The feed sits in the nested planner settings, not among the run fields, and arrives below as
    // nominalFeed.
    config.planner.feed = 42.5;
    config.stepsPerMmX = 69.5;
    config.stepsPerMmY = 70.5;
    // A negative start position has to keep its sign.
    config.startStepX = -3;
    config.startStepY = 7;
    config.coalesceCommands = false;
    config.minStepsPerCommand = 5;
    config.maxCommandDuration = 0.25;
    config.mergeCorridor = 0.03;
    config.maxPointsPerCommand = 9;
    config.smoothingWindow1 = 0.02;
    config.smoothingWindow2 = 0.03;
    config.resamplePeriod = 0.004;
    const InkvaneNativePath::NativeMaterializerSettings m = InkvaneNativePath::toMaterializerSettings(config);
    QCOMPARE(m.stepsPerMmX, 69.5);
    QCOMPARE(m.stepsPerMmY, 70.5);
    QCOMPARE(m.startStepX, -3);
    QCOMPARE(m.startStepY, 7);
    QCOMPARE(m.nominalFeed, 42.5);
    QCOMPARE(m.coalesceCommands, false);
    QCOMPARE(m.minStepsPerCommand, 5u);
    QCOMPARE(m.maxCommandDuration, 0.25);
    QCOMPARE(m.mergeCorridor, 0.03);
    QCOMPARE(m.maxPointsPerCommand, std::uint64_t(9));
    QCOMPARE(m.smoothingWindow1, 0.02);
    QCOMPARE(m.smoothingWindow2, 0.03);
    QCOMPARE(m.resamplePeriod, 0.004);

    // A default stream configuration has no step resolution yet.
    const InkvaneNativePath::NativeMaterializerSettings unset =
        InkvaneNativePath::toMaterializerSettings(InkvaneNativePath::NativeStreamConfig{});
    // The zeros pass through the conversion without an error or a substitute, so the resolution
    // has to be set before it is used.
    QCOMPARE(unset.stepsPerMmX, 0.0);
    QCOMPARE(unset.stepsPerMmY, 0.0);
    QCOMPARE(unset.coalesceCommands, true);
    QCOMPARE(unset.maxPointsPerCommand, std::uint64_t(64));
    QCOMPARE(unset.resamplePeriod, 0.001);
}

void TestNativePlannerConfig::scalarLimits_data()
{
    QTest::addColumn<double>("accelerationX");
    QTest::addColumn<double>("accelerationY");
    QTest::addColumn<double>("accelerationLimit");
    QTest::addColumn<double>("jerkX");
    QTest::addColumn<double>("jerkY");
    QTest::addColumn<double>("jerkLimit");
    QTest::addColumn<double>("A");
    QTest::addColumn<double>("J");

    // Acceleration is the smaller axis value, min(1000, 800) = 800. Jerk without a limit of its
    // own is half the smaller axis value, min(10000, 12000) / 2 = 5000.
    QTest::newRow("no scalar limits") << 1000.0 << 800.0 << 0.0 << 10000.0 << 12000.0 << 0.0 << 800.0 << 5000.0;
    // A positive limit below the axes wins and is not halved, so the jerk is 4000.
    QTest::newRow("limits below the axes") << 1000.0 << 800.0 << 500.0 << 10000.0 << 12000.0 << 4000.0 << 500.0 << 4000.0;
    // A limit above the axes does not raise them, but it does switch off the halving: the jerk is
    // 10000, not 5000.
    QTest::newRow("limits above the axes") << 1000.0 << 800.0 << 900.0 << 10000.0 << 12000.0 << 20000.0 << 800.0 << 10000.0;
    QTest::newRow("limits equal to the axes") << 1000.0 << 800.0 << 800.0 << 10000.0 << 12000.0 << 10000.0 << 800.0 << 10000.0;
    // A negative limit counts as none, the same as 0, so the halving is back.
    QTest::newRow("negative limits") << 1000.0 << 800.0 << -1.0 << 10000.0 << 12000.0 << -1.0 << 800.0 << 5000.0;
    // Infinity is a positive limit, so it lifts the halving and leaves the axes to decide.
    QTest::newRow("infinite limits") << 1000.0 << 800.0 << kInf << 10000.0 << 12000.0 << kInf << 800.0 << 10000.0;
}

void TestNativePlannerConfig::scalarLimits()
{
    QFETCH(double, accelerationX);
    QFETCH(double, accelerationY);
    QFETCH(double, accelerationLimit);
    QFETCH(double, jerkX);
    QFETCH(double, jerkY);
    QFETCH(double, jerkLimit);
    QFETCH(double, A);
    QFETCH(double, J);
    plan::NativePathPlannerConfig c;
    c.maxAccelerationX = accelerationX;
    c.maxAccelerationY = accelerationY;
    c.scalarAccelerationLimit = accelerationLimit;
    c.maxJerkX = jerkX;
    c.maxJerkY = jerkY;
    c.scalarJerkLimit = jerkLimit;
    QCOMPARE(plan::scalarAcceleration(c), A);
    QCOMPARE(plan::scalarJerk(c), J);
    // The working copy at half the jerk has exactly half of it.
    QCOMPARE(plan::scalarJerk(plan::withScalarJerkLimit(c, J / 2)), J / 2);
}

void TestNativePlannerConfig::toleranceTest_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("limit");
    QTest::addColumn<bool>("within");

    const double limit = 250.0;
    // This is 5e-6 + 1e-7 + 250 = 250.0000051. The order of the additions matters because the next
    // row lies just one representable double higher, and another order may round differently.
    const double edge = limit * 2e-8 + 1e-7 + limit; // |L| rel + abs + L, in that order
    QTest::newRow("at the limit") << limit << limit << true;
    QTest::newRow("at the widened limit") << edge << limit << true;
    QTest::newRow("just above it") << std::nextafter(edge, kInf) << limit << false;
    // The magnitude is compared, so a negative value has the same room as a positive one.
    QTest::newRow("negative at it") << -edge << limit << true;
    QTest::newRow("negative beyond it") << -std::nextafter(edge, kInf) << limit << false;
    // With a limit of 0 the relative part vanishes and only the absolute 1e-7 is left.
    QTest::newRow("zero limit, absolute slack") << 1e-7 << 0.0 << true;
    QTest::newRow("zero limit, beyond") << 1.1e-7 << 0.0 << false;
    // Comparisons with NaN are false, so the test has to ask whether the value is within the
    // limit. Asking whether it is beyond and negating the answer would let NaN pass.
    QTest::newRow("NaN value") << std::nan("") << limit << false;
}

void TestNativePlannerConfig::toleranceTest()
{
    QFETCH(double, value);
    QFETCH(double, limit);
    QFETCH(bool, within);
    // The rows count on this configuration having a relative tolerance of 2e-8 and an absolute one
    // of 1e-7. If either changes, edge and the rows for limit 0 have to follow.
    const plan::NativePathPlannerConfig c = NativePlannerTest::plannerConfig(100, 100, 1000, 10000);
    QCOMPARE(plan::withinTolerance(value, limit, c), within);
}

INKVANE_TEST_MAIN(TestNativePlannerConfig)
#include "tst_nativeplannerconfig.moc"
