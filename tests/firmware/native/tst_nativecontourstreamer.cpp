/*
 * Feeds contours point by point to a streamer that plans motion in chunks and hands step commands
 * to a sink, and checks both the commands and the way a stream ends. Most tests fill a config,
 * construct the streamer with a CommandLog as its sink, and run start, addPoint and finish through
 * streamContour(). The log can refuse chosen commands, and the config callbacks serve both to
 * provoke stops and to record when a plan is tried. verifyStepsAddUp() and verifyEndsAt() then
 * compare the logged commands with the contour. A status other than Running ends the feeding.
 */
#include "common/TestMain.h"

#include "NativeStreamTestSupport.h"

#include "firmware/native/NativeContourStreamer.h"
#include "firmware/native/NativePlannerSettings.h"

#include <QRegularExpression>

#include <clocale>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using InkvaneNativePath::NativeContourStreamer;
using InkvaneNativePath::NativePoint2D;
using InkvaneNativePath::NativeStepCommand;
using InkvaneNativePath::NativeStopDecision;
using InkvaneNativePath::NativeStreamConfig;
using InkvaneNativePath::NativeStreamStatus;
using NativeStreamTest::CommandLog;
using NativeStreamTest::kStepsPerMm;
using NativeStreamTest::stepsOf;

// Lets the status be a table column, as withoutDecisionAStopIsFinal_data() needs.
Q_DECLARE_METATYPE(NativeStreamStatus)

namespace {

// Returned by memoryBudget callbacks that only want to be called: they note the moment of a
// planning attempt without limiting it.
constexpr std::uint64_t kNoMemoryLimit = std::numeric_limits<std::uint64_t>::max();

// Feed 100 mm/s, 3000 mm/s^2, 30000 mm/s^3, a consumer that always has room.
NativeStreamConfig basicConfig(double feed = 100)
{
    NativeStreamConfig c;
    c.planner = InkvaneNativePath::defaultPlannerSettings(feed, 0.005, feed, 3000, 30000);
    c.planner.cornerTolerance = 0.02; // else the head stops at every corner
    c.stepsPerMmX = c.stepsPerMmY = kStepsPerMm;
    // Room for one command and half a second of queued motion are reported at all times, so the
    // queue neither fills up nor runs dry.
    c.queueRoom = [] { return std::uint64_t(1); };
    c.queuedTime = [] { return 0.5; };
    return c;
}

// Needs at least one point. Feeding breaks off at the first status other than Running, and
// finish() is then left out, so the caller gets the status that ended the stream.
NativeStreamStatus streamContour(NativeContourStreamer &streamer, const std::vector<NativePoint2D> &contour)
{
    streamer.start(contour[0]);
    NativeStreamStatus status = NativeStreamStatus::Running;
    for (std::size_t i = 1; i < contour.size() && status == NativeStreamStatus::Running; ++i)
        status = streamer.addPoint(contour[i]);
    if (status == NativeStreamStatus::Running)
        status = streamer.finish();
    return status;
}

// The steps of all commands add up to where the last one ends.
void verifyStepsAddUp(const std::vector<NativeStepCommand> &commands, const NativePoint2D &start)
{
    // The commands must not be empty, since the last one is read below. Both ends are turned into
    // whole steps before subtracting; converting the distance instead could round to a different
    // count.
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    for (const NativeStepCommand &c : commands) {
        dx += c.dx;
        dy += c.dy;
    }
    QCOMPARE(dx, std::int64_t(stepsOf(commands.back().endX)) - stepsOf(start.x));
    QCOMPARE(dy, std::int64_t(stepsOf(commands.back().endY)) - stepsOf(start.y));
}

// Smoothed, the stream settles on the end itself; unsmoothed, the last
// command ends where the head last changed its step, the end's own step.
void verifyEndsAt(const std::vector<NativeStepCommand> &commands, const NativePoint2D &end, bool smoothed)
{
    // Expects a non-empty list, because back() on an empty vector is undefined.
    const NativeStepCommand &last = commands.back();
    const double off = std::hypot(last.endX - end.x, last.endY - end.y);
    if (smoothed) {
        QVERIFY2(off <= 1e-7, qPrintable(QString::number(off)));
        return;
    }
    QCOMPARE(stepsOf(last.endX), stepsOf(end.x));
    QCOMPARE(stepsOf(last.endY), stepsOf(end.y));
    // Sharing a step on both axes still leaves room for an offset inside that step. The bound is
    // the diagonal of one step square.
    QVERIFY(off < std::sqrt(2.0) / kStepsPerMm);
}

// Builds its own log and streamer per call, so two calls share nothing through this function.
// streamersOnTwoThreads() relies on that for its comparison.
std::vector<NativeStepCommand> streamAlone(const std::vector<NativePoint2D> &contour, double speed)
{
    CommandLog log;
    NativeContourStreamer streamer(NativeStreamTest::firmwareHeadStreamConfig(speed, contour[0]), &CommandLog::sink,
                                   &log);
    streamContour(streamer, contour);
    return log.commands;
}

} // namespace

// No state passes from one slot to the next: each test builds its own logs and streamers, and the
// one that changes the process locale puts it back.
class TestNativeContourStreamer : public QObject
{
    Q_OBJECT

private slots:
    void lookaheadMarginFollowsTheRamp_data();
    void lookaheadMarginFollowsTheRamp();
    void startThenFinishEmitsNothing();
    void twoPointsArePlannedRestToRest();
    void chunkTriggers_data();
    void chunkTriggers();
    void failingPlansShrinkTheChunk();
    void failingContinuationRestartsAtRest();
    void resumeAfterARefusalStartsAgain();
    void stopDecisionStops_data();
    void stopDecisionStops();
    void withoutDecisionAStopIsFinal_data();
    void withoutDecisionAStopIsFinal();
    void nonFinitePointFails();
    void withoutStepResolutionTheStreamFails_data();
    void withoutStepResolutionTheStreamFails();
    void firmwareHeadStreams_data();
    void firmwareHeadStreams();
    void streamersOnTwoThreads();
};

// The expected margin is 0.2 plus twice the distance of a ramp from rest to feed. A symmetric ramp
// lasts 2 * T1 + Tc at a mean of half the feed, so it covers feed * (T1 + Tc / 2). At feed 100, T1
// is about 0.0816 s and Tc is 0, which gives 0.2 + 200 * 0.0816 = 16.53 mm.
void TestNativeContourStreamer::lookaheadMarginFollowsTheRamp_data()
{
    QTest::addColumn<double>("feed");
    QTest::addColumn<double>("pathAcceleration");
    QTest::addColumn<double>("expected");
    // J = 15000: T1 = min(sqrt(100 / J), 3000 / J), no constant phase.
    const double t1 = std::sqrt(100.0 / 15000.0);
    QTest::newRow("feed 100") << 100.0 << 3000.0 << 0.2 + 2 * 100 * t1;
    // A = 500 caps T1 at 1/30 s and adds a constant phase.
    const double c1 = 500.0 / 15000.0;
    // Time at constant acceleration: 100 / 500 = 0.2 s less T1 = 0.0333 s leaves 0.1667 s. The
    // margin becomes 0.2 + 200 * (0.0333 + 0.0833), about 23.53 mm.
    const double tc = 100.0 / (15000.0 * c1) - c1;
    QTest::newRow("path acceleration 500") << 100.0 << 500.0 << 0.2 + 2 * 100 * (c1 + tc / 2);
    // Without feed there is no ramp, and the fixed part of 0.2 remains.
    QTest::newRow("no feed") << 0.0 << 3000.0 << 0.2;
}

void TestNativeContourStreamer::lookaheadMarginFollowsTheRamp()
{
    QFETCH(double, feed);
    QFETCH(double, pathAcceleration);
    QFETCH(double, expected);
    NativeStreamConfig c = basicConfig(feed);
    // Lowers the path limit alone; the other planner settings stay as basicConfig() made them.
    c.planner.pathAccelerationLimit = pathAcceleration;
    CommandLog log;
    const NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    QVERIFY(std::fabs(streamer.lookaheadMargin() - expected) < 1e-9);
    // Pins the plain number as well, independent of the formula in the table. The rows of
    // chunkTriggers_data() are worked out from this 16.53.
    if (feed == 100 && pathAcceleration == 3000)
        QVERIFY(std::fabs(streamer.lookaheadMargin() - 16.53) < 0.005);
}

void TestNativeContourStreamer::startThenFinishEmitsNothing()
{
    CommandLog log;
    NativeContourStreamer streamer(basicConfig(), &CommandLog::sink, &log);
    streamer.start({5, 5});
    QCOMPARE(streamer.status(), NativeStreamStatus::Running);
    QCOMPARE(streamer.finish(), NativeStreamStatus::Finished);
    QVERIFY(log.commands.empty());
    // A lone start point has no length, so finishing must not even try to count a chunk.
    QCOMPARE(streamer.counters().chunksPlanned, std::uint64_t(0));
    // Final: later calls give the same status.
    QCOMPARE(streamer.addPoint({6, 6}), NativeStreamStatus::Finished);
    QCOMPARE(streamer.finish(), NativeStreamStatus::Finished);
}

// One straight line of 50 mm, planned as a single chunk when finish() is called.
void TestNativeContourStreamer::twoPointsArePlannedRestToRest()
{
    CommandLog log;
    NativeContourStreamer streamer(basicConfig(), &CommandLog::sink, &log);
    streamer.start({10, 10});
    QCOMPARE(streamer.addPoint({60, 10}), NativeStreamStatus::Running);
    // 50 mm is just over the 3 x 16.53 = 49.59 mm a chunk needs, but one new point is far from the
    // 96 at which the length is first tested. The line stays buffered.
    QVERIFY(log.commands.empty());
    QCOMPARE(streamer.finish(), NativeStreamStatus::Finished);
    QCOMPARE(streamer.counters().chunksPlanned, std::uint64_t(1));
    // Counts are unsigned and cannot cancel out, so a sum of 0 means both are 0.
    QCOMPARE(streamer.counters().continuationsMoving + streamer.counters().continuationsAtRest, std::uint64_t(0));
    QVERIFY(!log.commands.empty());
    QVERIFY(log.commands.front().first);
    verifyStepsAddUp(log.commands, {10, 10});
    // basicConfig() sets no smoothing window, so the end is compared by step and not by exact
    // position.
    verifyEndsAt(log.commands, {60, 10}, false);
    // From rest and back to rest: the end commands are slow, the middle at feed.
    QVERIFY(log.commands.front().meanSpeed < 5);
    QVERIFY(log.commands.back().meanSpeed < 5);
    double fastest = 0;
    for (const NativeStepCommand &c : log.commands)
        fastest = std::max(fastest, c.meanSpeed);
    // 50 mm leaves room for both ramps, about 8.2 mm each, so the planned speed must get to the
    // full feed of 100.
    QVERIFY(std::fabs(fastest - 100) < 1e-3);
}

// firstAttempt counts the start point, so it is one more than the number of new points. At 0.1 mm,
// 480 new points make 48 mm, still under 49.59, and 512 make 51.2 mm, so the try comes with point
// 513. At 0.01 mm the pending limit forces a try at 15.36 mm or 10 mm, less than the margin
// itself, and nothing is planned.
void TestNativeContourStreamer::chunkTriggers_data()
{
    QTest::addColumn<double>("spacing");
    // QTest wants row values of exactly the column's type, hence the ull suffix on the literals
    // below.
    QTest::addColumn<qulonglong>("maxPendingPoints");
    QTest::addColumn<qulonglong>("firstAttempt");
    QTest::addColumn<bool>("planned");
    // 3 x 16.53 mm are needed; tested at 96 new points and every 32 after.
    QTest::newRow("96 points of 1 mm") << 1.0 << 1536ull << 97ull << true;
    QTest::newRow("48 mm at 96, 64 mm at 128") << 0.5 << 1536ull << 129ull << true;
    QTest::newRow("0.1 mm: at 512 points") << 0.1 << 1536ull << 513ull << true;
    QTest::newRow("0.01 mm: forced at 1536, too short") << 0.01 << 1536ull << 1537ull << false;
    // 1000 is not one of the counts 96, 128, 160 and so on, so this row shows that the forced try
    // does not wait for the next regular test.
    QTest::newRow("0.01 mm: forced at 1000, too short") << 0.01 << 1000ull << 1001ull << false;
}

void TestNativeContourStreamer::chunkTriggers()
{
    QFETCH(double, spacing);
    QFETCH(qulonglong, maxPendingPoints);
    QFETCH(qulonglong, firstAttempt);
    QFETCH(bool, planned);
    NativeStreamConfig c = basicConfig();
    c.maxPendingPoints = maxPendingPoints;
    c.gridBudget = 1000000; // no capacity cut: only length and count decide
    std::uint64_t pointsGiven = 0;
    std::vector<std::uint64_t> attempts;
    // Serves as a probe: the streamer asks for the memory budget when it tries a chunk, and the
    // callback notes how many points had been given by then.
    c.memoryBudget = [&] {
        attempts.push_back(pointsGiven);
        return kNoMemoryLimit;
    };
    CommandLog log;
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    // The contour has exactly firstAttempt points, so the first try has to fall on its last one.
    const std::vector<NativePoint2D> contour = NativeStreamTest::straightContour(firstAttempt, spacing);
    streamer.start(contour[0]);
    pointsGiven = 1;
    for (std::size_t i = 1; i < contour.size(); ++i) {
        // Counted before the call, because the probe runs inside addPoint() and must include the
        // current point.
        ++pointsGiven;
        QCOMPARE(streamer.addPoint(contour[i]), NativeStreamStatus::Running);
        if (i + 1 < contour.size())
            QVERIFY2(attempts.empty(), "a chunk tried too early");
    }
    QVERIFY(!attempts.empty());
    QCOMPARE(attempts.front(), std::uint64_t(firstAttempt));
    // A try is not yet a plan: in the forced rows attempts holds an entry while the counter stays
    // at 0 and no command comes out.
    QCOMPARE(streamer.counters().chunksPlanned != 0, planned);
    QCOMPARE(log.commands.empty(), !planned);
}

// When a plan fails, the streamer retries with fewer segments until a single one fails too; then
// the stream fails and the caller can take over the contour from the fallback point.
void TestNativeContourStreamer::failingPlansShrinkTheChunk()
{
    NativeStreamConfig c = basicConfig();
    c.planner.maxOutputSamples = 2; // every plan of real length is refused
    // The callback needs the streamer, which in turn is built from the config holding the
    // callback. The pointer is filled in after construction and before the first point, so it is
    // set when the callback runs.
    NativeContourStreamer *streamer = nullptr;
    std::vector<std::uint64_t> caps;
    c.memoryBudget = [&] {
        caps.push_back(streamer->reducedSegmentCap());
        return kNoMemoryLimit;
    };
    CommandLog log;
    NativeContourStreamer s(c, &CommandLog::sink, &log);
    streamer = &s;
    // 41 points give 40 segments of 1 mm, too few to start a chunk early, so all the attempts
    // happen in finish().
    const std::vector<NativePoint2D> contour = NativeStreamTest::straightContour(41, 1.0);
    QCOMPARE(streamContour(s, contour), NativeStreamStatus::Failed);
    // 0 means no cap yet. After that 40 segments are halved in whole numbers: 20, 10, 5, 2, 1.
    // That makes six attempts and five reductions.
    QCOMPARE(caps, (std::vector<std::uint64_t>{0, 20, 10, 5, 2, 1}));
    QCOMPARE(s.counters().segmentCapReductions, std::uint64_t(5));
    QCOMPARE(s.errorMessage(), std::string("Trajectory exceeds the configured fixed-cadence output sample limit"));
    QCOMPARE(s.lastPlanStatus().category, 8u);
    QVERIFY(s.fallbackAvailable());
    // The head has not moved, so the fallback starts at the first contour point and index 1 is the
    // next point to go to. Copying from there yields the other 40 points.
    QCOMPARE(s.fallbackStart().x, contour[0].x);
    QCOMPARE(s.fallbackStart().y, contour[0].y);
    QCOMPARE(s.fallbackStartIndex(), std::uint64_t(1));
    std::vector<NativePoint2D> pending;
    s.copyPendingPoints(s.fallbackStartIndex(), pending);
    QCOMPARE(pending.size(), std::size_t(40));
    for (std::size_t i = 0; i < pending.size(); ++i)
        QCOMPARE(pending[i].x, contour[i + 1].x);
    QVERIFY(log.commands.empty());
}

void TestNativeContourStreamer::failingContinuationRestartsAtRest()
{
    // A 20 mm first chunk fits the output limit; the long continuations that
    // follow it do not, and are retried from the end of the active plan.
    NativeStreamConfig c = basicConfig();
    c.planner.maxOutputSamples = 150;
    c.firstChunkByLength = true;
    c.firstChunkMinLength = 20;
    CommandLog log;
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    const std::vector<NativePoint2D> contour = NativeStreamTest::windingContour(300, 1.0, 1.0, 40);
    // Copied into a string because later setlocale calls may overwrite the buffer behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // These locales write a decimal comma. The diagnostic must keep its decimal point even so,
    // which the pattern below checks. A name that is not installed returns null and the next is
    // tried; with none installed the test runs in the locale it had.
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name))
            break;
    }
    const NativeStreamStatus status = streamContour(streamer, contour);
    // Restored before the first check, since a failing QCOMPARE returns from the function at once
    // and would leave the locale changed for later tests.
    std::setlocale(LC_ALL, previous.c_str());
    QCOMPARE(status, NativeStreamStatus::Finished);
    // Shows that the limit was really hit during a hand-over; without this the test could pass on
    // a stream that had no trouble.
    QVERIFY(streamer.counters().handoffFailures >= 1);
    QVERIFY(streamer.counters().continuationsAtRest >= 1);
    const QString diagnostic = QString::fromStdString(streamer.lastDiagnostic());
    const QString real = QStringLiteral("-?\\d+\\.\\d{6}");
    // Both uses of the bracketed %1 are captures: the first is v0, the second the lookahead. The
    // other numbers are checked for their form only.
    const QRegularExpression form(QStringLiteral("^Trajectory exceeds the configured fixed-cadence output sample limit "
                                                 "\\(v0=(%1), a0=%1, at s=%1, measured=%1, allowed=%1, chunkLength=%1, "
                                                 "segments=\\d+, final=[01], iteration=\\d+, segmentCap=\\d+, "
                                                 "fittingEnd=\\d+, buffered=\\d+, lookahead=(%1)\\)$")
                                      .arg(real));
    const QRegularExpressionMatch match = form.match(diagnostic);
    QVERIFY2(match.hasMatch(), qPrintable(diagnostic));
    // A start speed above 0 proves that the refused plan was to take over from a moving head, not
    // to begin at rest.
    QVERIFY(match.captured(1).toDouble() > 0);
    // QString::number uses the C locale, so both sides have a decimal point and six places.
    QCOMPARE(match.captured(2), QString::number(streamer.lookaheadMargin(), 'f', 6));
    // The retry from rest must neither lose nor repeat steps, so the sum is taken over the whole
    // log.
    verifyStepsAddUp(log.commands, contour.front());
    verifyEndsAt(log.commands, contour.back(), false);
}

// Kind 2 tells the streamer to resume and kind 1 to stop. The first decision here resumes; a
// second one would stop the stream and fail the test.
void TestNativeContourStreamer::resumeAfterARefusalStartsAgain()
{
    NativeStreamConfig c = basicConfig();
    int decisions = 0;
    c.stopDecision = [&] {
        NativeStopDecision d;
        d.kind = decisions++ == 0 ? 2 : 1;
        d.index = -1;
        return d;
    };
    CommandLog log;
    // Calls are counted from 0, so this refuses the 41st. Refused commands are not logged, which
    // makes entry 40 the first one after the resume.
    log.refuseCall = 40;
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    const std::vector<NativePoint2D> contour = NativeStreamTest::windingContour(200, 1.0, 2.0, 60);
    QCOMPARE(streamContour(streamer, contour), NativeStreamStatus::Finished);
    QCOMPARE(decisions, 1);
    QCOMPARE(streamer.counters().resumes, std::uint64_t(1));
    // Checked first because entry 40 and the range from it onwards are read below.
    QCOMPARE(log.commands.size() > 41, true);
    // The refused command was the 41st; the stream began again at the first
    // point, at rest, with a fresh start.
    for (std::size_t i = 0; i < log.commands.size(); ++i)
        QCOMPARE(log.commands[i].first, i == 0 || i == 40);
    QVERIFY(log.commands[40].meanSpeed < 5);
    // The first 40 commands left the head partway along the contour. The stream then began anew,
    // so only the later commands add up from the first point to the last.
    const std::vector<NativeStepCommand> again(log.commands.begin() + 40, log.commands.end());
    verifyStepsAddUp(again, contour.front());
    verifyEndsAt(again, contour.back(), false);
}

void TestNativeContourStreamer::stopDecisionStops_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("refused command") << false;
    QTest::newRow("cancelled") << true;
}

// The same decision to stop is reached in two ways, through the sink's refusal or through the
// cancel callback, and both must end as Stopped, not Failed.
void TestNativeContourStreamer::stopDecisionStops()
{
    QFETCH(bool, cancel);
    NativeStreamConfig c = basicConfig();
    int decisions = 0;
    c.stopDecision = [&] {
        ++decisions;
        NativeStopDecision d;
        d.kind = 1;
        return d;
    };
    CommandLog log;
    // The cancel callback watches the log, so it turns true once 30 commands are through and stays
    // true, as the log does not shrink.
    if (cancel)
        c.cancelled = [&log] { return log.commands.size() >= 30; };
    else
        log.refuseFrom = 30;
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    const std::vector<NativePoint2D> contour = NativeStreamTest::windingContour(400, 1.0, 2.0, 60);
    QCOMPARE(streamContour(streamer, contour), NativeStreamStatus::Stopped);
    QCOMPARE(decisions, 1);
    // Stopped is final: neither a new point nor finish() starts the stream again.
    QCOMPARE(streamer.addPoint({0, 0}), NativeStreamStatus::Stopped);
    QCOMPARE(streamer.finish(), NativeStreamStatus::Stopped);
    // A cancel is seen when the streamer next asks, so some commands more may have passed. A
    // refusal takes effect on the command itself, leaving exactly 30.
    if (cancel)
        QVERIFY(log.commands.size() >= 30);
    else
        QCOMPARE(log.commands.size(), std::size_t(30));
}

// Without a stopDecision callback the cause sets the outcome: a cancel ends as Stopped with no
// message, a refused command as Failed with the sink's message.
void TestNativeContourStreamer::withoutDecisionAStopIsFinal_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<NativeStreamStatus>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("cancelled") << 0 << NativeStreamStatus::Stopped << QString();
    QTest::newRow("refused command") << 1 << NativeStreamStatus::Failed
                                     << QStringLiteral("Native materializer sink rejected a command");
    QTest::newRow("refused while finishing") << 2 << NativeStreamStatus::Failed
                                             << QStringLiteral("Native materializer sink rejected a command");
}

void TestNativeContourStreamer::withoutDecisionAStopIsFinal()
{
    QFETCH(int, cause);
    QFETCH(NativeStreamStatus, status);
    QFETCH(QString, message);
    const std::vector<NativePoint2D> contour = NativeStreamTest::windingContour(150, 1.0, 2.0, 60);
    NativeStreamConfig c = basicConfig();
    CommandLog log;
    std::uint64_t cancelPolls = 0;
    if (cause == 0) {
        // The && counts a poll only once 10 commands are logged, so cancelPolls is the number of
        // times the streamer was told to cancel. The comparison with 0 is true after the
        // increment.
        c.cancelled = [&] { return log.commands.size() >= 10 && ++cancelPolls > 0; };
    } else if (cause == 1) {
        log.refuseCall = 10;
    } else {
        // With smoothing the head reaches the end only while the filters
        // settle, after the last plan is emitted.
        c.smoothingWindow1 = c.smoothingWindow2 = 0.02;
        // Refuses a command that ends within 1e-6 mm of the contour's last point.
        log.refuseRadius = 1e-6;
        log.refuseNear = contour.back();
    }
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    QCOMPARE(streamContour(streamer, contour), status);
    QCOMPARE(QString::fromStdString(streamer.errorMessage()), message);
    // Unlike a plan that cannot be made, a stop from outside offers no fallback.
    QVERIFY(!streamer.fallbackAvailable());
    // Nothing was pushed again after the stop.
    if (cause == 0)
        QCOMPARE(cancelPolls, std::uint64_t(1));
    else
        QCOMPARE(log.calls, std::uint64_t(log.commands.size() + 1));
    // A long log confirms that the refusal came near the end and not among the early commands.
    if (cause == 2)
        QVERIFY(log.commands.size() > 100);
}

void TestNativeContourStreamer::nonFinitePointFails()
{
    CommandLog log;
    NativeContourStreamer streamer(basicConfig(), &CommandLog::sink, &log);
    streamer.start({0, 0});
    QCOMPARE(streamer.addPoint({1, 0}), NativeStreamStatus::Running);
    // The finite point before it was accepted, so the failure comes from the NaN itself and is
    // reported at once, not at finish().
    QCOMPARE(streamer.addPoint({std::nan(""), 0}), NativeStreamStatus::Failed);
    QCOMPARE(streamer.errorMessage(), std::string("Native contour point is non-finite"));
    QVERIFY(!streamer.fallbackAvailable());
    // A good point does not revive the stream; Failed is as final as Finished.
    QCOMPARE(streamer.addPoint({2, 0}), NativeStreamStatus::Failed);
    QCOMPARE(streamer.finish(), NativeStreamStatus::Failed);
}

// The number is the size of the contour, start included: 1 means start and finish with nothing
// between. A usable config finishes in that case, as startThenFinishEmitsNothing() shows, but this
// one must still fail.
void TestNativeContourStreamer::withoutStepResolutionTheStreamFails_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("no points") << 1;
    QTest::newRow("a line") << 2;
}

void TestNativeContourStreamer::withoutStepResolutionTheStreamFails()
{
    QFETCH(int, points);
    // Even a caller that always resumes gets an end: resuming cannot make
    // the step output usable.
    NativeStreamConfig c = basicConfig();
    // With 0 steps per mm no distance can be expressed in steps.
    c.stepsPerMmX = c.stepsPerMmY = 0;
    int decisions = 0;
    c.stopDecision = [&decisions] {
        ++decisions;
        NativeStopDecision d;
        d.kind = 2;
        return d;
    };
    CommandLog log;
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    QCOMPARE(streamContour(streamer, NativeStreamTest::straightContour(std::size_t(points), 30.0)),
             NativeStreamStatus::Failed);
    QCOMPARE(streamer.errorMessage(), std::string("Invalid native materializer input"));
    // If the callback were asked, its answer would be to resume each time, and the stream might
    // not end. So the error must be raised without asking.
    QCOMPARE(decisions, 0);
    QVERIFY(log.commands.empty());
}

void TestNativeContourStreamer::firmwareHeadStreams_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<bool>("smoothing");
    // The suite takes the first two seeds and every fourth after them;
    // scripts/replay-sweep.sh sets the stride to 1 and takes all sixteen.
    const int stride = qEnvironmentVariableIntValue("INKVANE_SWEEP_STRIDE");
    // An unset or non-numeric variable reads as 0 and falls back to 4. That selects seeds 1, 2, 5,
    // 9 and 13, each with and without smoothing.
    const quint64 every = stride > 0 ? quint64(stride) : 4;
    for (quint64 seed = 1; seed <= 16; ++seed) {
        if (seed > 2 && (seed - 1) % every != 0)
            continue;
        QTest::addRow("seed %llu", seed) << seed << true;
        QTest::addRow("seed %llu, no smoothing", seed) << seed << false;
    }
}

void TestNativeContourStreamer::firmwareHeadStreams()
{
    QFETCH(quint64, seed);
    QFETCH(bool, smoothing);
    const std::vector<NativePoint2D> contour = NativeStreamTest::seededContour(seed);
    // Seeds divisible by 3 run at 300, the others at 150; with the default stride only seed 9 is a
    // fast one.
    const double speed = seed % 3 == 0 ? 300 : 150;
    const NativeStreamConfig c = NativeStreamTest::firmwareHeadStreamConfig(speed, contour[0], smoothing);
    CommandLog log;
    NativeContourStreamer streamer(c, &CommandLog::sink, &log);
    const NativeStreamStatus status = streamContour(streamer, contour);
    // Near repeats are left out here as the streamer leaves them out, so its indices, such as
    // fallbackStartIndex() and sourceIndex, can be used on this list.
    const std::vector<NativePoint2D> kept = NativeStreamTest::keptPoints(contour, c.duplicateTolerance);
    QVERIFY2(status == NativeStreamStatus::Finished || status == NativeStreamStatus::Failed,
             streamer.errorMessage().c_str());
    // Failed is allowed for a seeded contour, but only with a usable fallback: the pending points
    // must be exactly the kept points from the fallback index onwards. The checks after this block
    // apply to finished streams.
    if (status == NativeStreamStatus::Failed) {
        QVERIFY2(streamer.fallbackAvailable(), streamer.errorMessage().c_str());
        std::vector<NativePoint2D> pending;
        streamer.copyPendingPoints(streamer.fallbackStartIndex(), pending);
        QCOMPARE(pending.size(), kept.size() - std::size_t(streamer.fallbackStartIndex()));
        for (std::size_t i = 0; i < pending.size(); ++i) {
            QCOMPARE(pending[i].x, kept[streamer.fallbackStartIndex() + i].x);
            QCOMPARE(pending[i].y, kept[streamer.fallbackStartIndex() + i].y);
        }
        if (!log.commands.empty())
            verifyStepsAddUp(log.commands, contour.front());
        return;
    }
    // If the contour shrinks to one point there is nothing to move along, and an empty log is the
    // right result.
    if (kept.size() < 2) {
        QVERIFY(log.commands.empty());
        return;
    }
    QVERIFY(!log.commands.empty());
    verifyStepsAddUp(log.commands, contour.front());
    verifyEndsAt(log.commands, kept.back(), smoothing);
    // The limit is the set speed with a small relative and a small absolute allowance for
    // rounding.
    const double speedLimit = speed * (1 + 2e-8) + 1e-7;
    for (std::size_t i = 0; i < log.commands.size(); ++i) {
        const NativeStepCommand &command = log.commands[i];
        // One unbroken stream has one beginning, so the flag belongs on command 0 alone. A
        // hand-over between chunks must not set it.
        QCOMPARE(command.first, i == 0);
        QVERIFY2(command.meanSpeed <= speedLimit, qPrintable(QString::number(command.meanSpeed, 'g', 17)));
    }
    if (smoothing)
        return;
    // Unsmoothed, the head stays on the thinned contour and its speed changes
    // no faster than the acceleration allows, across hand-overs too.
    const double A = 3000;
    for (std::size_t i = 0; i < log.commands.size(); ++i) {
        const NativeStepCommand &command = log.commands[i];
        // The range ends after point sourceIndex + 1, so it includes the segment that starts at
        // sourceIndex, and it reaches back 160 points at most. For index 500 it covers points 342
        // to 501. Being near some distant part of the contour therefore does not count.
        const std::size_t to = std::min<std::size_t>(std::size_t(command.sourceIndex) + 2, kept.size());
        const std::size_t from = to > 160 ? to - 160 : 0;
        const std::vector<NativePoint2D> near(kept.begin() + std::ptrdiff_t(from), kept.begin() + std::ptrdiff_t(to));
        const double off = NativeStreamTest::distanceToPolyline({command.endX, command.endY}, near);
        QVERIFY2(off <= 0.03 + 1e-6, qPrintable(QStringLiteral("command %1 lies %2 mm off").arg(i).arg(off)));
        if (i == 0)
            continue;
        const NativeStepCommand &before = log.commands[i - 1];
        // A mean speed is reached somewhere within its command, so two neighbouring means are at
        // most both durations apart in time. Two commands of 1000 us may differ by 3000 * 1e-6 *
        // 2000 = 6 mm/s.
        const double allowed = A * 1e-6 * double(before.durationUs + command.durationUs);
        QVERIFY2(std::fabs(command.meanSpeed - before.meanSpeed) <= allowed * (1 + 1e-6) + 1e-6,
                 qPrintable(QStringLiteral("speed jumps from %1 to %2 at command %3")
                                .arg(before.meanSpeed)
                                .arg(command.meanSpeed)
                                .arg(i)));
    }
}

// Two streamers running at once must give the same commands as each does alone. Any state shared
// between them would show up as a difference.
void TestNativeContourStreamer::streamersOnTwoThreads()
{
    const std::vector<NativePoint2D> a = NativeStreamTest::windingContour(1500, 1.0, 3.0, 60);
    const std::vector<NativePoint2D> b = NativeStreamTest::seededContour(7, 1500);
    // The single runs come first and serve as the reference. Contours and speeds differ, so a
    // mix-up between the two threads cannot go unnoticed.
    const std::vector<NativeStepCommand> aloneA = streamAlone(a, 150);
    const std::vector<NativeStepCommand> aloneB = streamAlone(b, 300);
    std::vector<NativeStepCommand> threadA;
    std::vector<NativeStepCommand> threadB;
    // Each thread writes to its own vector, and the results are read only after both joins, so no
    // lock is needed.
    std::thread first([&] { threadA = streamAlone(a, 150); });
    std::thread second([&] { threadB = streamAlone(b, 300); });
    first.join();
    second.join();
    // Two empty logs would compare as equal, so the reference runs must have produced something.
    QVERIFY(!aloneA.empty());
    QVERIFY(!aloneB.empty());
    // Equal sizes are checked first because the loops index both lists by the reference's length.
    QCOMPARE(threadA.size(), aloneA.size());
    QCOMPARE(threadB.size(), aloneB.size());
    for (std::size_t i = 0; i < aloneA.size(); ++i)
        QVERIFY(NativeStreamTest::sameCommand(threadA[i], aloneA[i]));
    for (std::size_t i = 0; i < aloneB.size(); ++i)
        QVERIFY(NativeStreamTest::sameCommand(threadB[i], aloneB[i]));
}

// As the class with Q_OBJECT is defined in this .cpp, moc's output is included after it.
INKVANE_TEST_MAIN(TestNativeContourStreamer)

#include "tst_nativecontourstreamer.moc"
