/*
 * Tests the planning of a closed laser contour as a process of up to three phases: an approach
 * along the end of the contour, the lap with the laser on, and a run-out over its beginning. The
 * planner walks down a ladder of seam speeds, plans the phases for a rung, joins them into one
 * sample stream and may offer the result to an acceptance callback; if no moving seam works, it
 * can fall back to a lap that stops at the seam. Most tests go through the whole planner, while
 * composition and seam windows are also fed edited data to reach single error cases. Two circles
 * steer the outcome: the one with a diagonal seam can be crossed at speed, the one with an
 * axis-parallel seam cannot.
 */
#include "common/TestMain.h"

#include "PlannerConfigSupport.h"
#include "PlannerGeometrySupport.h"

#include "planning/native/NativeProcessComposition.h"
#include "planning/native/NativeProcessPlanner.h"
#include "planning/native/NativeSeamWindows.h"
#include "planning/native/QPainterPathNativeAdapter.h"
#include "planning/native/geometry/NativeSpan.h"

#include <QPainterPath>

#include <cmath>
#include <functional>

using namespace PlannerGeometryTest;
using namespace PlannerConfigTest;

namespace {

using ProcessEdit = std::function<void(plan::NativeProcessConfig &)>;
using PathMaker = std::function<geo::NativePath()>;

plan::NativeProcessConfig processDefaults(double feed = 100.0)
{
    plan::NativeProcessConfig c;
    c.base = defaultConfig(feed);
    // The limit for the joined phases starts out equal to the limit for a single plan, so the
    // tests stay consistent if the default changes.
    c.combinedSampleLimit = c.base.maxOutputSamples;
    return c;
}

// A circle whose seam lies where the tangent is diagonal, so that the seam
// can be crossed at speed.
geo::NativePath diagonalCircle(double radius = 10.0)
{
    // The start angle kPi / 4 places the seam and the sweep of 2 * kPi closes the circle. The seam
    // tangent then splits the speed evenly between X and Y.
    return openPath({geo::NativeCircleArc({0, 0}, radius, kPi / 4, 2 * kPi)}, {}, geo::NativeClosure::Closed);
}

// Its seam tangent is parallel to Y: the default jerk limits leave no axis
// jerk for curvature there, so no nonzero seam speed passes.
geo::NativePath axisCircle()
{
    return openPath({geo::NativeCircleArc({0, 0}, 10, 0, 2 * kPi)}, {}, geo::NativeClosure::Closed);
}

} // namespace

Q_DECLARE_METATYPE(ProcessEdit)
Q_DECLARE_METATYPE(PathMaker)

class TestNativeProcessPlanner : public QObject
{
    Q_OBJECT
private slots:
    void entryChecks_data();
    void entryChecks();
    void cornerSeamThroughAdapter();
    void ladders();
    void threePhaseProcess();
    void fallbackOffReportsNotAttempted();
    void fallbackPlansStoppedSeam();
    void vetoMovesToLowerSpeeds();
    void feasibleSeamSpeedCapsTheLadder();
    void composition();
    void seamWindows();
};

void TestNativeProcessPlanner::entryChecks_data()
{
    QTest::addColumn<PathMaker>("path");
    QTest::addColumn<ProcessEdit>("edit");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("code");
    const PathMaker circle = [] { return diagonalCircle(); };
    const PathMaker open = [] { return openPath({geo::NativeCircleArc({0, 0}, 10, 0, 3)}); };
    // Both the path and the feed are unusable. Expecting code 2 shows that the path is judged
    // before the configuration.
    QTest::newRow("open, bad config") << open << ProcessEdit([](auto &c) { c.base.feed = -1; }) << 2 << 2;
    QTest::newRow("empty") << PathMaker([] { return geo::NativePath(); }) << ProcessEdit([](auto &) {}) << 2 << 1;
    // The base config must not choose the periodic mode itself, even though the path is closed and
    // would allow it.
    QTest::newRow("periodic base")
        << circle << ProcessEdit([](auto &c) { c.base.boundaryMode = plan::NativeBoundaryMode::Periodic; }) << 1 << 5;
    // The start speed has to be exactly zero. Even 1e-300 is refused, so the comparison uses no
    // tolerance.
    QTest::newRow("start speed 1e-300") << circle << ProcessEdit([](auto &c) { c.base.startVelocity = 1e-300; }) << 1
                                        << 6;
    QTest::newRow("bad base") << circle << ProcessEdit([](auto &c) { c.base.maxGridPoints = 2; }) << 1 << 8;
    // The default feed is 100, so a minimum of 100.5 would leave no seam speed to try.
    QTest::newRow("min seam above feed") << circle << ProcessEdit([](auto &c) { c.minSeamSpeed = 100.5; }) << 1 << 7;
    // These numbers belong to the process result. The single-path planner reports a cancellation
    // with its own category and code.
    QTest::newRow("cancelled") << circle << ProcessEdit([](auto &c) { c.base.cancelRequested = [] { return true; }; })
                               << 7 << 18;
}

void TestNativeProcessPlanner::entryChecks()
{
    QFETCH(PathMaker, path);
    QFETCH(ProcessEdit, edit);
    QFETCH(int, category);
    QFETCH(int, code);
    plan::NativeProcessConfig config = processDefaults();
    edit(config);
    const plan::NativeProcessResult result = plan::planNativeProcess(path(), config);
    QCOMPARE(result.category, category);
    QCOMPARE(result.code, code);
    // An empty attempt list shows that the request was refused before any phase was planned.
    QVERIFY(result.attempts.empty());
    QVERIFY(result.samples.empty());
}

void TestNativeProcessPlanner::cornerSeamThroughAdapter()
{
    QPainterPath rect;
    // A rectangle starts and closes at a corner, so its seam is a sharp turn.
    rect.addRect(0, 0, 20, 10);
    const auto converted = plan::QPainterPathNativeAdapter::convert(rect, {1e-7, 0.01, 0.1});
    QCOMPARE(converted.paths.size(), std::size_t(1));
    // The path must arrive closed. Otherwise the planner would refuse it as open, and the seam
    // check would not be reached.
    QVERIFY(converted.paths.front().isClosed());
    const plan::NativeProcessResult result = plan::planNativeProcess(converted.paths.front(), processDefaults());
    QCOMPARE(result.category, 2);
    QCOMPARE(result.code, 3);
    QCOMPARE(result.message, std::string("Native process closing seam must support nonzero G2/G3 passage"));
}

void TestNativeProcessPlanner::ladders()
{
    const plan::NativeProcessConfig config = processDefaults();
    // Each rung is 0.9 times the one before it, starting at the feed. After 31 steps this gives
    // 100 * 0.9^31, about 3.8152, and the count stops at 32.
    const std::vector<double> seam = plan::buildSeamSpeedLadder(config);
    QCOMPARE(seam.size(), std::size_t(32));
    QCOMPARE(seam[0], 100.0);
    QVERIFY(std::abs(seam[1] - 90) < 1e-12);
    QVERIFY(std::abs(seam[2] - 81) < 1e-12);
    QVERIFY(std::abs(seam[3] - 72.9) < 1e-12);
    QVERIFY(std::abs(seam[4] - 65.61) < 1e-12);
    QVERIFY(std::abs(seam[31] - 3.8152) < 1e-4);

    const std::vector<double> rolls = plan::buildRollLengthLadder(100, 300, config);
    // Roll lengths grow by a factor of 1.6. The step after 192.0768 would be about 307, so the
    // last rung is cut to the path length of 300.
    const std::vector<double> expected{4.4721, 7.1554, 11.4487, 18.3179, 29.3086,
                                       46.8937, 75.03, 120.048, 192.0768, 300};
    QCOMPARE(rolls.size(), expected.size());
    for (std::size_t i = 0; i < rolls.size(); ++i)
        QVERIFY2(std::abs(rolls[i] - expected[i]) < 1e-3, qPrintable(QString::number(rolls[i])));
    // A path shorter than the first rung still gets one candidate, its own full length.
    QCOMPARE(plan::buildRollLengthLadder(100, 2, config), std::vector<double>{2.0});
}

void TestNativeProcessPlanner::threePhaseProcess()
{
    const geo::NativePath circle = diagonalCircle();
    const plan::NativeProcessResult result = plan::planNativeProcess(circle, processDefaults());
    QVERIFY2(result.category == 0, result.message.c_str());
    QCOMPARE(result.message, std::string(plan::NativeProcessMessages::kThreePhase));
    QVERIFY(!result.stoppedSeam);
    QVERIFY(result.processSeamSpeed > 0);
    const double length = circle.totalLength;
    const double roll = result.processRollLength;
    const auto &phases = result.phases;
    QCOMPARE(phases[0].firstSample, quint64(0));
    // The phases lie back to back in one sample array, so each of the later ones starts where the
    // one before it ends.
    QCOMPARE(phases[1].firstSample, phases[0].sampleCount);
    QCOMPARE(phases[2].firstSample + phases[2].sampleCount, quint64(result.samples.size()));
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        const plan::NativeProcessSample &s = result.samples[i];
        // Time runs on one grid across all phases. It is computed from the index and does not
        // restart or pick up summed rounding at a joint.
        QCOMPARE(s.time, static_cast<double>(i) * 0.001);
        const int phase = i < phases[1].firstSample ? 0 : i < phases[2].firstSample ? 1 : 2;
        QCOMPARE(s.phase, phase);
        // The laser is on during the lap only, never in the approach or the run-out.
        QCOMPARE(s.laserOwned, phase == 1 ? 1 : 0);
        // The approach covers the last stretch of the contour before the seam, and the run-out
        // below covers the first stretch after it. Both use the same roll length, so the machine
        // crosses both seams already moving.
        if (phase == 0)
            QVERIFY(s.sourceArcLength >= length - roll - 1e-9 && s.sourceArcLength <= length);
        if (phase == 2)
            QVERIFY(s.sourceArcLength >= 0 && s.sourceArcLength <= roll + 1e-9);
        // Looks up the recorded arc length on the source circle. The stored position must agree
        // with it, which ties the phase spans back to the original contour.
        const geo::NativePathSample on = *circle.sampleAt(s.sourceArcLength);
        QVERIFY(distance(on.position, {s.x, s.y}) <= 1e-7);
    }
    QCOMPARE(result.duration, result.samples.back().time);
    QCOMPARE(result.samples.back().speed, 0.0);
    // The seam sample belongs to the lap and has arc length 0, not the full length at which the
    // approach arrives.
    QCOMPARE(result.samples[phases[1].firstSample].sourceArcLength, 0.0);
}

void TestNativeProcessPlanner::fallbackOffReportsNotAttempted()
{
    plan::NativeProcessConfig config = processDefaults();
    // With the fallback off, the failure of the whole ladder becomes visible in the result.
    config.allowStoppedSeamFallback = false;
    const plan::NativeProcessResult result = plan::planNativeProcess(axisCircle(), config);
    QCOMPARE(result.category, 3);
    QCOMPARE(result.code, 13);
    const std::string tail = "stopped-seam fallback not attempted";
    QVERIFY2(result.message.size() > tail.size()
                 && result.message.compare(result.message.size() - tail.size(), tail.size(), tail) == 0,
             result.message.c_str());
    // On this circle the lap fails at each rung, so there is exactly one attempt for each of the
    // 32 seam speeds.
    QCOMPARE(result.seamCandidatesTried, 32);
    QCOMPARE(result.attempts.size(), std::size_t(32));
    QVERIFY(result.samples.empty());
}

void TestNativeProcessPlanner::fallbackPlansStoppedSeam()
{
    const plan::NativeProcessResult result = plan::planNativeProcess(axisCircle(), processDefaults());
    QCOMPARE(result.category, 0);
    QCOMPARE(result.code, 0);
    QCOMPARE(result.message, std::string(plan::NativeProcessMessages::kStoppedSeam));
    // A stopped seam is still a success. The flag and the seam speed of 0 tell it apart from a
    // three-phase result.
    QVERIFY(result.stoppedSeam);
    QCOMPARE(result.processSeamSpeed, 0.0);
    // There is no approach, so the lap holds the whole stream and the laser is on from the first
    // sample to the last.
    QCOMPARE(result.phases[0].sampleCount, quint64(0));
    QCOMPARE(result.phases[1].sampleCount, quint64(result.samples.size()));
    for (const plan::NativeProcessSample &s : result.samples)
        QCOMPARE(s.laserOwned, 1);
}

void TestNativeProcessPlanner::vetoMovesToLowerSpeeds()
{
    plan::NativeProcessConfig config = processDefaults();
    // Keeps the test short: a veto makes the planner go on to lower seam speeds, and four rungs
    // are enough to see that.
    config.maxSeamSpeedCandidates = 4;
    std::vector<double> offered;
    // Records the speed of the candidate and then refuses it. The vector is captured by reference,
    // so it has to outlive the planning call below.
    config.commandStageAcceptance = [&offered](const plan::NativeProcessResult &candidate) {
        offered.push_back(candidate.processSeamSpeed);
        return false;
    };
    const plan::NativeProcessResult result = plan::planNativeProcess(diagonalCircle(), config);
    QCOMPARE(result.category, 3);
    QCOMPARE(result.code, 14);
    QCOMPARE(result.message, std::string("No strictly lower periodic seam speed passed command-stage acceptance"));
    QVERIFY(offered.size() >= 2);
    // After a veto the next offer must be strictly slower. Offering the same speed again would
    // only repeat the refusal.
    for (std::size_t i = 1; i < offered.size(); ++i)
        QVERIFY(offered[i] < offered[i - 1]);
    // No fallback plan after a veto: every attempt belongs to a seam rung.
    for (const plan::NativeProcessAttempt &a : result.attempts)
        QVERIFY(a.seamRung >= 1);
}

void TestNativeProcessPlanner::feasibleSeamSpeedCapsTheLadder()
{
    // Axis velocity limits that leave 37 mm/s at the diagonal seam, and a
    // ladder that may not go below 60 mm/s: 100, 90, 81, 72.9, 65.61, 60.
    plan::NativeProcessConfig config = processDefaults();
    // On a diagonal each axis carries cos(kPi / 4) of the path speed. An axis limit of 37 *
    // cos(kPi / 4), about 26.16, therefore allows exactly 37 along the path.
    const double axis = 37 * std::cos(kPi / 4);
    config.base.xLimits.velocity = config.base.yLimits.velocity = axis;
    config.minSeamSpeed = 60;
    // The sixth rung would be 59.049 and is raised to the minimum of 60, which ends the ladder.
    QCOMPARE(plan::buildSeamSpeedLadder(config).size(), std::size_t(6));
    const plan::NativeProcessResult result = plan::planNativeProcess(diagonalCircle(), config);

    // The first lap reports 37 as feasible: every later rung is capped at
    // 37 but held at the minimum of 60, so only rung 2 is planned and the
    // repeats of rungs 3 to 6 are skipped.
    QCOMPARE(result.attempts.size(), std::size_t(2));
    const plan::NativeProcessAttempt &first = result.attempts[0];
    const plan::NativeProcessAttempt &second = result.attempts[1];
    QCOMPARE(first.seamRung, 1);
    QCOMPARE(first.seamSpeed, 100.0);
    QCOMPARE(first.category, 3);
    // An attempt carries the code of the single-path planner, where 14 means that a boundary speed
    // lies above its ceiling. The same number in the process result stands for a refusal by the
    // acceptance callback.
    QCOMPARE(first.code, 14);
    QCOMPARE(second.phase, 1);
    QCOMPARE(second.seamRung, 2);
    QCOMPARE(second.seamSpeed, 60.0);
    // Skipped repeats do not count as tried, and the fallback that succeeds afterwards adds no
    // entry to the attempts.
    QCOMPARE(result.seamCandidatesTried, 2);
    // No nonzero seam speed worked: the rest-to-rest fallback.
    QVERIFY2(result.category == 0 && result.stoppedSeam, result.message.c_str());
}

namespace {

// Speeds and accelerations keep their defaults, so two such samples at the same place meet without
// a gap.
plan::NativePlannerSample plannedAt(double time, double arcLength, double x, double y, std::uint64_t segment = 0)
{
    plan::NativePlannerSample s;
    s.time = time;
    s.arcLength = arcLength;
    s.x = x;
    s.y = y;
    s.segmentIndex = segment;
    return s;
}

} // namespace

void TestNativeProcessPlanner::composition()
{
    // A 10 mm square, rolls of 2 mm: every phase of two samples.
    const geo::NativePath source = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, geo::NativeClosure::Closed);
    // The approach covers arc lengths 38 to 40, which run down the last side from (0, 2) to the
    // seam at (0, 0). The run-out covers the first 2 mm along x.
    const geo::NativePath preSpan = *geo::extractSpan(source, 38, 40).path;
    const geo::NativePath postSpan = *geo::extractSpan(source, 0, 2).path;
    plan::NativePlanStatus pre;
    pre.samples = {plannedAt(0, 0, 0, 2), plannedAt(0.001, 2, 0, 0)};
    plan::NativePlanStatus lap;
    // The lap ends where it began, but on segment 3, the last of the four sides, and at arc length
    // 40.
    lap.samples = {plannedAt(0, 0, 0, 0), plannedAt(0.001, 40, 0, 0, 3)};
    plan::NativePlanStatus post;
    post.samples = {plannedAt(0, 0, 0, 0), plannedAt(0.001, 2, 2, 0)};
    plan::NativeProcessConfig config = processDefaults();
    config.positionContinuityTolerance = 0;
    plan::NativeProcessResult running;
    running.feed = 100;
    // The struct holds pointers, so later edits to the three plans are seen by the next call
    // without rebuilding it. The plans and the spans must stay alive as long as it is used.
    plan::NativeProcessPhasePlans plans{&preSpan, &pre, &lap, &postSpan, &post};

    const plan::NativeProcessResult ok = plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, config);
    QVERIFY2(ok.category == 0, ok.message.c_str());
    QCOMPARE(ok.samples.size(), std::size_t(4));
    // Six planned samples become four because a joint keeps one sample, the first of the following
    // phase. The lap's first sample replaces the end of the approach and switches the laser on;
    // the run-out's first replaces the end of the lap, so it has laser 0 and arc length 0 instead
    // of 40.
    const int laser[4] = {0, 1, 0, 0};
    const double along[4] = {38, 0, 0, 2};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(ok.samples[i].time, i * 0.001);
        QCOMPARE(ok.samples[i].laserOwned, laser[i]);
        QCOMPARE(ok.samples[i].sourceArcLength, along[i]);
    }
    QCOMPARE(ok.duration, 0.003);

    // Tolerance 0 still maps within 1e-9, not beyond.
    post.samples[1].x = 2 + 5e-10;
    QCOMPARE(plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, config).category, 0);
    post.samples[1].x = 2 + 5e-9;
    const plan::NativeProcessResult unmapped = plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, config);
    QCOMPARE(unmapped.category, 4);
    QCOMPARE(unmapped.code, 17);
    QVERIFY(unmapped.samples.empty());
    // Put back so that the cases below do not fail on the mapping again.
    post.samples[1].x = 2;

    // The combined limit: exactly the count passes, one fewer fails.
    plan::NativeProcessConfig limited = config;
    // The limit counts samples after the joints are merged: 4 is enough although the phases hold 6
    // in total.
    limited.combinedSampleLimit = 4;
    QCOMPARE(plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, limited).category, 0);
    limited.combinedSampleLimit = 3;
    const plan::NativeProcessResult over = plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, limited);
    QCOMPARE(over.category, 6);
    QCOMPARE(over.code, 16);

    // J2 worse than J1 in position and velocity only: reported as phase 1.
    post.samples[0].x = 1e-10;
    post.samples[0].speed = 1;
    // This sample meets the start of the lap, so the first joint gets an acceleration gap of 5.
    // That joint is the one reported, ahead of the second with its gaps in position and speed.
    pre.samples[1].acceleration = 5;
    const plan::NativeProcessResult jump = plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, config);
    QCOMPARE(jump.category, 5);
    QCOMPARE(jump.code, 15);
    QCOMPARE(jump.phase, 1);
    QCOMPARE(jump.accelerationJump, 5.0);

    // A phase of one sample.
    post.samples.resize(1);
    QCOMPARE(plan::composeThreePhaseProcess(running, source, plans, 50, 2, 1, 1, config).code, 17);

    // The stopped seam maps with the tolerance itself: 0 means exactly.
    plan::NativePlanStatus whole;
    whole.samples = {plannedAt(0, 0, 0, 0), plannedAt(0.001, 5, 5, 0), plannedAt(0.002, 40, 0, 0, 3)};
    const std::optional<plan::NativeProcessResult> stopped =
        plan::composeStoppedSeamProcess(running, source, whole, config);
    QVERIFY(stopped);
    QVERIFY(stopped->stoppedSeam);
    QCOMPARE(stopped->phases[1].sampleCount, quint64(3));
    QCOMPARE(stopped->duration, 0.002);
    // The three-phase composition accepted this same offset of 5e-10 above. Here it must fail,
    // because no minimum of 1e-9 is applied to the tolerance.
    whole.samples[1].x = 5 + 5e-10;
    QVERIFY(!plan::composeStoppedSeamProcess(running, source, whole, config));
}

void TestNativeProcessPlanner::seamWindows()
{
    const geo::NativePath circle = diagonalCircle();
    const plan::NativeProcessResult process = plan::planNativeProcess(circle, processDefaults());
    QCOMPARE(process.category, 0);
    const plan::NativeSeamWindows windows = plan::computeSeamWindows(process, circle.totalLength);
    QVERIFY2(windows.status == 0, windows.message.c_str());
    // The first window sits where the approach hands over to the lap, the second where the lap
    // hands over to the run-out. The laser state before them is therefore 0 and then 1.
    QCOMPARE(windows.windows[0].seamSampleIndex, process.phases[1].firstSample);
    QCOMPARE(windows.windows[1].seamSampleIndex, process.phases[2].firstSample);
    QCOMPARE(windows.windows[0].laserBefore, 0);
    QCOMPARE(windows.windows[1].laserBefore, 1);
    // The sample before the seam still has an arc length short of the full circle, while the seam
    // sample itself restarts at 0.
    QVERIFY(windows.windows[0].sourceArcLengthBefore < circle.totalLength);

    const plan::NativeProcessResult stopped = plan::planNativeProcess(axisCircle(), processDefaults());
    QVERIFY(stopped.stoppedSeam);
    // A process that stops at the seam has no crossing to examine, which is reported with a status
    // of its own.
    QCOMPARE(plan::computeSeamWindows(stopped, axisCircle().totalLength).status, 3);

    plan::NativeProcessResult short1 = process;
    // Only the phase table is edited, not the samples. The lap's start and count move along with
    // it so that the phases stay back to back, and the one remaining fault is a single sample
    // before the seam, too few to judge the jerk there.
    short1.phases[0].sampleCount = 1;
    short1.phases[1].firstSample = 1;
    short1.phases[1].sampleCount = process.phases[2].firstSample - 1;
    const plan::NativeSeamWindows lacking = plan::computeSeamWindows(short1, circle.totalLength);
    QCOMPARE(lacking.status, 4);
    QCOMPARE(lacking.message, std::string("Native seam lacks jerk-verification context"));

    // With the laser off everywhere, the seams no longer switch it on and off as they must. The
    // status matches the case above, so the message is what tells the two apart.
    plan::NativeProcessResult dark = process;
    for (plan::NativeProcessSample &s : dark.samples)
        s.laserOwned = 0;
    const plan::NativeSeamWindows unowned = plan::computeSeamWindows(dark, circle.totalLength);
    QCOMPARE(unowned.status, 4);
    QCOMPARE(unowned.message, std::string("Native seam laser ownership is invalid"));

    // The wrap tolerance scales with lengths above 1 mm.
    plan::NativeProcessResult shifted = process;
    // The seam sample should be at arc length 0. An offset of 5e-7 is tiny against a length of
    // 1000 and passes, but at 0.5 the tolerance does not scale and the same offset is too large.
    // The length is a separate argument, so the process itself can stay the same.
    shifted.samples[process.phases[1].firstSample].sourceArcLength = 5e-7;
    QCOMPARE(plan::computeSeamWindows(shifted, 1000).status, 0);
    QCOMPARE(plan::computeSeamWindows(shifted, 0.5).status, 5);
}

INKVANE_TEST_MAIN(TestNativeProcessPlanner)
#include "tst_nativeprocessplanner.moc"
