/*
 * Tests the native path planner on three levels. The correction rules are called directly with
 * made-up findings, to see when they lower the jerk and when they add zones. Whole plans made by
 * planNativePath are then checked sample by sample against the limits and the exact geometry, or
 * against the status that a failed plan must carry. The last tests repeat plans with a
 * cancellation at each possible call and on several threads, which relies on planning being
 * deterministic.
 */
#include "common/TestMain.h"

#include "PlannerConfigSupport.h"
#include "PlannerGeometrySupport.h"

#include "planning/native/planner/NativePathPlanner.h"
#include "planning/native/planner/NativePlanCorrection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>

using namespace PlannerGeometryTest;
using namespace PlannerConfigTest;

namespace {

using PathMaker = std::function<geo::NativePath()>;
using ConfigEdit = std::function<void(plan::NativePathPlannerConfig &)>;

// Every (category, code) a plan may end with.
const std::set<std::pair<int, int>> &tabledStatuses()
{
    // The pair is looked up, not the code alone, because a code can belong to several categories:
    // 11 appears with 2, 6 and 7. A new status has to be added here, or endToEnd rejects it.
    static const std::set<std::pair<int, int>> table{
        {0, 0},  {2, 1},  {1, 2},  {1, 3},  {1, 4},  {1, 5},  {1, 6},  {1, 7},  {3, 8},  {2, 9},  {2, 10},
        {2, 11}, {6, 11}, {7, 11}, {3, 12}, {3, 13}, {3, 14}, {3, 15}, {5, 15}, {4, 16}, {4, 17}, {7, 18},
        {5, 19}, {7, 19}, {7, 20}, {7, 21}, {7, 22}, {7, 23}, {7, 24}, {7, 25}, {7, 26}, {7, 27}, {7, 28},
        {8, 29}, {9, 31}};
    return table;
}

// A seed gives the same path on each run, but only within one standard library: the output of the
// distributions is not fixed by the C++ standard, so another library may draw other points.
geo::NativePath randomPolyline(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> count(3, 60);
    std::uniform_real_distribution<double> coordinate(0.0, 50.0);
    std::vector<geo::NativeVec2> points;
    const int n = count(random);
    // Initialisers in braces are evaluated from left to right, so x is drawn before y. Function
    // arguments would not guarantee that order.
    for (int i = 0; i < n; ++i)
        points.push_back({coordinate(random), coordinate(random)});
    return polyline(points);
}

// Starts where the tangent is diagonal: where it is parallel to an axis the
// default jerk bounds leave that axis no jerk for curvature, and the ceiling is 0.
geo::NativePath fullCircle()
{
    return openPath({geo::NativeCircleArc({20, 20}, 10, kPi / 4, 2 * kPi)}, {}, geo::NativeClosure::Closed);
}

// Stopping within 0.07 mm from and back to 50 mm/s stretches the time map
// so hard that verification finds too much acceleration in every attempt.
geo::NativePath shortStretchedLine()
{
    return polyline({{0, 0}, {0.07, 0}});
}

plan::NativePathPlannerConfig stretchedConfig()
{
    plan::NativePathPlannerConfig c = defaultConfig();
    c.startVelocity = 50;
    c.endVelocity = 50;
    c.xLimits.jerk = c.yLimits.jerk = 1e12;
    c.maxScalarJerk = 0;
    // One correction round allows attempts 0 and 1, which is why a plan that never converges
    // reports attempt 1.
    c.maxCorrectionRounds = 1;
    return c;
}

// Shared so that the callback can be copied into the configuration.
struct CancelAt
{
    // Held through a shared pointer, so copies of the callback made along the way still count into
    // the one number that the test reads after planning.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    int at = 0; // 0: never
    std::function<bool()> callback() const
    {
        const std::shared_ptr<int> c = calls;
        const int k = at;
        // The increment comes first, so calls are counted even when at is 0 and the callback never
        // cancels. From call k on the answer stays true, as a real cancellation would. The
        // threshold is copied here, so at must be set before callback() is called.
        return [c, k] { return ++*c >= k && k > 0; };
    }
};

// Compares with plain ==, since QCOMPARE would accept doubles that differ slightly. A NaN in any
// of the numbers counts as a difference.
bool samplesIdentical(const plan::NativePlannerSample &a, const plan::NativePlannerSample &b)
{
    return a.time == b.time && a.arcLength == b.arcLength && a.speed == b.speed && a.acceleration == b.acceleration
        && a.jerk == b.jerk && a.x == b.x && a.y == b.y && a.velocityX == b.velocityX && a.velocityY == b.velocityY
        && a.accelerationX == b.accelerationX && a.accelerationY == b.accelerationY && a.jerkX == b.jerkX
        && a.jerkY == b.jerkY && a.segmentIndex == b.segmentIndex;
}

} // namespace

// QTest passes these types through its data table as metatypes. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use of the
// types.
Q_DECLARE_METATYPE(PathMaker)
Q_DECLARE_METATYPE(ConfigEdit)

class TestNativePlanner : public QObject
{
    Q_OBJECT
private slots:
    void timeLawFailuresLowerJerkThenAddZones();
    void verificationJerkFindingLowersJerkWhenStretched();
    void correctionZoneAroundFinding();
    void notConvergedKeepsLastFinding();
    void firstAttemptSuccess();
    void endToEnd_data();
    void endToEnd();
    void planWithoutPiecesFailsSampling();
    void cancelAtEveryCall_data();
    void cancelAtEveryCall();
    void threadsGiveIdenticalResults();
};

// Reports the same failure three times. The first two times only lower the jerk, by a factor of
// 0.7 each: 50000 to 35000 to 24500. The third leaves the jerk alone and turns the findings into
// zones.
void TestNativePlanner::timeLawFailuresLowerJerkThenAddZones()
{
    const plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath path = polyline({{0, 0}, {100, 0}});
    plan::NativePlanCorrection correction(config);
    const double j0 = correction.initialJerk();
    QCOMPARE(j0, 50000.0);
    plan::NativePlanFailure finding;
    finding.code = 18;
    finding.arcLength = 30;
    finding.intervalStart = 29;
    finding.intervalEnd = 31;
    plan::NativePlanFailure overlapping = finding;
    overlapping.arcLength = 33;
    overlapping.intervalStart = 32;
    overlapping.intervalEnd = 34;
    // The later finding comes first, so the merged zone must come out right without relying on
    // sorted input.
    const std::vector<plan::NativePlanFailure> findings{overlapping, finding};

    correction.afterTimeLawFailure(findings, path, config);
    QCOMPARE(correction.jerk(), 0.7 * j0);
    QCOMPARE(correction.jerkReductions(), 1u);
    QVERIFY(correction.zones().empty());
    correction.afterTimeLawFailure(findings, path, config);
    QCOMPARE(correction.jerk(), 0.49 * j0);
    QCOMPARE(correction.jerkReductions(), 2u);
    QVERIFY(correction.zones().empty());
    correction.afterTimeLawFailure(findings, path, config);
    QCOMPARE(correction.jerk(), 0.49 * j0);
    QCOMPARE(correction.jerkReductions(), 2u);
    // [25, 35] and [28, 38] overlap: one merged zone, slowed only.
    QCOMPARE(correction.zones().size(), std::size_t(1));
    const plan::CorrectionZone zone = correction.zones().front();
    QCOMPARE(zone.start, 25.0);
    QCOMPARE(zone.end, 38.0);
    // Merging keeps the factor of a single finding. Multiplying the two would give 0.6724 and slow
    // the overlap twice.
    QCOMPARE(zone.speedFactor, 0.82);
    QCOMPARE(zone.spacingFactor, 1.0);
}

void TestNativePlanner::verificationJerkFindingLowersJerkWhenStretched()
{
    const plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath path = polyline({{0, 0}, {100, 0}});
    plan::NativePlanFailure finding;
    finding.code = 22;
    finding.arcLength = 50;
    finding.intervalStart = 49;
    finding.intervalEnd = 51;
    finding.limit = 50000;
    // Measured jerk is signed, here -60000 against a bound of 50000. Only its size may count, or
    // the new jerk would turn negative.
    finding.measured = -1.2 * 50000;

    plan::NativePlanCorrection stretched(config);
    stretched.afterVerificationFailure(finding, false, path, config);
    // The jerk is scaled by how far it overshot, with a small margin: 50000 * 0.995 / 1.2 is about
    // 41458. No zone is needed, because the lower jerk applies to the whole path.
    QVERIFY(std::abs(stretched.jerk() - 50000 * 0.995 / 1.2) < 1e-9);
    QCOMPARE(stretched.jerkReductions(), 1u);
    QVERIFY(stretched.zones().empty());

    plan::NativePlanCorrection restToRest(config);
    // With the flag set, the same finding is handled locally: the jerk stays at its start value,
    // and a zone with half the grid spacing is placed around the finding.
    restToRest.afterVerificationFailure(finding, true, path, config);
    QCOMPARE(restToRest.jerk(), 50000.0);
    QCOMPARE(restToRest.jerkReductions(), 0u);
    QCOMPARE(restToRest.zones().size(), std::size_t(1));
    QCOMPARE(restToRest.zones().front().spacingFactor, 0.5);

    // Any other finding of a stretched plan: a zone that only slows down.
    finding.code = 21;
    stretched.afterVerificationFailure(finding, false, path, config);
    QCOMPARE(stretched.zones().size(), std::size_t(1));
    QCOMPARE(stretched.zones().front().spacingFactor, 1.0);
}

void TestNativePlanner::correctionZoneAroundFinding()
{
    const plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath path = polyline({{0, 0}, {100, 0}});
    plan::NativePlanFailure finding;
    finding.code = 21;
    finding.arcLength = 3;
    finding.intervalStart = 2;
    finding.intervalEnd = 4;
    // With this configuration a zone reaches 4 mm beyond both ends of the interval: [2, 4] becomes
    // [-2, 8], and the start is clipped to the beginning of the path.
    plan::CorrectionZone zone = plan::makeCorrectionZone(finding, path, config);
    QCOMPARE(zone.start, 0.0);
    QCOMPARE(zone.end, 8.0);
    QCOMPARE(zone.spacingFactor, 0.5);
    finding.code = 18;
    // Code 18 comes from the time law, and its zone only slows down. Code 21 comes from
    // verification and halves the grid spacing as well.
    QCOMPARE(plan::makeCorrectionZone(finding, path, config).spacingFactor, 1.0);
    // An interval that leaves no zone: the zone is built around the arc length.
    finding.intervalStart = 20;
    finding.intervalEnd = 10;
    zone = plan::makeCorrectionZone(finding, path, config);
    QCOMPARE(zone.start, 0.0);
    QCOMPARE(zone.end, 7.0);
}

// The category says that the corrections ran out, while code, message, limit and measured value
// still describe the last finding, so a caller can tell what stood in the way. Samples and
// counters stay empty.
void TestNativePlanner::notConvergedKeepsLastFinding()
{
    const plan::NativePlanStatus status = plan::planNativePath(shortStretchedLine(), stretchedConfig());
    QCOMPARE(int(status.category), int(plan::NativePlanCategory::NotConverged));
    QCOMPARE(status.code, 21);
    QCOMPARE(status.message, std::string("Scalar acceleration exceeds its bound"));
    QCOMPARE(status.attempt, 1);
    QCOMPARE(status.limit, 5000.0);
    QVERIFY(std::abs(status.measured) > 5000);
    QVERIFY(status.samples.empty());
    QCOMPARE(status.counters.gridPoints, qint64(0));
    QCOMPARE(status.counters.outputDuration, 0.0);
}

void TestNativePlanner::firstAttemptSuccess()
{
    const plan::NativePlanStatus status = plan::planNativePath(polyline({{0, 0}, {100, 0}}), defaultConfig());
    QCOMPARE(int(status.category), 0);
    QCOMPARE(status.attempt, 0);
    QCOMPARE(status.counters.correctionRounds, 0);
    QVERIFY(status.counters.gridPoints > 50);
    QCOMPARE(status.counters.outputDuration, (status.samples.size() - 1) * 0.001);
    // The output runs on a 1 ms grid, so the planned duration is rounded up to the next step:
    // 1.4103 s would become 1.411 s. The two checks allow a gap of less than one step and no
    // output shorter than the plan.
    QVERIFY(status.counters.plannedDuration <= status.counters.outputDuration);
    QVERIFY(status.counters.plannedDuration > status.counters.outputDuration - 0.001);
}

void TestNativePlanner::endToEnd_data()
{
    QTest::addColumn<PathMaker>("path");
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<bool>("mustSucceed");
    const ConfigEdit none = [](plan::NativePathPlannerConfig &) {};
    QTest::newRow("line 100 mm") << PathMaker([] { return polyline({{0, 0}, {100, 0}}); }) << none << true;
    QTest::newRow("open square") << PathMaker([] {
        return polyline({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
    }) << none << true;
    QTest::newRow("circle arc") << PathMaker([] {
        return openPath({geo::NativeCircleArc({0, 0}, 8, 0.3, 4.0)});
    }) << none << true;
    QTest::newRow("ellipse arc") << PathMaker([] {
        return openPath({geo::NativeEllipseArc({0, 0}, {15, 0}, {2, 6}, 0, 3.5)});
    }) << none << true;
    QTest::newRow("S cubic") << PathMaker([] {
        return openPath({geo::NativeCubicBezier({0, 0}, {30, 0}, {-10, 20}, {20, 20})});
    }) << none << true;
    // Random corners may lead to a plan that fails, so these rows accept any tabled status. When a
    // plan does succeed, it has to pass the same checks as the other rows.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        QTest::addRow("random polyline %u", seed) << PathMaker([seed] { return randomPolyline(seed); }) << none
                                                  << false;
    }
    // A lap that repeats must leave its seam at the speed at which it arrives, so both velocities
    // are set to 30 together.
    QTest::newRow("periodic circle") << PathMaker(fullCircle) << ConfigEdit([](plan::NativePathPlannerConfig &c) {
        c.boundaryMode = plan::NativeBoundaryMode::Periodic;
        c.startVelocity = c.endVelocity = 30;
    }) << true;
}

void TestNativePlanner::endToEnd()
{
    QFETCH(PathMaker, path);
    QFETCH(ConfigEdit, edit);
    QFETCH(bool, mustSucceed);
    const geo::NativePath native = path();
    plan::NativePathPlannerConfig config = defaultConfig();
    edit(config);
    const plan::NativePlanStatus status = plan::planNativePath(native, config);
    QVERIFY2(tabledStatuses().count({int(status.category), status.code}), status.message.c_str());
    if (mustSucceed)
        QVERIFY2(status.category == plan::NativePlanCategory::Ok, status.message.c_str());
    // A failed plan must not hand out samples that could be run by mistake. The row ends here, as
    // the checks below need a complete plan.
    if (status.category != plan::NativePlanCategory::Ok) {
        QVERIFY(status.samples.empty());
        return;
    }

    const double feed = config.feed;
    // The bounds and the tolerance come from the planner's own helpers, so the test allows exactly
    // the slack that the planner allows itself.
    const double a = plan::scalarAccelerationBound(config);
    const double j = plan::scalarJerkBound(config);
    const auto passes = [&config](double value, double limit) { return plan::passesLimit(value, limit, config); };
    const std::vector<plan::NativePlannerSample> &samples = status.samples;
    QVERIFY(samples.size() >= 2);
    plan::NativePlanCounters maxima;
    double highest = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const plan::NativePlannerSample &s = samples[i];
        // The time is expected as index times step. Adding up 0.001 sample by sample would gather
        // rounding errors on long plans.
        QCOMPARE(s.time, static_cast<double>(i) * 0.001);
        QVERIFY2(passes(s.speed, feed) && passes(s.acceleration, a) && passes(s.jerk, j), qPrintable(QString::number(i)));
        QVERIFY(passes(s.velocityX, config.xLimits.velocity) && passes(s.velocityY, config.yLimits.velocity));
        QVERIFY(passes(s.accelerationX, config.xLimits.acceleration)
                && passes(s.accelerationY, config.yLimits.acceleration));
        QVERIFY(passes(s.jerkX, config.xLimits.jerk) && passes(s.jerkY, config.yLimits.jerk));
        // Compared with the highest arc length so far, not with the previous sample, so that many
        // tiny backward steps cannot add up unnoticed.
        QVERIFY(s.arcLength >= highest - config.absoluteTolerance);
        highest = std::max(highest, s.arcLength);
        // The path is evaluated again at the sample's arc length, so positions must lie on the
        // curve itself and not on a chord between grid points.
        const geo::NativePathSample exact = *native.sampleAt(s.arcLength);
        QCOMPARE(s.x, exact.position.x);
        QCOMPARE(s.y, exact.position.y);
        QCOMPARE(s.segmentIndex, exact.segmentIndex);
        // The maxima are gathered from the samples by absolute value, as braking gives negative
        // values, and are later held against the counters that the plan reports.
        maxima.maxSpeed = std::max(maxima.maxSpeed, std::abs(s.speed));
        maxima.maxAcceleration = std::max(maxima.maxAcceleration, std::abs(s.acceleration));
        maxima.maxJerk = std::max(maxima.maxJerk, std::abs(s.jerk));
        maxima.maxVelocityX = std::max(maxima.maxVelocityX, std::abs(s.velocityX));
        maxima.maxVelocityY = std::max(maxima.maxVelocityY, std::abs(s.velocityY));
        maxima.maxAccelerationX = std::max(maxima.maxAccelerationX, std::abs(s.accelerationX));
        maxima.maxAccelerationY = std::max(maxima.maxAccelerationY, std::abs(s.accelerationY));
        maxima.maxJerkX = std::max(maxima.maxJerkX, std::abs(s.jerkX));
        maxima.maxJerkY = std::max(maxima.maxJerkY, std::abs(s.jerkY));
    }
    const plan::NativePlannerSample &last = samples.back();
    const geo::NativePathSample end = *native.sampleAt(native.totalLength);
    // Although the duration is rounded up to the grid, the last sample must sit on the end of the
    // path, neither short of it nor beyond it.
    QVERIFY(std::abs(last.arcLength - native.totalLength) <= 1e-9);
    QVERIFY(distance({last.x, last.y}, end.position) <= 1e-9);
    // QCOMPARE on doubles is relative to the smaller value, so an end velocity of 0 is matched
    // only by an exact 0, not by a tiny remainder.
    QCOMPARE(last.speed, config.endVelocity);
    QCOMPARE(last.acceleration, config.endAcceleration);
    QCOMPARE(samples.front().speed, config.startVelocity);

    const plan::NativePlanCounters &c = status.counters;
    QCOMPARE(c.maxSpeed, maxima.maxSpeed);
    QCOMPARE(c.maxAcceleration, maxima.maxAcceleration);
    QCOMPARE(c.maxJerk, maxima.maxJerk);
    QCOMPARE(c.maxVelocityX, maxima.maxVelocityX);
    QCOMPARE(c.maxVelocityY, maxima.maxVelocityY);
    QCOMPARE(c.maxAccelerationX, maxima.maxAccelerationX);
    QCOMPARE(c.maxAccelerationY, maxima.maxAccelerationY);
    QCOMPARE(c.maxJerkX, maxima.maxJerkX);
    QCOMPARE(c.maxJerkY, maxima.maxJerkY);
    QCOMPARE(c.outputDuration, static_cast<double>(samples.size() - 1) * 0.001);
    // Attempts count from 0, so the number of the successful attempt equals the number of
    // corrections made before it.
    QCOMPARE(c.correctionRounds, status.attempt);
}

void TestNativePlanner::planWithoutPiecesFailsSampling()
{
    // Moving on at 10 mm/s with a start and end acceleration above the slack
    // (so that no ramp breakpoints are placed), every interval of a 5e-7 mm
    // line is too short to need a piece.
    plan::NativePathPlannerConfig config = defaultConfig();
    config.startVelocity = config.endVelocity = 10;
    config.startAcceleration = config.endAcceleration = 2e-7;
    const plan::NativePlanStatus status = plan::planNativePath(polyline({{0, 0}, {5e-7, 0}}), config);
    QVERIFY2(status.category == plan::NativePlanCategory::SamplingFailure, status.message.c_str());
    QCOMPARE(status.code, 11);
    QCOMPARE(status.message, std::string("Output sampling could not evaluate native geometry"));
    // Time 0 shows that the very first output sample already failed.
    QCOMPARE(status.time, 0.0);
    QVERIFY(status.samples.empty());
    // The grid was built before sampling failed and its size is still reported, unlike in a plan
    // that did not converge, where the count is 0.
    QVERIFY(status.counters.gridPoints >= 2);

    // At rest no interval is too short to need a piece.
    config.startVelocity = config.endVelocity = 0;
    config.startAcceleration = config.endAcceleration = 0;
    QCOMPARE(int(plan::planNativePath(polyline({{0, 0}, {5e-7, 0}}), config).category), 0);
}

void TestNativePlanner::cancelAtEveryCall_data()
{
    QTest::addColumn<PathMaker>("path");
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<bool>("converges");
    QTest::newRow("open square") << PathMaker([] {
        return polyline({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
    }) << ConfigEdit([](plan::NativePathPlannerConfig &) {}) << true;
    QTest::newRow("never converging") << PathMaker(shortStretchedLine)
                                      << ConfigEdit([](plan::NativePathPlannerConfig &c) { c = stretchedConfig(); })
                                      << false;
}

// Runs the plan once without cancelling to count how often the callback is asked, then once for
// each of these calls, cancelling there. This works only because planning is deterministic: call k
// comes at the same place in each run.
void TestNativePlanner::cancelAtEveryCall()
{
    QFETCH(PathMaker, path);
    QFETCH(ConfigEdit, edit);
    QFETCH(bool, converges);
    const geo::NativePath native = path();
    plan::NativePathPlannerConfig config = defaultConfig();
    edit(config);

    CancelAt counting;
    config.cancelRequested = counting.callback();
    const plan::NativePlanStatus full = plan::planNativePath(native, config);
    QCOMPARE(full.category == plan::NativePlanCategory::Ok, converges);
    const int calls = *counting.calls;
    QVERIFY(calls > 10);

    // A converging plan may report one attempt more than it needs when left alone: if it succeeds
    // in attempt 0, a cancellation during that attempt's time law shows up in attempt 1.
    const int highestAttempt = converges ? full.attempt + 1 : int(config.maxCorrectionRounds) + 8;
    int notConverged = 0;
    for (int k = 1; k <= calls; ++k) {
        // A fresh counter for each run. A reused one would go on from the previous run and cancel
        // at the first call.
        CancelAt cancel;
        cancel.at = k;
        config.cancelRequested = cancel.callback();
        const plan::NativePlanStatus status = plan::planNativePath(native, config);
        QCOMPARE(status.code, 31);
        QCOMPARE(status.message, std::string("Native path planning was cancelled"));
        QVERIFY(status.samples.empty());
        // Here the cancellation shows only in code and message, which are the same as for a
        // cancelled plan, while the category stays NotConverged. So the code, not the category,
        // tells whether planning was cancelled.
        if (status.category == plan::NativePlanCategory::NotConverged) {
            ++notConverged;
            QCOMPARE(status.attempt, int(config.maxCorrectionRounds));
            continue;
        }
        QCOMPARE(int(status.category), int(plan::NativePlanCategory::Cancelled));
        // A cancelled time law is reported by the next attempt's own check.
        QVERIFY2(status.attempt >= 0 && status.attempt <= highestAttempt, qPrintable(QString::number(k)));
    }
    // Only the time law of the last allowed attempt ends without a new
    // attempt to report the cancellation in.
    QCOMPARE(notConverged > 0, !converges);
}

// Plans each path on its own first, then again on four threads at once. Any state shared between
// plans would show up as a difference, because the samples have to match exactly.
void TestNativePlanner::threadsGiveIdenticalResults()
{
    std::vector<geo::NativePath> paths;
    for (unsigned seed = 11; seed < 20; ++seed)
        paths.push_back(randomPolyline(seed));
    paths.push_back(fullCircle());
    paths.push_back(openPath({geo::NativeCubicBezier({0, 0}, {30, 0}, {-10, 20}, {20, 20})}));
    paths.push_back(polyline({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}));
    const plan::NativePathPlannerConfig config = defaultConfig();

    std::vector<plan::NativePlanStatus> alone;
    for (const geo::NativePath &path : paths)
        alone.push_back(plan::planNativePath(path, config));

    // Sized before the threads start, so that writing a result never moves the others.
    std::vector<plan::NativePlanStatus> parallel(paths.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The atomic increment hands each index to one thread only. Two threads therefore
            // never write the same element, and no lock is needed. Paths and configuration are
            // only read.
            for (std::size_t i = next++; i < paths.size(); i = next++)
                parallel[i] = plan::planNativePath(paths[i], config);
        });
    }
    // The threads use local variables by reference, so they must end before these go away. Joining
    // also makes their results visible to the comparisons below.
    for (std::thread &thread : threads)
        thread.join();

    int planned = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        QCOMPARE(parallel[i].category, alone[i].category);
        QCOMPARE(parallel[i].code, alone[i].code);
        QCOMPARE(parallel[i].attempt, alone[i].attempt);
        QCOMPARE(parallel[i].samples.size(), alone[i].samples.size());
        // The sizes were found equal above, so the index is valid in both lists.
        for (std::size_t k = 0; k < alone[i].samples.size(); ++k)
            QVERIFY(samplesIdentical(parallel[i].samples[k], alone[i].samples[k]));
        planned += alone[i].category == plan::NativePlanCategory::Ok;
    }
    // Failed plans carry no samples and would match without comparing any motion. At least 3 of
    // the 12 paths must therefore yield a real plan.
    QVERIFY(planned >= 3);
}

INKVANE_TEST_MAIN(TestNativePlanner)
#include "tst_nativeplanner.moc"
