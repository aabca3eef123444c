/*
 * Runs whole polylines through preparation, chunked planning and step output, and checks the
 * result record against what a logging sink received. Tests build their settings with runConfig,
 * hand points and CommandLog::sink to runPolyline, and then compare status, counters and messages.
 * Where motion should complete, verifyStepsReach adds up the logged steps and compares them with
 * the distance between the end points. Limits such as maxGridPoints, segmentCap and refuseCall are
 * set very low to force splitting, refusal or a retry. preparePolyline and planPolyline are also
 * called directly, to look at the stages that need no sink.
 */
#include "common/TestMain.h"

#include "NativeStreamTestSupport.h"

#include "firmware/native/NativePlannerSettings.h"
#include "firmware/native/NativePolylineRun.h"

#include <cmath>
#include <vector>

using InkvaneNativePath::NativePathRunConfig;
using InkvaneNativePath::NativePoint2D;
using InkvaneNativePath::NativePolylineRunResult;
using InkvaneNativePath::NativePolylineRunStatus;
using InkvaneNativePath::NativePreparedPolyline;
using NativeStreamTest::CommandLog;
using NativeStreamTest::stepsOf;

// Lets QVariant hold the point list, which addColumn and QFETCH need. It has to stand at global
// scope, ahead of the first use of the type in a test table.
Q_DECLARE_METATYPE(std::vector<NativePoint2D>)

namespace {

// The start must be the first point of the polyline whenever a test adds up steps: the run counts
// from startStepX and startStepY, and verifyStepsReach measures from the same point. Without an
// argument the start is the default point.
NativePathRunConfig runConfig(const NativePoint2D &start = {})
{
    NativePathRunConfig c;
    c.planner = InkvaneNativePath::defaultPlannerSettings(100, 0.005, 100, 3000, 30000);
    c.planner.cornerTolerance = 0.02;
    c.stepsPerMmX = c.stepsPerMmY = NativeStreamTest::kStepsPerMm;
    c.startStepX = stepsOf(start.x);
    c.startStepY = stepsOf(start.y);
    return c;
}

// Sums the relative steps of all commands, so a lost, doubled or misrounded command shows up as a
// wrong total. Each end is converted to steps on its own and then subtracted, which keeps rounding
// from piling up along the way. A failed QCOMPARE leaves only this helper and not the calling
// test, so callers use it as their last statement.
void verifyStepsReach(const std::vector<InkvaneNativePath::NativeStepCommand> &commands, const NativePoint2D &start,
                      const NativePoint2D &end)
{
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    for (const auto &c : commands) {
        dx += c.dx;
        dy += c.dy;
    }
    QCOMPARE(dx, std::int64_t(stepsOf(end.x)) - stepsOf(start.x));
    QCOMPARE(dy, std::int64_t(stepsOf(end.y)) - stepsOf(start.y));
}

} // namespace

class TestNativePolylineRun : public QObject
{
    Q_OBJECT

private slots:
    void prepareRefusesBadInput_data();
    void prepareRefusesBadInput();
    void preparedPointsKeepTheirSources();
    void runPlansChunkByChunk();
    void singleSegmentRefusalIsNotSplit();
    void refusedChunksAreSplit();
    void refusedCommandIsRetried_data();
    void refusedCommandIsRetried();
    void planPolylinePlansWithoutSteps();
};

void TestNativePolylineRun::prepareRefusesBadInput_data()
{
    QTest::addColumn<std::vector<NativePoint2D>>("points");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("conditioningStatus");
    QTest::addColumn<QString>("message");
    // Each row breaks one condition and keeps the others valid, so the status number can be tied
    // to one cause. In the last row the points lie 5e-8 apart, less than the tolerance of 1e-7,
    // and so count as one.
    QTest::newRow("empty") << std::vector<NativePoint2D>{} << 1e-7 << 1 << "Native path input is empty";
    QTest::newRow("negative tolerance") << std::vector<NativePoint2D>{{0, 0}, {1, 0}} << -1.0 << 4
                                        << "Native path duplicate tolerance is invalid";
    QTest::newRow("non-finite point") << std::vector<NativePoint2D>{{0, 0}, {1, 0}, {std::nan(""), 0}} << 1e-7 << 3
                                      << "Native path input contains a non-finite point";
    QTest::newRow("one distinct point") << std::vector<NativePoint2D>{{1, 1}, {1, 1 + 5e-8}} << 1e-7 << 2
                                        << "Native path input has fewer than two distinct points";
}

void TestNativePolylineRun::prepareRefusesBadInput()
{
    QFETCH(std::vector<NativePoint2D>, points);
    QFETCH(double, tolerance);
    QFETCH(int, conditioningStatus);
    QFETCH(QString, message);
    NativePathRunConfig c = runConfig();
    c.duplicateTolerance = tolerance;
    CommandLog log;
    const NativePolylineRunResult result = InkvaneNativePath::runPolyline(points, c, &CommandLog::sink, &log);
    QCOMPARE(result.status, NativePolylineRunStatus::InputFailure);
    QCOMPARE(QString::fromStdString(result.message), message);
    QCOMPARE(result.conditioningStatus, conditioningStatus);
    // The input count is filled in even for refused input, while the sink must not have been
    // called at all.
    QCOMPARE(result.inputPoints, std::uint64_t(points.size()));
    QCOMPARE(log.calls, std::uint64_t(0));
}

void TestNativePolylineRun::preparedPointsKeepTheirSources()
{
    NativePathRunConfig c = runConfig();
    // Closing adds a line from the last point back to the first, so four input points yield a
    // further end point with source index 4, one past the last input index.
    c.closed = true;
    c.gridBudget = 192; // a 100 mm segment becomes two pieces
    const std::vector<NativePoint2D> points{{0, 0}, {0, 0}, {100, 0}, {100, 10}};
    NativePreparedPolyline prepared;
    NativePolylineRunResult result;
    QVERIFY(InkvaneNativePath::preparePolyline(points, c, prepared, result));
    // The closing line back to the start is 100.5 mm long and cut too.
    const std::vector<double> xs{0, 50, 100, 100, 50, 0};
    // The repeated point 1 is dropped, so index 1 does not appear. A point inserted by cutting
    // takes the index of the segment's end: x = 50 on the way to point 2 carries 2, and x = 50 on
    // the closing line carries 4. The 10 mm segment stays whole and adds only its end, 3.
    const std::vector<std::uint64_t> sources{0, 2, 2, 3, 4, 4};
    QCOMPARE(prepared.points.size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        QCOMPARE(prepared.points[i].x, xs[i]);
        QCOMPARE(prepared.sourceIndex[i], sources[i]);
    }
    QCOMPARE(prepared.points.back().y, 0.0);
    QCOMPARE(result.preparedPoints, std::uint64_t(6));
}

void TestNativePolylineRun::runPlansChunkByChunk()
{
    const std::vector<NativePoint2D> points = NativeStreamTest::windingContour(31, 2.0, 25.0, 3);
    NativePathRunConfig c = runConfig(points.front());
    // 31 points make 30 segments, and with at most 8 in a chunk at least 4 chunks are needed,
    // since three hold only 24.
    c.segmentCap = 8;
    int chunks = 0;
    c.chunkStarted = [&chunks] { ++chunks; };
    CommandLog log;
    const NativePolylineRunResult result = InkvaneNativePath::runPolyline(points, c, &CommandLog::sink, &log);
    QCOMPARE(result.status, NativePolylineRunStatus::Success);
    QCOMPARE(result.message, std::string("success"));
    QCOMPARE(result.segments, std::uint64_t(30));
    QCOMPARE(result.commandsEmitted, std::uint64_t(log.commands.size()));
    QVERIFY(chunks >= 4);
    int firsts = 0;
    for (const auto &command : log.commands) {
        if (command.first) {
            ++firsts;
            QVERIFY(command.meanSpeed < 5); // each chunk starts at rest
        }
    }
    // One command per chunk carries the first flag, so the flags in the log must match the number
    // of chunkStarted calls.
    QCOMPARE(firsts, chunks);
    verifyStepsReach(log.commands, points.front(), points.back());
}

void TestNativePolylineRun::singleSegmentRefusalIsNotSplit()
{
    // Streamed plans are not held to the output sample limit, so the grid
    // limit refuses here; the segment is kept whole.
    NativePathRunConfig c = runConfig({5, 5});
    c.planner.maxGridPoints = 3;
    // The large budget keeps preparation from cutting the 20 mm segment, so the planner meets it
    // whole and runs into the limit of 3 grid points.
    c.gridBudget = 1000000;
    const std::vector<NativePoint2D> points{{5, 5}, {25, 5}};
    CommandLog log;
    const NativePolylineRunResult result = InkvaneNativePath::runPolyline(points, c, &CommandLog::sink, &log);
    QCOMPARE(result.status, NativePolylineRunStatus::PlanningFailure);
    QCOMPARE(result.planCategory, 4u);
    QCOMPARE(result.planCode, 17u);
    QCOMPARE(result.message, std::string("Adaptive grid exceeded its point limit"));
    QCOMPARE(result.chunkSplits, std::uint64_t(0));
    // Nothing has moved yet, so another way of drawing the path can still take over, from the very
    // first point at index 0.
    QVERIFY(result.fallbackAvailable);
    QCOMPARE(result.fallbackStart.x, 5.0);
    QCOMPARE(result.fallbackStartIndex, std::uint64_t(0));
    QVERIFY(log.commands.empty());
}

void TestNativePolylineRun::refusedChunksAreSplit()
{
    // 30 mm in one plan needs more grid points than allowed; 8 mm do not.
    const std::vector<NativePoint2D> points = NativeStreamTest::windingContour(31, 1.0, 4.0, 10);
    NativePathRunConfig c = runConfig(points.front());
    c.planner.maxGridPoints = 30;
    c.gridBudget = 1000000;
    CommandLog log;
    const NativePolylineRunResult result = InkvaneNativePath::runPolyline(points, c, &CommandLog::sink, &log);
    QCOMPARE(result.status, NativePolylineRunStatus::Success);
    QVERIFY(result.chunkSplits >= 2);
    // A refused chunk is planned again in smaller parts, but its segments may be counted only
    // once, so the total stays at 30.
    QCOMPARE(result.segments, std::uint64_t(30));
    verifyStepsReach(log.commands, points.front(), points.back());
}

void TestNativePolylineRun::refusedCommandIsRetried_data()
{
    QTest::addColumn<bool>("retry");
    QTest::newRow("retried") << true;
    QTest::newRow("not retried") << false;
}

void TestNativePolylineRun::refusedCommandIsRetried()
{
    QFETCH(bool, retry);
    const std::vector<NativePoint2D> points = NativeStreamTest::windingContour(21, 2.0, 5.0, 0);
    NativePathRunConfig c = runConfig(points.front());
    int asked = 0;
    // The callback counts its calls and agrees each time, because the incremented count is above
    // zero. Without a callback the first refusal ends the run.
    if (retry)
        c.retryAfterRejection = [&asked] { return ++asked > 0; };
    CommandLog log;
    // Calls count from zero: 25 commands, 0 to 24, are accepted and the next one is refused.
    log.refuseCall = 25;
    const NativePolylineRunResult result = InkvaneNativePath::runPolyline(points, c, &CommandLog::sink, &log);
    if (!retry) {
        QCOMPARE(result.status, NativePolylineRunStatus::StepOutputFailure);
        QCOMPARE(result.message, std::string("Native materializer sink rejected a command"));
        // Unlike a planning refusal before any output, this failure comes after 25 commands have
        // gone out, and no fallback is offered.
        QVERIFY(!result.fallbackAvailable);
        QCOMPARE(log.commands.size(), std::size_t(25));
        return;
    }
    QCOMPARE(result.status, NativePolylineRunStatus::Success);
    QCOMPARE(asked, 1);
    QCOMPARE(result.sinkRetries, std::uint64_t(1));
    // The retry starts where the accepted motion ended, so the steps still
    // lead to the end.
    QCOMPARE(log.commands[25].first, true);
    QVERIFY(std::hypot(log.commands[25].endX - log.commands[24].endX, log.commands[25].endY - log.commands[24].endY)
            < 0.1);
    verifyStepsReach(log.commands, points.front(), points.back());
}

void TestNativePolylineRun::planPolylinePlansWithoutSteps()
{
    NativePathRunConfig c = runConfig();
    const std::vector<NativePoint2D> points = NativeStreamTest::windingContour(40, 1.5, 6.0, 7);
    // planPolyline takes no sink, so planning can succeed while commandsEmitted stays at zero.
    const NativePolylineRunResult planned = InkvaneNativePath::planPolyline(points, c);
    QCOMPARE(planned.status, NativePolylineRunStatus::Success);
    QCOMPARE(planned.message, std::string("success"));
    QCOMPARE(planned.planMessage, std::string("Native path plan verified successfully"));
    QVERIFY(planned.samplesPlanned > 100);
    QCOMPARE(planned.commandsEmitted, std::uint64_t(0));

    // The same contour is refused once the grid is too small, and the planner's own message is
    // passed on as the result message.
    c.planner.maxGridPoints = 3;
    c.gridBudget = 1000000;
    const NativePolylineRunResult refused = InkvaneNativePath::planPolyline(points, c);
    QCOMPARE(refused.status, NativePolylineRunStatus::PlanningFailure);
    QCOMPARE(refused.message, std::string("Adaptive grid exceeded its point limit"));
}

INKVANE_TEST_MAIN(TestNativePolylineRun)

#include "tst_nativepolylinerun.moc"
