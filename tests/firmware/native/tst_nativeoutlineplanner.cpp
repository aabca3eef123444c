/*
 * Runs the native outline planner on small paths and checks the returned status, the samples and
 * the plan object. Data slots pair a path with a configuration; the tests feed them to
 * planNativePath, which returns samples in its status, or to makePlan, which hands back a plan
 * that yields samples by index. Successful motions go through motionBreaks, which recomputes
 * times, positions, limits and peaks from path and configuration. Many comparisons are exact, down
 * to the last bit of a double, so they rely on planning being deterministic: two calls with equal
 * input must agree. Cancellation is driven through a callback whose counters are shared between
 * its copies.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativeOutlinePlanner.h"

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace NativePlannerTest;

// Lets QTest keep a configuration in a data row and QFETCH read it back. The macro specialises a
// template of the global namespace, so it has to stay outside the unnamed namespace below.
Q_DECLARE_METATYPE(FirmwareMirror::NativePlanning::NativePathPlannerConfig)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

plan::NativePathPlannerConfig lineConfig()
{
    // The last argument is the sampling period in seconds, here 1 ms.
    return plannerConfig(50, 200, 1000, 10000, 0.001);
}

// The defaults at a feed that long polylines still plan within the output
// sample limit.
plan::NativePathPlannerConfig polylineConfig()
{
    return plannerConfig(100, 200, 1000, 10000, 0.005);
}

// Compares with == and no tolerance, so a change in the last bit of one field counts as a
// difference, and a NaN makes a sample differ even from itself.
bool sameSample(const plan::NativePlannerSample &a, const plan::NativePlannerSample &b)
{
    return a.time == b.time && a.arcLength == b.arcLength && a.speed == b.speed && a.acceleration == b.acceleration
        && a.jerk == b.jerk && a.x == b.x && a.y == b.y && a.velocityX == b.velocityX && a.velocityY == b.velocityY
        && a.accelerationX == b.accelerationX && a.accelerationY == b.accelerationY && a.jerkX == b.jerkX
        && a.jerkY == b.jerkY && a.primitiveIndex == b.primitiveIndex;
}

// Of the peaks only speed and Y jerk are compared; the samples carry the rest, since peaks are
// their maxima. Sizes are compared before the loop, so indexing b with a's range stays in bounds.
bool sameStatus(const plan::NativePlanStatus &a, const plan::NativePlanStatus &b)
{
    if (a.category != b.category || a.code != b.code || a.message != b.message || a.attempt != b.attempt
        || a.sampleCount != b.sampleCount || a.plannedDuration != b.plannedDuration || a.gridPoints != b.gridPoints
        || a.speedPeak != b.speedPeak || a.jerkYPeak != b.jerkYPeak || a.samples.size() != b.samples.size())
        return false;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        if (!sameSample(a.samples[i], b.samples[i]))
            return false;
    }
    return true;
}

// Everything a verified motion promises, over all its samples and pieces.
QString motionBreaks(const geo::NativePath &path, const plan::NativePathPlannerConfig &config,
                     const plan::NativePlanStatus &status, const std::vector<plan::TimePiece> &pieces)
{
    // The result is empty when nothing is broken, otherwise it names the first breach found. The
    // pieces must belong to a plan of the same path and configuration as the status.
    const std::vector<plan::NativePlannerSample> &samples = status.samples;
    const double h = config.samplingPeriod;
    const double A = plan::scalarAcceleration(config);
    // This jerk comes from the configuration alone. A plan that succeeded after its jerk was
    // lowered, say to 0.7 J0, is still held against J0 itself.
    const double J0 = plan::scalarJerk(config);
    // The empty case must leave here: the size minus one and samples.back() further down need at
    // least one sample.
    if (samples.empty() || samples.size() != status.sampleCount)
        return QStringLiteral("%1 samples for a count of %2").arg(samples.size()).arg(status.sampleCount);
    // n samples span n - 1 periods: 1001 samples at 0.001 s last 1 s. The comparison is exact, so
    // the planner has to form the product the same way.
    if (status.outputDuration != double(samples.size() - 1) * h)
        return QStringLiteral("output duration");
    // Starts below zero so that a first sample at arc length 0 does not count as a fall.
    double largest = -1.0;
    // The sample type serves as an accumulator of absolute maxima; its time, position and index
    // fields play no part.
    plan::NativePlannerSample peaks;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const plan::NativePlannerSample &s = samples[i];
        const QString where = QStringLiteral(" at sample %1 (s = %2)").arg(i).arg(s.arcLength);
        // Time is index times period, not a running sum. Adding h again and again would gather
        // rounding error and fail this exact test.
        if (s.time != double(i) * h)
            return QStringLiteral("time") + where;
        // The motion along the path is held to the feed and the scalar limits, its X and Y
        // components to the limits of their own axis. The names only serve the failure text.
        const struct
        {
            const char *name;
            double value;
            double limit;
        } limits[] = {{"speed", s.speed, config.feed},
                      {"acceleration", s.acceleration, A},
                      {"jerk", s.jerk, J0},
                      {"X velocity", s.velocityX, config.maxVelocityX},
                      {"Y velocity", s.velocityY, config.maxVelocityY},
                      {"X acceleration", s.accelerationX, config.maxAccelerationX},
                      {"Y acceleration", s.accelerationY, config.maxAccelerationY},
                      {"X jerk", s.jerkX, config.maxJerkX},
                      {"Y jerk", s.jerkY, config.maxJerkY}};
        for (const auto &limit : limits) {
            if (!plan::withinTolerance(limit.value, limit.limit, config))
                return QStringLiteral("%1 %2 above %3").arg(QLatin1String(limit.name)).arg(limit.value).arg(limit.limit)
                    + where;
        }
        // Measured against the largest arc length so far, not the previous sample, so tiny falls
        // that each stay within the tolerance cannot add up unnoticed.
        if (s.arcLength < largest - config.absoluteTolerance)
            return QStringLiteral("arc length falls") + where;
        largest = std::max(largest, s.arcLength);
        // The position must equal, bit for bit, what the path gives at the sample's own arc
        // length, and the primitive index must name the segment found there. An arc length without
        // a point fails first, before the dereference.
        const std::optional<geo::NativePathPoint> point = geo::evaluateAtArcLength(path, s.arcLength);
        if (!point || point->position.x != s.x || point->position.y != s.y || point->segmentIndex != s.primitiveIndex)
            return QStringLiteral("position off the path") + where;
        peaks.speed = std::max(peaks.speed, std::fabs(s.speed));
        peaks.acceleration = std::max(peaks.acceleration, std::fabs(s.acceleration));
        peaks.jerk = std::max(peaks.jerk, std::fabs(s.jerk));
        peaks.velocityX = std::max(peaks.velocityX, std::fabs(s.velocityX));
        peaks.velocityY = std::max(peaks.velocityY, std::fabs(s.velocityY));
        peaks.accelerationX = std::max(peaks.accelerationX, std::fabs(s.accelerationX));
        peaks.accelerationY = std::max(peaks.accelerationY, std::fabs(s.accelerationY));
        peaks.jerkX = std::max(peaks.jerkX, std::fabs(s.jerkX));
        peaks.jerkY = std::max(peaks.jerkY, std::fabs(s.jerkY));
    }
    // Exact comparison is right here because a maximum picks one of the values and rounds nothing.
    if (peaks.speed != status.speedPeak || peaks.acceleration != status.accelerationPeak
        || peaks.jerk != status.jerkPeak || peaks.velocityX != status.velocityXPeak
        || peaks.velocityY != status.velocityYPeak || peaks.accelerationX != status.accelerationXPeak
        || peaks.accelerationY != status.accelerationYPeak || peaks.jerkX != status.jerkXPeak
        || peaks.jerkY != status.jerkYPeak)
        return QStringLiteral("peaks differ from the samples' maxima");

    const plan::NativePlannerSample &last = samples.back();
    const std::optional<geo::NativePathPoint> end = geo::evaluateAtArcLength(path, path.totalLength);
    // Arc length and position are both tested, each to 1e-9, since the last sample need not hit
    // the end to the last bit.
    if (std::fabs(last.arcLength - path.totalLength) > 1e-9
        || std::hypot(last.x - end->position.x, last.y - end->position.y) > 1e-9)
        return QStringLiteral("last sample short of the end");
    // Only when both ends ask for exactly zero speed and acceleration must the last sample be
    // exactly at rest; configurations with moving ends skip that check.
    const bool restToRest = config.startSpeed == 0 && config.endSpeed == 0 && config.startAcceleration == 0
        && config.endAcceleration == 0;
    if (restToRest && (last.speed != 0.0 || last.acceleration != 0.0))
        return QStringLiteral("last sample not at rest: %1 %2").arg(last.speed, 0, 'g', 17).arg(last.acceleration, 0, 'g', 17);

    // Running sum of the durations in piece order. Each start time must equal it exactly, so a
    // planner that summed in another order could fail here by rounding alone.
    double time = 0.0;
    // Slack for the speed step across a skipped interval: the smaller axis velocity limit scaled
    // by the relative tolerance, plus the absolute one.
    const double speedSlack = std::min(config.maxVelocityX, config.maxVelocityY) * config.relativeTolerance
        + config.absoluteTolerance;
    const double accelerationSlack = A * config.relativeTolerance + config.absoluteTolerance;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const plan::TimePiece &p = pieces[k];
        // Holds for the first piece too, which has to start at time 0.
        if (p.startTime != time)
            return QStringLiteral("piece %1 starts at %2, not %3").arg(k).arg(p.startTime).arg(time);
        time += p.duration;
        if (k == 0)
            continue;
        const plan::TimePiece &q = pieces[k - 1];
        // Pieces that touch at the same arc length must agree exactly in speed and acceleration;
        // the slacks apply only across a gap.
        if (p.startArcLength == q.endArcLength) {
            if (p.startSpeed != q.endSpeed || p.startAcceleration != q.endAcceleration)
                return QStringLiteral("pieces %1 and %2 do not meet").arg(k - 1).arg(k);
            continue;
        }
        // A skipped interval lies between them, within its bounds.
        const double gap = p.startArcLength - q.endArcLength;
        // Written as !(gap > 0) so that an overlap and a NaN both fail. A gap may reach 5 % of the
        // distance covered in one period at the faster neighbouring speed, but no more than 1e-6.
        // With h = 0.001, a speed of 50 gives 0.0025 and the cap decides, while 0.01 gives 5e-7.
        // Two neighbours at rest allow no gap.
        if (!(gap > 0) || gap > std::min(1e-6, 0.05 * h * std::max(std::fabs(q.endSpeed), std::fabs(p.startSpeed)))
            || std::fabs(p.startSpeed - q.endSpeed) > speedSlack
            || std::fabs(p.startAcceleration - q.endAcceleration) > accelerationSlack)
            return QStringLiteral("gap between pieces %1 and %2").arg(k - 1).arg(k);
    }
    // After the loop the sum covers all pieces, so skipped intervals add no time to the planned
    // duration.
    if (time != status.plannedDuration)
        return QStringLiteral("planned duration");
    return {};
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data fills the rows for the test
// it is named after. Slots keep no state in the object, so they do not depend on each other's
// order.
class TestNativeOutlinePlanner : public QObject
{
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void exhaustedAttempts_data();
    void exhaustedAttempts();
    void correctionZones_data();
    void correctionZones();
    void zonesMerge();
    void makePlanReplacesThePlan();
    void verifiedMotion_data();
    void verifiedMotion();
    void planObjectReproducesTheSamples();
    void threadsShareNothing();
    void everyPollCancels();
};

void TestNativeOutlinePlanner::validation_data()
{
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<plan::NativePathPlannerConfig>("config");
    // A category of -1 is no planner category: it marks a row that passes validation but must fail
    // later in planning.
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const geo::NativePath line = polylinePath({{0, 0}, {30, 0}});
    const geo::NativePath empty = polylinePath({});
    const plan::NativePathPlannerConfig good = lineConfig();
    // Broken in two ways on purpose: combined with the empty path, it shows which complaint comes
    // first.
    plan::NativePathPlannerConfig invalid = good;
    invalid.feed = kNaN;
    invalid.maxGridPoints = 0;
    // Each row starts from a fresh copy of the good configuration, so the change it names is its
    // only departure from a valid one.
    const auto with = [&](auto change) {
        plan::NativePathPlannerConfig c = good;
        change(c);
        return c;
    };
    const QString options = QStringLiteral("Native planner options are outside their valid ranges");

    // The path's emptiness is reported before the NaN feed or the zero grid limit.
    QTest::newRow("empty path, invalid configuration") << empty << invalid << 2 << 1 << "Native path is empty";
    // Cancellation outranks even the empty path, so the planner has to poll before it looks at the
    // path.
    QTest::newRow("empty path, cancelled")
        << empty << with([](auto &c) { c.cancelled = [] { return true; }; }) << 9 << 31
        << "Native path planning was cancelled";
    // Three points make two lines with a single interior join, yet three join entries are passed.
    const geo::NativePath mismatched = geo::makeNativePath(
        NativeGeometryTest::lineSegments({{0, 0}, {10, 0}, {20, 0}}), {{}, {}, {}}, {}, geo::NativeArcLengthOptions{});
    QTest::newRow("join count mismatch") << mismatched << good << 2 << 11
                                         << "Native path interior join metadata count does not match its segment count";
    QTest::newRow("NaN feed") << line << with([](auto &c) { c.feed = kNaN; }) << 1 << 2
                              << "Planner configuration contains a non-finite value";
    QTest::newRow("infinite start acceleration") << line << with([](auto &c) { c.startAcceleration = 1.0 / 0.0; }) << 1
                                                 << 2 << "Planner configuration contains a non-finite value";
    QTest::newRow("feed 0") << line << with([](auto &c) { c.feed = 0; }) << 1 << 3 << "Requested feed must be positive";
    // Takes the same zero feed through the settings conversion, which must pass it on unchanged
    // rather than replace it with a usable value.
    QTest::newRow("feed 0 through the settings")
        << line << InkvaneNativePath::toPlannerConfig(InkvaneNativePath::defaultPlannerSettings(0, 0.001, 200, 1000, 10000))
        << 1 << 3 << "Requested feed must be positive";
    QTest::newRow("sampling period 0") << line << with([](auto &c) { c.samplingPeriod = 0; }) << 1 << 4
                                       << "Sampling period must be positive";
    QTest::newRow("zero jerk limit") << line << with([](auto &c) { c.maxJerkY = 0; }) << 1 << 5
                                     << "Every X/Y velocity, acceleration and jerk limit must be positive";
    // An infinite axis limit gets the code for limits, 5, and not the code for non-finite values,
    // 2, that an infinite start acceleration gets.
    QTest::newRow("infinite X velocity") << line << with([](auto &c) { c.maxVelocityX = 1.0 / 0.0; }) << 1 << 5
                                         << "Every X/Y velocity, acceleration and jerk limit must be positive";
    // Code 6 is shared by three different messages from here on, so the code alone does not tell
    // which check refused the input.
    QTest::newRow("negative start speed") << line << with([](auto &c) { c.startSpeed = -1; }) << 1 << 6
                                          << "Scalar velocities and optional scalar limits cannot be negative";
    QTest::newRow("negative scalar jerk") << line << with([](auto &c) { c.scalarJerkLimit = -1; }) << 1 << 6
                                          << "Scalar velocities and optional scalar limits cannot be negative";
    QTest::newRow("spacing below its floor")
        << line << with([](auto &c) { c.maxGridSpacing = 0.5 * c.minGridSpacing; }) << 1 << 6 << options;
    // A factor of 1 would leave a correction zone as fast as before, so the range ends below it.
    QTest::newRow("zone speed factor 1") << line << with([](auto &c) { c.zoneSpeedFactor = 1; }) << 1 << 6 << options;
    // These rows sit at the edge of the refused range: 2 grid points, 1 output sample and 0
    // correction passes are each too few.
    QTest::newRow("2 grid points") << line << with([](auto &c) { c.maxGridPoints = 2; }) << 1 << 6 << options;
    QTest::newRow("1 output sample") << line << with([](auto &c) { c.maxOutputSamples = 1; }) << 1 << 6 << options;
    QTest::newRow("no correction passes") << line << with([](auto &c) { c.maxCorrectionPasses = 0; }) << 1 << 6
                                          << options;
    QTest::newRow("negative tolerance") << line << with([](auto &c) { c.absoluteTolerance = -1e-9; }) << 1 << 6
                                        << options;
    QTest::newRow("boundary mode 2") << line << with([](auto &c) { c.boundaryMode = 2; }) << 1 << 6
                                     << "Closed-path boundary mode is invalid";
    // Mode 1 asks for a periodic motion, which needs a path that returns to its start; the line
    // does not.
    QTest::newRow("periodic open path") << line << with([](auto &c) { c.boundaryMode = 1; }) << 1 << 7
                                        << "Periodic boundary mode requires a closed native path";
    const geo::NativePath circle =
        NativeGeometryTest::closedPath({geo::NativeSegment(geo::makeNativeFullCircle({0, 0}, 5, true))});
    // The circle is closed, so the check gets as far as the speeds. They must match exactly: a
    // difference of 1e-7 is refused.
    QTest::newRow("periodic with unequal speeds") << circle << with([](auto &c) {
        c.boundaryMode = 1;
        c.startSpeed = 1;
        c.endSpeed = 1.0000001;
    }) << 3 << 8 << "Periodic start/end scalar states must be exactly equal";
    // Two equal points give a path that is not empty but has no length, hence code 9 and not code
    // 1.
    QTest::newRow("zero length") << polylinePath({{1, 1}, {1, 1}}) << good << 2 << 9
                                 << "Native path has zero usable length";
    // What validation lets through.
    QTest::newRow("spacing equal to its floor")
        << line << with([](auto &c) { c.maxGridSpacing = c.minGridSpacing = 0.5; }) << 0 << 0
        << "Native path plan verified successfully";
    QTest::newRow("negative start acceleration passes validation")
        << line << with([](auto &c) { c.startAcceleration = -1; }) << -1 << 0 << QString();
}

void TestNativeOutlinePlanner::validation()
{
    QFETCH(geo::NativePath, path);
    QFETCH(plan::NativePathPlannerConfig, config);
    QFETCH(int, category);
    QFETCH(int, code);
    QFETCH(QString, message);
    const plan::NativePlanStatus status = plan::planNativePath(path, config);
    // For these rows the validator has to raise nothing, and the planner must still fail with a
    // category beyond 1, which the configuration errors use.
    if (category < 0) {
        QVERIFY(!plan::validatePlannerInput(path, config));
        QVERIFY(status.category > 1);
        return;
    }
    QCOMPARE(QString::fromStdString(status.message), message);
    QCOMPARE(int(status.category), category);
    QCOMPARE(int(status.code), code);
    // Attempts count from 0. Refused input never gets to a second one, and the row that succeeds
    // must do so without a retry.
    QCOMPARE(status.attempt, 0u);
    // A refusal carries no leftovers: its numbers are zero and its sample list is empty.
    if (category != 0) {
        QCOMPARE(status.arcLength, 0.0);
        QCOMPARE(status.value, 0.0);
        QCOMPARE(status.sampleCount, std::uint64_t(0));
        QVERIFY(status.samples.empty());
    }
}

void TestNativeOutlinePlanner::exhaustedAttempts_data()
{
    QTest::addColumn<unsigned>("passes");
    // Attempts are numbered from 0, so the last is passes + R. With 3 passes there are 3 + 2 + 1 =
    // 6 attempts, numbered 0 to 5.
    QTest::addColumn<unsigned>("lastAttempt");
    // Each failure of the time law lowers the jerk, to 0.7 J0 and then to
    // the floor 0.49 J0 (R = 2), before the next ones make zones; the call
    // ends after passes + R + 1 attempts.
    QTest::newRow("3 passes") << 3u << 3u + 2u;
    QTest::newRow("5 passes") << 5u << 5u + 2u;
}

void TestNativeOutlinePlanner::exhaustedAttempts()
{
    QFETCH(unsigned, passes);
    QFETCH(unsigned, lastAttempt);
    // A period of one second makes the first candidate of every moving
    // interval 0.05 s, far too slow for its 0.625 mm, and a budget of one
    // evaluation leaves no other: every attempt's time law fails.
    plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000, 1.0);
    config.maxCorrectionPasses = passes;
    config.maxPieceEvaluations = 1;
    // The callback may be copied along with the configuration; the shared pointer keeps one count
    // for all copies.
    auto polls = std::make_shared<int>(0);
    // Counts each poll and never cancels, since the incremented count is not below zero.
    config.cancelled = [polls] { return ++*polls < 0; };
    const plan::NativePlanStatus status = plan::planNativePath(polylinePath({{0, 0}, {10, 0}}), config);
    QCOMPARE(status.category, 7u);
    QCOMPARE(status.code, 18u);
    QVERIFY2(QString::fromStdString(status.message)
                 .startsWith(QStringLiteral("No monotonic bounded-jerk quintic time piece is feasible (v0=")),
             status.message.c_str());
    // The shortest duration tried is 0.05 of the period, which is 0.05 s for a period of 1 s.
    QVERIFY(QString::fromStdString(status.message).endsWith(QStringLiteral(", minT=0.050000)")));
    QCOMPARE(status.attempt, lastAttempt);
    QVERIFY(status.segmentEnd > status.segmentStart);
    // A failed piece is reported with the middle of its interval as its arc length.
    QCOMPARE(status.arcLength, 0.5 * (status.segmentStart + status.segmentEnd));
    // Shows that the planner polled for cancellation even though no attempt succeeded.
    QVERIFY(*polls > 0);
}

void TestNativeOutlinePlanner::correctionZones_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("segmentStart");
    QTest::addColumn<double>("segmentEnd");
    QTest::addColumn<double>("arcLength");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("spacingFactor");
    // maxGridSpacing 1: the piece widened by 2 mm on each side, within [0, 30].
    QTest::newRow("verification issue") << 25 << 10.0 << 11.0 << 10.5 << 8.0 << 13.0 << 0.5;
    // Code 18 is the infeasible time piece of exhaustedAttempts. Its zone is slowed like the
    // others, but the grid spacing stays as it is.
    QTest::newRow("infeasible piece keeps its spacing") << 18 << 10.0 << 11.0 << 10.5 << 8.0 << 13.0 << 1.0;
    // 0.5 - 2 is cut off at 0, while 1 + 2 = 3 is kept. Near the end, 29 - 2 = 27 is kept and 29.5
    // + 2 is cut off at 30.
    QTest::newRow("near the start") << 20 << 0.5 << 1.0 << 0.7 << 0.0 << 3.0 << 0.5;
    QTest::newRow("near the end") << 20 << 29.0 << 29.5 << 29.2 << 27.0 << 30.0 << 0.5;
    // The piece at 40 lies past the length of 30, so the zone is built around the arc length
    // instead: 15 - 2 = 13 to 15 + 2 = 17.
    QTest::newRow("piece beyond the path falls back to the arc length") << 21 << 40.0 << 40.0 << 15.0 << 13.0 << 17.0 << 0.5;
}

void TestNativeOutlinePlanner::correctionZones()
{
    QFETCH(int, code);
    QFETCH(double, segmentStart);
    QFETCH(double, segmentEnd);
    QFETCH(double, arcLength);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, spacingFactor);
    plan::PlanIssue issue;
    issue.code = code;
    issue.segmentStart = segmentStart;
    issue.segmentEnd = segmentEnd;
    issue.arcLength = arcLength;
    // The last argument is the path length that bounds the zone's end.
    const plan::CorrectionZone zone = plan::correctionZoneFor(issue, lineConfig(), 30.0);
    QCOMPARE(zone.start, start);
    QCOMPARE(zone.end, end);
    // The speed factor is the same for each code; only the spacing factor depends on what failed.
    QCOMPARE(zone.speedFactor, 0.82);
    QCOMPARE(zone.spacingFactor, spacingFactor);
}

void TestNativeOutlinePlanner::zonesMerge()
{
    // The input is deliberately out of order, since the result must come back sorted by start. [1,
    // 5] contains [3, 4] and takes in the zone that begins 1e-13 after its end; the gap of 0.1
    // before 7.1 is too wide to bridge.
    const std::vector<plan::CorrectionZone> merged = plan::mergeCorrectionZones({
        {20, 24, 0.82, 0.5},
        {1, 5, 0.82, 1.0},
        {5 + 1e-13, 7, 0.9, 0.5},
        {3, 4, 0.7, 1.0},
        {7.1, 8, 0.82, 1.0},
    });
    QCOMPARE(merged.size(), std::size_t(3));
    QCOMPARE(merged[0].start, 1.0);
    QCOMPARE(merged[0].end, 7.0);
    // A merged zone keeps the smallest value of each factor separately: the speed factor 0.7 comes
    // from [3, 4], the spacing factor 0.5 from the zone ending at 7.
    QCOMPARE(merged[0].speedFactor, 0.7);
    QCOMPARE(merged[0].spacingFactor, 0.5);
    QCOMPARE(merged[1].start, 7.1);
    QCOMPARE(merged[2].start, 20.0);
}

void TestNativeOutlinePlanner::makePlanReplacesThePlan()
{
    std::unique_ptr<plan::NativePlan> plan;
    geo::NativePath source = polylinePath({{0, 0}, {10, 0}, {10, 10}});
    // Copied beforehand, because the path is moved into makePlan on the next line and its lengths
    // go with it.
    const std::vector<double> starts = source.startLengths;
    plan::NativePlanStatus status = plan::makePlan(std::move(source), lineConfig(), plan);
    QCOMPARE(status.category, 0u);
    QVERIFY(plan);
    // The segments were taken over by the plan, not copied.
    QVERIFY(source.segments.empty());
    QCOMPARE(plan::NativePlan::plannedPath(plan)->startLengths, starts);
    QCOMPARE(status.sampleCount, plan::NativePlan::lastSampleIndex(plan) + 1);
    // The count is filled in, but the samples and peaks are not: the plan object yields samples by
    // index when asked.
    QVERIFY(status.samples.empty());
    QCOMPARE(status.speedPeak, 0.0);

    // A failed plan leaves nothing, not even the plan held before.
    plan::NativePathPlannerConfig bad = lineConfig();
    // The pointer still holds the plan from the first call, which makes the null check below
    // meaningful.
    bad.feed = 0;
    status = plan::makePlan(polylinePath({{0, 0}, {10, 0}}), bad, plan);
    QCOMPARE(status.category, 1u);
    QVERIFY(!plan);

    // The consumer is dropped: a plan object never streams.
    plan::NativePathPlannerConfig consuming = lineConfig();
    int consumed = 0;
    consuming.sampleConsumer = [&consumed](const plan::NativePlannerSample &) { return ++consumed > 0; };
    status = plan::makePlan(polylinePath({{0, 0}, {10, 0}}), consuming, plan);
    QCOMPARE(status.category, 0u);
    QCOMPARE(consumed, 0);
    QVERIFY(plan::NativePlan::hasMotion(plan));
}

void TestNativeOutlinePlanner::verifiedMotion_data()
{
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<plan::NativePathPlannerConfig>("config");
    // False allows the planner to refuse the row, provided it does so with a known status; true
    // makes a refusal a failure.
    QTest::addColumn<bool>("mustSucceed");

    QTest::newRow("30 mm line") << polylinePath({{0, 0}, {30, 0}}) << lineConfig() << true;
    QTest::newRow("L of two 10 mm lines") << polylinePath({{0, 0}, {10, 0}, {10, 10}}) << lineConfig() << true;
    QTest::newRow("closed 40 mm square") << NativeGeometryTest::square(10) << lineConfig() << true;
    // With moving ends the exact rest check of motionBreaks does not apply, but its other checks
    // do.
    plan::NativePathPlannerConfig moving = lineConfig();
    moving.startSpeed = 20;
    moving.endSpeed = 10;
    QTest::newRow("30 mm line between moving ends") << polylinePath({{0, 0}, {30, 0}}) << moving << true;
    // Each fixture is planned under four configurations, so its name is extended to keep the rows
    // apart.
    for (const PathFixture &f : pathFixtures(24)) {
        QTest::newRow(qPrintable(f.name + QStringLiteral(", defaults"))) << f.path << polylineConfig() << false;
        plan::NativePathPlannerConfig corners = polylineConfig();
        corners.cornerDeviation = 0.02;
        QTest::newRow(qPrintable(f.name + QStringLiteral(", corner deviation"))) << f.path << corners << false;
        QTest::newRow(qPrintable(f.name + QStringLiteral(", firmware head"))) << f.path << firmwareHeadConfig()
                                                                              << false;
        // Curves held by their centripetal acceleration: the ellipse arc
        // verifies only at its fourth attempt.
        QTest::newRow(qPrintable(f.name + QStringLiteral(", centripetal")))
            << f.path << plan::withScalarJerkLimit(plannerConfig(200, 400, 1000, 40000, 0.005), 10000) << false;
    }
    // Ends in motion take the stretched output map.
    plan::NativePathPlannerConfig flying = polylineConfig();
    flying.startSpeed = 30;
    flying.endSpeed = 20;
    // Ramps at nearly constant acceleration: the time law needs the jerk
    // lowered twice before it succeeds.
    const plan::NativePathPlannerConfig hard = plan::withScalarJerkLimit(plannerConfig(300, 600, 1000, 1e7, 0.005), 1e6);
    for (const PathFixture &f : pathFixtures(12)) {
        // The two configurations below are tried on polylines only.
        if (!f.name.startsWith(QLatin1String("polyline")))
            continue;
        QTest::newRow(qPrintable(f.name + QStringLiteral(", moving ends"))) << f.path << flying << false;
        QTest::newRow(qPrintable(f.name + QStringLiteral(", hard ramps"))) << f.path << hard << false;
    }
}

void TestNativeOutlinePlanner::verifiedMotion()
{
    QFETCH(geo::NativePath, path);
    QFETCH(plan::NativePathPlannerConfig, config);
    QFETCH(bool, mustSucceed);
    const plan::NativePlanStatus status = plan::planNativePath(path, config);
    if (status.category != 0) {
        QVERIFY2(!mustSucceed, status.message.c_str());
        // Category 9 is left out because nothing cancels these plans, and 0 was handled above.
        QVERIFY2(status.category >= 1 && status.category <= 8, status.message.c_str());
        QVERIFY2(isTabledStatus(status.category, status.code, status.message), status.message.c_str());
        // A refused row passes without its motion being checked; this line in the log is the only
        // trace of that.
        qInfo("refused: (%u, %u) %s", status.category, status.code, status.message.c_str());
        return;
    }
    QCOMPARE(QString::fromStdString(status.message), QStringLiteral("Native path plan verified successfully"));
    QCOMPARE(status.code, 0u);
    // The attempt that was verified must also be the one the call ended with.
    QCOMPARE(status.verifiedAttempt, status.attempt);
    QVERIFY(status.gridPoints >= 2);
    // The time pieces come from a second planning run, while the samples come from the first. The
    // exact comparisons of start times and duration therefore hold only if both runs give the same
    // plan.
    std::unique_ptr<plan::NativePlan> plan;
    const plan::NativePlanStatus planned = plan::makePlan(path, config, plan);
    QCOMPARE(planned.category, 0u);
    const QString broken = motionBreaks(path, config, status, plan->timePieces());
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

void TestNativeOutlinePlanner::planObjectReproducesTheSamples()
{
    const std::vector<std::pair<geo::NativePath, plan::NativePathPlannerConfig>> cases = {
        {polylinePath({{0, 0}, {10, 0}, {10, 10}}), lineConfig()},
        {polylinePath(randomPolyline(7)), polylineConfig()},
        {ellipseArcFixture(), polylineConfig()},
    };
    // Plans each case both ways. The status numbers must match exactly before the samples are
    // compared one by one.
    for (const auto &[path, config] : cases) {
        const plan::NativePlanStatus direct = plan::planNativePath(path, config);
        QCOMPARE(direct.category, 0u);
        std::unique_ptr<plan::NativePlan> plan;
        const plan::NativePlanStatus planned = plan::makePlan(path, config, plan);
        QCOMPARE(planned.category, 0u);
        QCOMPARE(planned.sampleCount, direct.sampleCount);
        QCOMPARE(planned.plannedDuration, direct.plannedDuration);
        QCOMPARE(planned.outputDuration, direct.outputDuration);
        // Compared as index plus one, so both ways must end on the same sample; the loop can then
        // ask the plan for each index of the direct list.
        QCOMPARE(plan::NativePlan::lastSampleIndex(plan) + 1, std::uint64_t(direct.samples.size()));
        for (std::uint64_t i = 0; i < direct.samples.size(); ++i) {
            plan::NativePlannerSample sample;
            QVERIFY(plan::NativePlan::sampleAt(plan, i, sample));
            QVERIFY2(sameSample(sample, direct.samples[i]), qPrintable(QString::number(i)));
        }
    }
}

void TestNativeOutlinePlanner::threadsShareNothing()
{
    std::vector<std::pair<geo::NativePath, plan::NativePathPlannerConfig>> jobs;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        // Seeds divisible by 3 take the firmware head configuration and odd seeds a corner
        // deviation. Seeds 1, 2, 3 and 6 already cover the four combinations.
        plan::NativePathPlannerConfig config = seed % 3 == 0 ? firmwareHeadConfig() : polylineConfig();
        config.cornerDeviation = seed % 2 ? 0.02 : 0.0;
        jobs.emplace_back(polylinePath(randomPolyline(100 + seed)), config);
    }
    // The reference results are finished on this thread before any other starts.
    std::vector<plan::NativePlanStatus> alone;
    for (const auto &[path, config] : jobs)
        alone.push_back(plan::planNativePath(path, config));

    // Sized before the threads start, so no write can move the storage. Each index belongs to one
    // thread, which is why no lock is needed.
    std::vector<plan::NativePlanStatus> together(jobs.size());
    std::vector<std::thread> threads;
    // Thread t takes jobs t, t + 4 and t + 8, so the 12 jobs are split three to a thread.
    for (std::size_t t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing its own; the vectors captured
        // by reference outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < jobs.size(); i += 4)
                together[i] = plan::planNativePath(jobs[i].first, jobs[i].second);
        });
    }
    // All threads are joined before the first QVERIFY: a failing one returns from the slot, and
    // destroying a thread that is still joinable would terminate the program.
    for (std::thread &thread : threads)
        thread.join();
    int verified = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        QVERIFY2(sameStatus(alone[i], together[i]), qPrintable(QString::number(i)));
        verified += alone[i].category == 0;
    }
    // At least half of the 12 plans must succeed, or the comparison would mostly be one of
    // refusals without samples.
    QVERIFY(verified >= 6);
}

void TestNativeOutlinePlanner::everyPollCancels()
{
    // A cancel request stays, from whichever poll first sees it.
    const geo::NativePath path = polylinePath({{0, 0}, {10, 0}, {10, 10}});
    plan::NativePathPlannerConfig config = lineConfig();
    config.cornerDeviation = 0.02;
    auto calls = std::make_shared<int>(0);
    // Starts at the largest int, so the first run is never cancelled and only counts its polls.
    auto from = std::make_shared<int>(std::numeric_limits<int>::max());
    // The test is >= and not ==, so once poll k has seen the request, each later poll sees it too.
    config.cancelled = [calls, from] { return ++*calls >= *from; };
    QCOMPARE(plan::planNativePath(path, config).category, 0u);
    const int polls = *calls;
    // Makes sure the loop below covers a fair number of polls and does not pass by having almost
    // nothing to do.
    QVERIFY(polls > 100);
    // Run k is first told to stop at its k-th poll. Up to there it repeats the uncancelled run, so
    // even k = polls is reached, and the very last poll must still turn a finished plan into a
    // cancelled one.
    for (int k = 1; k <= polls; ++k) {
        *calls = 0;
        *from = k;
        const plan::NativePlanStatus status = plan::planNativePath(path, config);
        QVERIFY2(status.category == 9 && status.code == 31, qPrintable(QStringLiteral("poll %1 of %2").arg(k).arg(polls)));
        QCOMPARE(QString::fromStdString(status.message), QStringLiteral("Native path planning was cancelled"));
        // Samples already computed before a late cancellation must not be handed out.
        QVERIFY(status.samples.empty());
    }
}

// The moc include that follows supplies the meta-object code of the class; a Q_OBJECT class
// declared in a .cpp needs it there, and QTest finds the slots through it.
INKVANE_TEST_MAIN(TestNativeOutlinePlanner)
#include "tst_nativeoutlineplanner.moc"
