/*
 * Tests how an outline block is cut by the native streamer, from its configuration to the finished
 * segments. A head travels to the contour's start, the streamer turns points into step commands,
 * and a queue of 511 commands holds them back before they reach the sink as segments. The tests
 * check the configuration and the queue on their own, then run replayNativeOutline and compare it
 * with the same stream driven by hand. Outcomes besides a plain cut are a fallback to the combined
 * planner, a stop of the job and a cancelled run, told apart by the notes, head.stopped and the
 * segments. Much of the timing is observed by counting how often the sink is asked whether it was
 * cancelled.
 */
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/BufferSink.h"
#include "firmware/ContourError.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/FwCombinedPlanner.h"
#include "firmware/NativeOutlineReplay.h"
#include "firmware/NativeQueue.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplayMachine.h"
#include "firmware/StepGrid.h"
#include "firmware/native/NativeContourStreamer.h"
#include "firmware/native/NativeStreamConfig.h"

#include <QRandomGenerator>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>

using FirmwareMotion::kStepsPerMm;
using FirmwareMotion::onStepGrid;
using FirmwareReplay::Machine;
using FirmwareReplay::Internal::BufferSink;
using FirmwareReplay::Internal::Head;
using FirmwareReplay::Internal::Mark;
using FirmwareReplay::Internal::NativeQueue;
using FirmwareReplay::Internal::OutlineBlock;
using FirmwareReplay::Internal::Segment;
using FirmwareReplay::Internal::Sink;
using FirmwareReplay::Internal::nativeOutlineTestHook;
using FirmwareReplay::Internal::replayNativeOutline;
using FirmwareReplay::Internal::streamConfig;
using InkvaneNativePath::NativeContourStreamer;
using InkvaneNativePath::NativeStepCommand;
using InkvaneNativePath::NativeStreamConfig;
using InkvaneNativePath::NativeStreamStatus;

namespace {

// 0.0144 mm, the inverse of the 69.444 steps per mm that the configuration test expects.
constexpr double kStep = 72.0 / 5000.0; // mm
// What retainFrom() answers before the queue has taken any command: no source point has to be
// kept.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Builds the block through a job block and outlineBlock(). Tests that need the coordinates the
// replay works on read them back from block.contours.
OutlineBlock outline(const QVector<QPolygonF> &contours, double cutSpeed = 100, double minPower = 0,
                     double maxPower = 50, const Machine &machine = Machine())
{
    const FirmwareJob::Block block =
        ReplayTest::cutBlock(contours, ReplayTest::outlineSettings(cutSpeed, 400, minPower, maxPower));
    return FirmwareReplay::Internal::outlineBlock(block, 0, machine);
}

// Closed: the first corner is repeated at the end, so the contour has five points and the cut
// returns to its start.
QPolygonF square(double x, double y, double side)
{
    return QPolygonF(QVector<QPointF>{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}});
}

// Records everything, counts how often it is asked whether the run was
// cancelled, and answers yes from a given question on.
class PollingSink : public Sink
{
public:
    // 0 stands for a sink that is not cancelled; questions are counted from 1.
    explicit PollingSink(quint64 cancelFromPoll = 0) : m_cancelFrom(cancelFromPoll) {}

    void push(const Segment &segment) override
    {
        // Keeps the number of questions asked before the first cut segment came out, which shows
        // how long the queue held everything back. It stays -1 without a cut.
        if (segment.kind == Segment::Cut && pollsAtFirstCut < 0)
            pollsAtFirstCut = qint64(polls);
        segments.append(segment);
    }
    void mark(Mark &&mark) override { marks.append(std::move(mark)); }
    // A const override that counts, hence the mutable members. From the chosen question on the
    // answer stays yes, and the first yes notes how many segments had arrived, so that a test can
    // tell what was pushed afterwards.
    bool cancelled() const override
    {
        ++polls;
        const bool cancel = m_cancelFrom > 0 && polls >= m_cancelFrom;
        if (cancel && segmentsAtCancel < 0)
            segmentsAtCancel = segments.size();
        return cancel;
    }

    QVector<Segment> segments;
    QVector<Mark> marks;
    mutable quint64 polls = 0;
    qint64 pollsAtFirstCut = -1;
    mutable int segmentsAtCancel = -1;

private:
    quint64 m_cancelFrom;
};

// Adds in double, as thousands of short float durations summed in float would lose digits.
double durationSum(const QVector<Segment> &segments)
{
    double sum = 0.0;
    for (const Segment &segment : segments)
        sum += double(segment.duration);
    return sum;
}

// The head's stream of a contour done by hand from the head's pieces: the
// travel, the queue, the streamer with the head's settings, one question to
// the sink before each point as the head asks it, then optionally the end
// of the stream and the queue drained.
struct HandStream
{
    // Questions asked up to the last point, before finish() can ask more.
    quint64 pollsAfterPoints = 0;
    quint64 queuedTicks = 0;
    NativeStreamStatus status = NativeStreamStatus::Running;
    std::string errorMessage;
    FirmwareMirror::NativePlanning::NativePlanStatus lastPlan;
};

// Takes the head by value, so the caller's head stays at its start and can be used for the replay
// too. The sink receives the travel as well as the cut.
HandStream streamByHand(const OutlineBlock &block, const QPolygonF &contour, Head head, PollingSink &sink,
                        bool finish)
{
    HandStream stream;
    head.moveTo(contour.first().x(), contour.first().y(), block.travelSpeed, block.machine, true, sink);
    // Made after the travel, because the queue starts from the position the head has reached. It
    // is declared before the streamer, which holds a pointer to it, and so outlives it.
    NativeQueue queue(sink, block.maxPower, block.minPower, head.x, head.y);
    const NativeStreamConfig config = streamConfig(block, head, queue);
    NativeContourStreamer streamer(config, &NativeQueue::onStepCommand, &queue);
    streamer.start({contour.first().x(), contour.first().y()});
    for (int i = 1; i < contour.size(); ++i) {
        // The answer is ignored; the call keeps the count of questions in step with the head's.
        sink.cancelled();
        stream.status = streamer.addPoint({contour.at(i).x(), contour.at(i).y()});
        if (stream.status > NativeStreamStatus::Finished)
            break;
    }
    stream.pollsAfterPoints = sink.polls;
    if (finish) {
        // A stream that has already ended or failed is not finished again, but the queue is
        // drained either way, since commands made before a failure are still waiting in it.
        if (stream.status == NativeStreamStatus::Running)
            stream.status = streamer.finish();
        queue.drain();
    }
    // A running total of what was put in, so draining the queue does not lower it.
    stream.queuedTicks = queue.queuedTicks();
    stream.errorMessage = streamer.errorMessage();
    stream.lastPlan = streamer.lastPlanStatus();
    return stream;
}

double distanceToPolyline(const QPointF &p, const QPolygonF &polyline)
{
    // A polyline of fewer than two points has no segment and leaves the distance infinite.
    double best = std::numeric_limits<double>::infinity();
    for (int i = 1; i < polyline.size(); ++i)
        best = std::min(best, double(FirmwareReplay::Internal::pointSegmentDistance(p, polyline.at(i - 1), polyline.at(i))));
    return best;
}

// Where the checks of a cut fail, or an empty text: every duration above
// 0; powers 0 or within [minPower, maxPower]; no cut segment faster than
// the cut speed by more than 5 %, except the first one after a travel (or
// the contour's start), which may close the head's rounding to its step
// grid; the cut ending within one step of the contour's last point.
QString cutProblem(const QVector<Segment> &segments, const QPolygonF &contour, const OutlineBlock &block)
{
    QPointF from = contour.first();
    bool afterTravel = true;
    for (int i = 0; i < segments.size(); ++i) {
        const Segment &segment = segments.at(i);
        // Written as a negation so that a NaN duration fails too.
        if (!(segment.duration > 0.0f))
            return QStringLiteral("segment %1 lasts %2 s").arg(i).arg(double(segment.duration));
        if (segment.kind == Segment::Cut) {
            const double power = double(segment.power);
            if (power != 0.0 && (power < block.minPower || power > block.maxPower))
                return QStringLiteral("segment %1 at power %2").arg(i).arg(power);
            const double speed = ReplayTest::segmentSpeed(from, segment);
            // The speed is taken from the end of the previous segment, whichever kind that was.
            // The first cut segment is let off because it starts from the contour's exact point,
            // while the head stands on the nearest step.
            if (!afterTravel && speed > 1.05 * block.cutSpeed)
                return QStringLiteral("segment %1 at %2 mm/s").arg(i).arg(speed);
            afterTravel = false;
        } else {
            afterTravel = true;
        }
        // Moves along on travels too, so a cut after a travel is measured from where the travel
        // ended.
        from = QPointF(segment.x, segment.y);
    }
    const double miss = std::hypot(from.x() - contour.last().x(), from.y() - contour.last().y());
    if (miss > kStep)
        return QStringLiteral("the cut ends %1 mm from its last point").arg(miss);
    return QString();
}

double uniform(QRandomGenerator &random, double from, double to) { return from + random.bounded(to - from); }

// Seeded contours of lines, arcs as polylines, sharp corners and repeated
// points, on the machine's side of the origin.
QPolygonF randomContour(QRandomGenerator &random)
{
    QPolygonF contour;
    QPointF at(50 + random.bounded(100.0), 50 + random.bounded(100.0));
    double heading = random.bounded(6.28);
    contour.append(at);
    const int pieces = 1 + random.bounded(8);
    for (int piece = 0; piece < pieces; ++piece) {
        switch (random.bounded(5)) {
        case 0: // a line
        case 1: { // a long one, which may take a slow cut past the planner's reach
            // One line in five is 30 to 150 mm long. The others run from 0.2 mm to 30 mm, uniform
            // in the logarithm, so short edges are as common as long ones.
            const double length = random.bounded(5) == 0 ? uniform(random, 30, 150) : 0.2 * std::pow(150.0, random.bounded(1.0));
            heading += uniform(random, -1.0, 1.0);
            at += QPointF(std::cos(heading), std::sin(heading)) * length;
            contour.append(at);
            break;
        }
        case 2: { // an arc, as a polyline
            const double radius = 1 + random.bounded(40.0);
            const double turn = (random.bounded(2) ? 1 : -1) * uniform(random, 0.2, 3.14);
            const int steps = 3 + random.bounded(40);
            // The chords have equal length, radius x |turn| / steps: a radius of 10 turned by 1
            // rad in 10 steps gives chords of 1 mm.
            for (int k = 1; k <= steps; ++k) {
                const double h = heading + turn * k / steps;
                at += QPointF(std::cos(h), std::sin(h)) * (radius * std::fabs(turn) / steps);
                contour.append(at);
            }
            heading += turn;
            break;
        }
        case 3: { // a sharp corner
            // A turn of 2.6 to 3.14 rad, 149° to 180°, sends the path nearly back over itself.
            heading += (random.bounded(2) ? 1 : -1) * uniform(random, 2.6, 3.14);
            at += QPointF(std::cos(heading), std::sin(heading)) * uniform(random, 0.5, 12.0);
            contour.append(at);
            break;
        }
        default: // a repeated point
            contour.append(at);
            break;
        }
    }
    if (contour.size() < 2)
        contour.append(at + QPointF(3, 0));
    // The machine has no negative positions.
    const QRectF bounds = contour.boundingRect();
    // Shifts the contour just far enough for its bounds to start at 5 mm: a left edge at -20 moves
    // by 25, one already past 5 not at all.
    return contour.translated(std::max(0.0, 5 - bounds.left()), std::max(0.0, 5 - bounds.top()));
}

} // namespace

class TestNativeOutlineReplay : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void streamConfigFromLimits_data();
    void streamConfigFromLimits();
    void streamConfigCallbacksAnswerFromTheQueue();

    void queueDelaysBy511();
    void queueEntry_data();
    void queueEntry();
    void queuePowerLatch();
    void cancelledSinkRefusesCommands();

    void shortContourWaitsForStreamEnd();
    void squareAtDefaultLimits();
    void refusedPlanFallsBack();
    void edgeLongerThanAPlanFallsBack_data();
    void edgeLongerThanAPlanFallsBack();
    void nonFinitePointStops();
    void cancelBetweenPointsDropsTheQueue();
    void testHookStops();
    void randomContours();
};

// Qt Test calls this after each test function and each data row, also after a failure, so a hook
// set by one test cannot stop a contour in the next.
void TestNativeOutlineReplay::cleanup() { nativeOutlineTestHook() = nullptr; }

void TestNativeOutlineReplay::streamConfigFromLimits_data()
{
    QTest::addColumn<double>("jerk");
    QTest::addColumn<double>("positionError");
    QTest::addColumn<double>("jump");   // 0: the smoothing fields keep their defaults
    QTest::addColumn<double>("window"); // s
    // e = f32(0.08), N = cbrt(16 e² J), T = sqrt(N / J), or N / A once N / T
    // passes A = 3000 (at J = 1e6 N / T is about 6840).
    QTest::newRow("default limits") << 30000.0 << 0.08 << 14.536964526039458 << 0.022012848161955673;
    // sqrt(46.78 / 1e6) would be 0.00684 s, but that asks for an acceleration of 6840, so the
    // window becomes 46.78 / 3000 = 0.0156 s.
    QTest::newRow("acceleration bound") << 1e6 << 0.08 << 46.78428311426569 << 0.015594761038088564;
    QTest::newRow("no position error") << 30000.0 << 0.0 << 0.0 << 0.0;
}

void TestNativeOutlineReplay::streamConfigFromLimits()
{
    QFETCH(double, jerk);
    QFETCH(double, positionError);
    QFETCH(double, jump);
    QFETCH(double, window);
    Machine machine;
    machine.cutJerk = jerk;
    machine.maxPositionError = positionError;
    const OutlineBlock block = outline({square(10, 10, 20)}, 120, 0, 50, machine);
    QCOMPARE(block.cutSpeed, 120.0);
    // The queue and the configuration get this position directly, without a travel, which would
    // round it to the step grid.
    Head head(machine);
    // 12.5 and -12.5 steps: halves away from zero.
    head.x = 0.18;
    head.y = -0.18;
    // Confirms the premise: only on an exact half does the start step show which way rounding
    // goes.
    QCOMPARE(head.x * kStepsPerMm, 12.5);
    BufferSink sink;
    NativeQueue queue(sink, block.maxPower, block.minPower, head.x, head.y);
    const NativeStreamConfig config = streamConfig(block, head, queue);

    const InkvaneNativePath::NativePlannerSettings &p = config.planner;
    // The block's cut speed serves as the feed and as the limit of both axes.
    QCOMPARE(p.feed, 120.0);
    QCOMPARE(p.samplingPeriod, 0.005);
    QCOMPARE(p.maxVelocityX, 120.0);
    QCOMPARE(p.maxVelocityY, 120.0);
    QCOMPARE(p.maxAccelerationX, 3000.0);
    QCOMPARE(p.maxAccelerationY, 3000.0);
    QCOMPARE(p.pathAccelerationLimit, 3000.0);
    QCOMPARE(p.maxJerkX, jerk);
    QCOMPARE(p.maxJerkY, jerk);
    QCOMPARE(p.pathJerkLimit, jerk);
    // 320 samples at the period of 0.005 s cover 1.6 s, the longest motion one plan can hold. The
    // fallback tests for long edges rest on this number.
    QCOMPARE(p.maxGridPoints, quint64(320));
    QCOMPARE(p.maxOutputSamples, quint64(320));
    QCOMPARE(p.maxGridSpacing, 4.0);
    QCOMPARE(p.contactLimit, 128u);
    QCOMPARE(p.maxProfileIterations, 6u);
    QCOMPARE(p.cornerTolerance, 0.02);
    QVERIFY(p.limitCornersBySegmentLength);

    // Compared field by field with the head's configuration wherever the head is expected to leave
    // a value alone, so the test needs no copy of those defaults.
    const InkvaneNativePath::NativeStreamConfig defaults;
    if (jump > 0) {
        // The bound passes through single precision on the way, so the expected value is the float
        // nearest to 0.08, widened again.
        const double e = double(0.08f);
        QVERIFY(std::fabs(p.maxCornerVelocityJump - jump) < 1e-12 * jump);
        QVERIFY(std::fabs(config.smoothingWindow1 - window) < 1e-12 * window);
        QCOMPARE(config.smoothingWindow2, config.smoothingWindow1);
        // The squares of the two equal windows added up: 2 x 0.0220² is about 0.000969 at the
        // default limits.
        QVERIFY(std::fabs(p.smoothingTimeSquares - 2 * window * window) < 1e-12 * window * window);
        QCOMPARE(p.smoothingErrorBound, e);
        QCOMPARE(config.resamplePeriod, 0.001);
        if (jerk == 30000.0)
            QVERIFY(std::fabs(p.smoothingTimeSquares - 0.000969) < 1e-6);
    } else {
        // Without an allowed position error there is no corner jump, and the smoothing fields stay
        // as a fresh configuration has them.
        QCOMPARE(p.maxCornerVelocityJump, 0.0);
        QCOMPARE(p.smoothingTimeSquares, defaults.planner.smoothingTimeSquares);
        QCOMPARE(p.smoothingErrorBound, defaults.planner.smoothingErrorBound);
        QCOMPARE(config.smoothingWindow1, defaults.smoothingWindow1);
        QCOMPARE(config.smoothingWindow2, defaults.smoothingWindow2);
        QCOMPARE(config.resamplePeriod, defaults.resamplePeriod);
    }

    QCOMPARE(config.simplifyTolerance, 0.01);
    QCOMPARE(config.simplifyDuplicateTolerance, 0.02);
    QCOMPARE(config.segmentCap, quint64(64));
    QVERIFY(!config.memoryBudget);
    QCOMPARE(config.stepsPerMmX, 69.44444444444444);
    QCOMPARE(config.stepsPerMmY, 69.44444444444444);
    // 12.5 steps become 13 and -12.5 become -13; rounding halves upwards would give -12 for the
    // second.
    QCOMPARE(config.startStepX, 13);
    QCOMPARE(config.startStepY, -13);
    QCOMPARE(config.maxQueuedTime, 1.0);
    QVERIFY(config.firstChunkByLength);
    QCOMPARE(config.firstChunkMinPoints, quint64(2));
    QCOMPARE(config.firstChunkMinLength, 5.0);
    // What the head leaves alone.
    QCOMPARE(config.duplicateTolerance, defaults.duplicateTolerance);
    QCOMPARE(config.maxPointsPerCommand, defaults.maxPointsPerCommand);
    QCOMPARE(config.refillBelow, defaults.refillBelow);
}

// The configuration's callbacks have to report the queue's state at the time of the call, so the
// same config object is asked before and after commands go in.
void TestNativeOutlineReplay::streamConfigCallbacksAnswerFromTheQueue()
{
    const OutlineBlock block = outline({square(10, 10, 20)});
    const Head head(block.machine);
    std::atomic<bool> cancel{false};
    // The sink reads the flag through the pointer, so setting it later cancels a run that is
    // already set up.
    BufferSink sink(&cancel);
    NativeQueue queue(sink, 50, 0, 0, 0);
    const NativeStreamConfig config = streamConfig(block, head, queue);
    QVERIFY(config.queueRoom && config.queuedTime && config.cancelled && config.stopDecision && config.retainFrom);
    // An empty queue offers its whole capacity, holds no time and sets no limit on which source
    // points may be dropped.
    QCOMPARE(config.queueRoom(), quint64(511));
    QCOMPARE(config.queuedTime(), 0.0);
    QCOMPARE(config.retainFrom(), kNoLimit);
    for (int i = 0; i < 3; ++i) {
        NativeStepCommand command;
        command.endX = 1 + i;
        command.durationUs = 2000;
        command.sourceIndex = 7 + i;
        QVERIFY(NativeQueue::onStepCommand(command, &queue));
    }
    QCOMPARE(config.queueRoom(), quint64(508));
    // Three commands of 2000 µs. The oldest one still queued came from source point 7, so points
    // from 7 on have to be retained.
    QCOMPARE(config.queuedTime(), 0.006);
    QCOMPARE(config.retainFrom(), quint64(7));
    QVERIFY(!config.cancelled());
    cancel = true;
    QVERIFY(config.cancelled());
    // The stop carries no position of its own: both coordinates are 0 and the index is -1.
    const InkvaneNativePath::NativeStopDecision decision = config.stopDecision();
    QCOMPARE(decision.kind, 1);
    QCOMPARE(decision.x, 0.0);
    QCOMPARE(decision.y, 0.0);
    QCOMPARE(decision.index, qint64(-1));
}

// Feeds 600 commands and checks the queue after each one. The duration, end point and source index
// of every command are its own, so a lost or swapped entry would show.
void TestNativeOutlineReplay::queueDelaysBy511()
{
    BufferSink sink;
    NativeQueue queue(sink, 50, 0, 1, 2);
    QCOMPARE(queue.lastX(), 1.0);
    QCOMPARE(queue.lastY(), 2.0);
    const int commands = 600;
    auto endX = [](int i) { return 10 + i * kStep; };
    for (int i = 0; i < commands; ++i) {
        NativeStepCommand command;
        command.endX = endX(i);
        command.endY = 5;
        command.durationUs = 100 + i;
        command.speedRatio = 0.5;
        command.sourceIndex = 1000 + i;
        QVERIFY(NativeQueue::onStepCommand(command, &queue));
        // After the 512th command, i = 511, the queue holds 511 and the oldest one left is number
        // 1; number 0 has become a segment.
        const int queued = std::min(i + 1, 511);
        const int oldest = i + 1 - queued;
        // Nothing leaves for 511 commands; from the 512th on, each one
        // pushes the oldest out.
        QCOMPARE(sink.segments.size(), oldest);
        QCOMPARE(queue.size(), queued);
        QCOMPARE(queue.queueRoom(), quint64(511 - queued));
        // Ticks are tenths of a microsecond: the first command's 100 µs count 1000 ticks, and 1e7
        // ticks make a second. The difference of the two running totals has to equal the sum over
        // the commands still waiting.
        quint64 ticks = 0;
        for (int j = oldest; j <= i; ++j)
            ticks += quint64(100 + j) * 10;
        QCOMPARE(queue.queuedTicks() - queue.consumedTicks(), ticks);
        QCOMPARE(queue.queuedTime(), double(ticks) / 1e7);
        QCOMPARE(queue.retainFrom(), quint64(1000 + oldest));
    }
    queue.drain();
    QCOMPARE(sink.segments.size(), commands);
    QCOMPARE(queue.queueRoom(), quint64(511));
    QCOMPARE(queue.queuedTime(), 0.0);
    // Once it has taken commands, an empty queue answers with the last command's source index,
    // 1599 here, and not with the value for no limit.
    QCOMPARE(queue.retainFrom(), quint64(1000 + commands - 1));
    // Oldest first, each with its own duration.
    for (int i = 0; i < commands; ++i) {
        const Segment &segment = sink.segments.at(i);
        // Positions pass through single-precision steps, so they come back within a small fraction
        // of a step and not exactly.
        QVERIFY(std::fabs(segment.x - endX(i)) < 1e-4 * kStep);
        QCOMPARE(segment.duration, float((100 + i) * 1e-6));
        QCOMPARE(segment.kind, quint8(Segment::Cut));
    }
    // lastX() follows what left the queue, where at the start it gave the position passed to the
    // constructor.
    QCOMPARE(queue.lastX(), sink.segments.last().x);
}

void TestNativeOutlineReplay::queueEntry_data()
{
    QTest::addColumn<double>("endX");
    QTest::addColumn<double>("endY");
    QTest::addColumn<quint64>("durationUs");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("minPower");
    QTest::addColumn<double>("maxPower");
    QTest::addColumn<float>("duration");
    QTest::addColumn<float>("power");
    QTest::newRow("plain") << 10.0 << 20.0 << quint64(250) << 0.5 << 0.0 << 80.0 << 2.5e-4f << 40.0f;
    QTest::newRow("0 µs lasts 1 µs") << 10.0 << 20.0 << quint64(0) << 0.5 << 0.0 << 80.0 << 1e-6f << 40.0f;
    // The ratio becomes 33 %, and 33 % of 50 is 16.5, cut to 16.
    QTest::newRow("whole percent") << 10.0 << 20.0 << quint64(1) << 0.333 << 0.0 << 50.0 << 1e-6f << 16.0f;
    QTest::newRow("ratio held to 1") << 10.0 << 20.0 << quint64(3) << 1.7 << 0.0 << 80.0 << 3e-6f << 80.0f;
    // 0.005 counts as 1 %, and 1 % of 80 is 0.8, which is cut to 0.
    QTest::newRow("below one percent") << 10.0 << 20.0 << quint64(3) << 0.005 << 0.0 << 80.0 << 3e-6f << 0.0f;
    QTest::newRow("minimum raises") << 10.0 << 20.0 << quint64(3) << 0.1 << 30.0 << 80.0 << 3e-6f << 30.0f;
    // 10 % of 80 is 8, raised to the minimum of 12.7 and then cut to 12, so the power can end up
    // slightly below the minimum given.
    QTest::newRow("whole minimum") << 10.0 << 20.0 << quint64(3) << 0.1 << 12.7 << 80.0 << 3e-6f << 12.0f;
    QTest::newRow("negative positions") << -0.3 << -1e-9 << quint64(3) << 0.5 << 0.0 << 80.0 << 3e-6f << 40.0f;
    // 1234.5678 mm is 85733.875 steps. Floats of that size lie 1/128 step apart and hold this
    // value exactly; another far position could miss the test's bound of a thousandth of a step.
    QTest::newRow("far position") << 1234.5678 << 0.0071 << quint64(3) << 0.5 << 0.0 << 80.0 << 3e-6f << 40.0f;
}

// Sends one command through an otherwise empty queue. Nothing leaves before 511 others have
// followed, so drain() is needed to see the segment.
void TestNativeOutlineReplay::queueEntry()
{
    QFETCH(double, endX);
    QFETCH(double, endY);
    QFETCH(quint64, durationUs);
    QFETCH(double, ratio);
    QFETCH(double, minPower);
    QFETCH(double, maxPower);
    QFETCH(float, duration);
    QFETCH(float, power);
    BufferSink sink;
    NativeQueue queue(sink, maxPower, minPower, 0, 0);
    NativeStepCommand command;
    command.endX = endX;
    command.endY = endY;
    command.durationUs = durationUs;
    command.speedRatio = ratio;
    QVERIFY(NativeQueue::onStepCommand(command, &queue));
    queue.drain();
    QCOMPARE(sink.segments.size(), 1);
    const Segment &segment = sink.segments.first();
    QCOMPARE(segment.duration, duration);
    QCOMPARE(segment.power, power);
    // Held in single-precision steps, never below 0.
    const double x = std::max(endX, 0.0);
    const double y = std::max(endY, 0.0);
    // Compared as float steps, the form the position was held in; the two checks after it bound
    // the error in mm.
    QCOMPARE(float(segment.x * kStepsPerMm), float(x * kStepsPerMm));
    QCOMPARE(float(segment.y * kStepsPerMm), float(y * kStepsPerMm));
    QVERIFY(std::fabs(segment.x - x) <= 1e-3 * kStep);
    QVERIFY(std::fabs(segment.y - y) <= 1e-3 * kStep);
    QCOMPARE(segment.refX, float(segment.x));
    QCOMPARE(segment.refY, float(segment.y));
    QCOMPARE(segment.kind, quint8(Segment::Cut));
    QCOMPARE(segment.first, quint8(0));
    QCOMPARE(segment.dwell, quint8(0));
}

void TestNativeOutlineReplay::queuePowerLatch()
{
    // At maximum power 80, 0.005 gives byte 0 (0.01 x 80 = 0.8), which keeps
    // the last powered entry's power, 0 before the first.
    BufferSink sink;
    NativeQueue queue(sink, 80, 0, 0, 0);
    for (const double ratio : {0.005, 0.5, 0.005, 0.005, 0.25, 0.005}) {
        NativeStepCommand command;
        command.speedRatio = ratio;
        QVERIFY(NativeQueue::onStepCommand(command, &queue));
    }
    queue.drain();
    QVector<float> powers;
    for (const Segment &segment : qAsConst(sink.segments))
        powers.append(segment.power);
    // The third and fourth entries repeat the 40 of the second. After 0.25 has set 20, the last
    // one repeats that and not the earlier 40.
    QCOMPARE(powers, (QVector<float>{0, 40, 40, 40, 20, 20}));
}

void TestNativeOutlineReplay::cancelledSinkRefusesCommands()
{
    std::atomic<bool> cancel{true};
    BufferSink sink(&cancel);
    NativeQueue queue(sink, 50, 0, 0, 0);
    NativeStepCommand command;
    command.sourceIndex = 4;
    // The false return is how a cancelled run reaches the streamer, which gets no other word from
    // the queue here.
    QVERIFY(!NativeQueue::onStepCommand(command, &queue));
    QVERIFY(queue.cancelled());
    // The refused command is queued all the same; the streamer stops after it.
    QCOMPARE(queue.size(), 1);
    QCOMPARE(queue.retainFrom(), quint64(4));
}

// A contour so short that its commands fit the queue: no cut segment may come out until the stream
// has ended and the queue is drained.
void TestNativeOutlineReplay::shortContourWaitsForStreamEnd()
{
    const QPolygonF contour(QVector<QPointF>{{20, 20}, {21.5, 20.5}, {22, 22}, {23, 22.2}});
    const OutlineBlock block = outline({contour});
    const Head start(block.machine);
    // The replay moves this copy; the untouched start is kept for the stream by hand, so both
    // begin at the same place.
    Head head = start;
    PollingSink sink;
    QStringList notes;
    replayNativeOutline(block, 0, head, sink, &notes);
    QVERIFY(notes.isEmpty());
    QCOMPARE(sink.marks.size(), 1);
    // The mark carries the contour's points as given, not the planned path.
    QCOMPARE(sink.marks.first().points, QVector<QPointF>(contour));
    const QVector<Segment> cut = ReplayTest::cutSegments(sink.segments);
    QVERIFY(!cut.isEmpty());
    QVERIFY(cut.size() < NativeQueue::kCapacity);
    // Everything the streamer made waited in the queue: the first cut
    // segment came after the streamer's last question.
    QCOMPARE(quint64(sink.pollsAtFirstCut), sink.polls);
    // The head asks once for each point after the first, three times here; the rest of the
    // questions come from the streamer and the queue.
    QVERIFY(sink.polls > quint64(contour.size()));

    // All of it, in order: the queue's whole content.
    PollingSink hand;
    const HandStream stream = streamByHand(block, contour, start, hand, true);
    QCOMPARE(stream.status, NativeStreamStatus::Finished);
    // Travel and cut are compared together, as streamByHand() sends both to its sink.
    QVERIFY(ReplayTest::sameSegments(sink.segments, hand.segments));
    QCOMPARE(head.x, onStepGrid(contour.last().x()));
    QCOMPARE(head.y, onStepGrid(contour.last().y()));
}

// A contour long enough to overfill the queue many times, so most segments leave while the
// streamer is still planning.
void TestNativeOutlineReplay::squareAtDefaultLimits()
{
    const QPolygonF contour = square(10, 10, 100);
    const OutlineBlock block = outline({contour}, 100, 10, 60);
    const Head start(block.machine);
    Head head = start;
    PollingSink sink;
    QStringList notes;
    replayNativeOutline(block, 0, head, sink, &notes);
    QVERIFY2(notes.isEmpty(), qPrintable(notes.join('\n')));
    QVERIFY(!head.stopped);
    // The square is closed, so the head ends where it began, rounded to the step grid.
    QCOMPARE(head.x, onStepGrid(10));
    QCOMPARE(head.y, onStepGrid(10));
    const QVector<Segment> cut = ReplayTest::cutSegments(sink.segments);
    QVERIFY(cut.size() > NativeQueue::kCapacity);
    QCOMPARE(onStepGrid(cut.last().x), head.x);
    QCOMPARE(onStepGrid(cut.last().y), head.y);
    const QString problem = cutProblem(sink.segments, contour, block);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The cut is what the queue took in, all of it.
    PollingSink hand;
    const HandStream stream = streamByHand(block, contour, start, hand, true);
    QCOMPARE(stream.status, NativeStreamStatus::Finished);
    QVERIFY(ReplayTest::sameSegments(sink.segments, hand.segments));
    // Ticks to seconds. The segments' float durations have to add up to what the queue took in,
    // within a millionth.
    const double queued = double(stream.queuedTicks) / 1e7;
    QVERIFY2(std::fabs(durationSum(cut) - queued) < 1e-6 * queued,
             qPrintable(QStringLiteral("%1 against %2").arg(durationSum(cut)).arg(queued)));
    // Four 100 mm sides at 100 mm/s take a little over 4 s.
    QVERIFY(queued > 4.0 && queued < 6.0);
}

void TestNativeOutlineReplay::refusedPlanFallsBack()
{
    // An infinite cut jerk: the native planner refuses the configuration,
    // before any motion, so the combined planner cuts the whole contour.
    Machine machine;
    machine.cutJerk = std::numeric_limits<double>::infinity();
    const QVector<QPolygonF> contours{square(10, 10, 30), square(60, 10, 30)};
    const OutlineBlock block = outline(contours, 100, 0, 50, machine);
    Head head(machine);
    BufferSink before;
    // Takes the head away from the origin first, then copies it, so that both planners start the
    // travel to the second square from the same point.
    head.moveTo(5, 5, 400, machine, true, before);
    Head combinedHead = head;
    BufferSink sink;
    QStringList notes;
    // Replays contour 1 by itself; contour 0 plays no part until the whole job is replayed below.
    replayNativeOutline(block, 1, head, sink, &notes);
    QCOMPARE(notes, QStringList{"fallback"});
    QVERIFY(!head.stopped);

    BufferSink combined;
    // The same steps by hand: the travel to the contour's start, then the combined planner over
    // the whole contour. Equal segments show that the refused attempt left nothing of its own in
    // the sink.
    combinedHead.moveTo(60, 10, block.travelSpeed, machine, true, combined);
    FwCombinedPlanner::planBlock(block, contours.at(1), combinedHead, combined);
    // Two empty cuts would compare equal as well, so this has to hold first.
    QVERIFY(!ReplayTest::cutSegments(combined.segments).isEmpty());
    QVERIFY(ReplayTest::sameSegments(sink.segments, combined.segments));
    QCOMPARE(head.x, combinedHead.x);
    QCOMPARE(head.y, combinedHead.y);

    // The replay counts them into its summary, ahead of its other notes.
    const FirmwareJob::Job job =
        ReplayTest::parsedJob({ReplayTest::cutBlockText(contours, ReplayTest::outlineSettings(100, 400, 0, 50))});
    const FirmwareReplay::Result result =
        FirmwareReplay::replay(job, machine, FirmwareReplay::FinalFirmware, nullptr, 0, false, true);
    QVERIFY(!result.notes.isEmpty());
    QCOMPARE(result.notes.first(),
             QStringLiteral("2 cut(s) handed to the Legacy planner by the machine (Native could not plan them)"));
}

void TestNativeOutlineReplay::edgeLongerThanAPlanFallsBack_data()
{
    // The head lets a plan hold at most 320 samples of 5 ms, 1.6 s of motion,
    // and a chunk can be cut down to one segment but never within one.
    QTest::addColumn<int>("edges");     // at right angles
    QTest::addColumn<double>("length"); // mm, of each edge
    QTest::addColumn<double>("speed");  // mm/s
    QTest::addColumn<bool>("fallsBack");
    QTest::newRow("106 mm at 30 mm/s, 3.5 s") << 1 << 106.26 << 30.0 << true;
    QTest::newRow("40 mm at 30 mm/s, 1.3 s") << 1 << 40.0 << 30.0 << false;
    QTest::newRow("106 mm at 80 mm/s, 1.3 s") << 1 << 106.26 << 80.0 << false;
    // Each edge takes 1.33 s and fits a plan by itself, so cutting the chunk at the corner is
    // enough, although both together need 2.7 s.
    QTest::newRow("two 40 mm edges at 30 mm/s, 2.7 s together") << 2 << 40.0 << 30.0 << false;
}

void TestNativeOutlineReplay::edgeLongerThanAPlanFallsBack()
{
    QFETCH(int, edges);
    QFETCH(double, length);
    QFETCH(double, speed);
    QFETCH(bool, fallsBack);
    QPolygonF contour(QVector<QPointF>{{10, 20}});
    // Edges alternate between x and y, which puts a right angle between neighbours, and a single
    // edge stays a straight line.
    for (int i = 0; i < edges; ++i)
        contour.append(contour.last() + (i % 2 == 0 ? QPointF(length, 0) : QPointF(0, length)));
    const OutlineBlock block = outline({contour}, speed, 0, 50);
    const Head start(block.machine);

    // The stream by hand shows why the native planner gave up, which the replay's note does not
    // tell.
    PollingSink hand;
    const HandStream stream = streamByHand(block, contour, start, hand, true);
    if (fallsBack) {
        QCOMPARE(stream.status, NativeStreamStatus::Failed);
        QCOMPARE(stream.errorMessage, std::string("Trajectory exceeds the configured fixed-cadence output sample limit"));
        QCOMPARE(stream.lastPlan.category, 8u);
        QCOMPARE(stream.lastPlan.code, 29u);
        QCOMPARE(stream.lastPlan.limit, 320.0);
        // N + 1 samples for at least the edge's length at the cut speed.
        QVERIFY(stream.lastPlan.value >= length / speed / 0.005 + 1);
    } else {
        QCOMPARE(stream.status, NativeStreamStatus::Finished);
    }

    Head head = start;
    PollingSink sink;
    QStringList notes;
    replayNativeOutline(block, 0, head, sink, &notes);
    QCOMPARE(notes, fallsBack ? QStringList{"fallback"} : QStringList());
    QVERIFY(!head.stopped);
    // Cut to its end either way, by the combined planner after a fallback.
    const QString problem = cutProblem(sink.segments, contour, block);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// A point that is not finite ends the job instead of falling back: the head is marked as stopped,
// and the note carries the streamer's message.
void TestNativeOutlineReplay::nonFinitePointStops()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Filled field by field and not through outline(), so the NaN reaches the replay as it stands
    // here.
    OutlineBlock block;
    block.blockIndex = 0;
    block.contours = {QPolygonF(QVector<QPointF>{{10, 10}, {60, 10}, {60, 60}, {nan, 60}, {10, 60}})};
    block.cutSpeed = 100;
    block.travelSpeed = 300;
    block.minPower = 0;
    block.maxPower = 50;
    Head head(block.machine);
    BufferSink sink;
    QStringList notes;
    replayNativeOutline(block, 0, head, sink, &notes);
    QCOMPARE(notes, QStringList{"Native stops the job at a cut it cannot plan (Native contour point is non-finite)"});
    QVERIFY(head.stopped);
    // What was planned before the point arrived is cut, on the way to it.
    const QVector<Segment> cut = ReplayTest::cutSegments(sink.segments);
    QVERIFY(!cut.isEmpty());
    // The path up to the last finite point before the bad one. The 0.1 mm leave room for the
    // rounding of the corners.
    const QPolygonF planned(QVector<QPointF>{{10, 10}, {60, 10}, {60, 60}});
    for (const Segment &segment : cut)
        QVERIFY(distanceToPolyline(QPointF(segment.x, segment.y), planned) < 0.1);
    QCOMPARE(head.x, onStepGrid(cut.last().x));
    QCOMPARE(head.y, onStepGrid(cut.last().y));
    // At least 20 mm of the first edge were cut, so the stop did not throw away the motion already
    // queued.
    QVERIFY(head.x > 30);
}

// A cancel has two outcomes, depending on who asks first: the head between points drops the queue,
// while the streamer stops and lets the queue be cut.
void TestNativeOutlineReplay::cancelBetweenPointsDropsTheQueue()
{
    // An arc of 1 mm steps, long enough that the queue is full and spilling
    // long before its end, then the last point repeated: each repeat is one
    // question of the head between points and one of the streamer, which
    // has nothing to do.
    QPolygonF arc;
    for (int i = 0; i <= 500; ++i) {
        const double angle = i / 400.0;
        // A radius of 400 mm and steps of 1/400 rad make points 1 mm apart, starting at (20, 20)
        // and running for 500 mm.
        arc.append(QPointF(20 + 400 * std::sin(angle), 420 - 400 * std::cos(angle)));
    }
    QPolygonF contour = arc;
    for (int i = 0; i < 12; ++i)
        contour.append(arc.last());
    const OutlineBlock block = outline({contour});
    const Head start(block.machine);
    // Taken from the block and not from the local arc, so the count is made on the same
    // coordinates the replay streams.
    const QPolygonF cutArc = block.contours.first().mid(0, arc.size());

    // How many questions the points of the arc take.
    PollingSink probe;
    // Without finish(), so the count ends at the arc's last point, and the questions after it
    // belong to the repeated points.
    const HandStream stream = streamByHand(block, cutArc, start, probe, false);
    QCOMPARE(stream.status, NativeStreamStatus::Running);
    // The first cut segment came out while points were still arriving, so the queue had already
    // filled up and spilled.
    QVERIFY(probe.pollsAtFirstCut > 0);

    Head afterTravel = start;
    BufferSink travel;
    // The position a cancelled head keeps: the end of the travel, with nothing of the cut counted.
    afterTravel.moveTo(contour.first().x(), contour.first().y(), block.travelSpeed, block.machine, true, travel);

    int between = 0;
    int inStream = 0;
    // Cancels at eight successive questions in turn. The 12 repeated points bring two questions
    // each, so all eight fall among them and both askers are met.
    for (quint64 poll = stream.pollsAfterPoints + 1; poll <= stream.pollsAfterPoints + 8; ++poll) {
        Head head = start;
        PollingSink sink(poll);
        QStringList notes;
        replayNativeOutline(block, 0, head, sink, &notes);
        // A cancel is not a stop of the job: it leaves no note, and the head is not marked as
        // stopped.
        QVERIFY(notes.isEmpty());
        QVERIFY(!head.stopped);
        QVERIFY(sink.segmentsAtCancel > 0);
        // Segments pushed after the first yes. Since the queue is full by then, the count is
        // either 0 or the whole capacity of 511.
        const int after = sink.segments.size() - sink.segmentsAtCancel;
        if (after == 0) {
            // Seen between points: the queue's 511 commands are dropped, the
            // head stays where the travel left it.
            ++between;
            QCOMPARE(head.x, afterTravel.x);
            QCOMPARE(head.y, afterTravel.y);
        } else {
            // Seen by the streamer, which stops: the queue is cut.
            ++inStream;
            QCOMPARE(after, NativeQueue::kCapacity);
            QCOMPARE(head.x, onStepGrid(sink.segments.last().x));
            QCOMPARE(head.y, onStepGrid(sink.segments.last().y));
        }
    }
    QVERIFY(between > 0);
    QVERIFY(inStream > 0);
}

// The hook makes the replay treat a chosen contour as one it cannot plan, here the second. The
// first is cut as usual, with the hook already in place.
void TestNativeOutlineReplay::testHookStops()
{
    const QVector<QPolygonF> contours{square(10, 10, 10), square(30, 10, 10)};
    const OutlineBlock block = outline(contours);
    nativeOutlineTestHook() = [](const OutlineBlock &, int contour) { return contour == 1; };
    Head head(block.machine);
    BufferSink sink;
    QStringList notes;
    replayNativeOutline(block, 0, head, sink, &notes);
    QVERIFY(notes.isEmpty());
    QVERIFY(!head.stopped);
    // Kept so that the second call can be shown to add no cut segment to the same sink.
    const int cutSoFar = ReplayTest::cutSegments(sink.segments).size();
    QVERIFY(cutSoFar > 0);

    replayNativeOutline(block, 1, head, sink, &notes);
    QCOMPARE(notes, QStringList{"Native stops the job at a cut it cannot plan (test)"});
    QVERIFY(head.stopped);
    // The refused contour still gets its mark, and the head has travelled to its start at (30, 10)
    // before the stop takes effect.
    QCOMPARE(sink.marks.size(), 2);
    QCOMPARE(sink.marks.last().itemIndex, 1);
    QCOMPARE(ReplayTest::cutSegments(sink.segments).size(), cutSoFar);
    QCOMPARE(head.x, onStepGrid(30));
    QCOMPARE(head.y, onStepGrid(10));
}

// Holds 30 blocks of three random contours to the rules of cutProblem(), whichever planner cut
// them. The seed is fixed, so a failing run and contour can be met again.
void TestNativeOutlineReplay::randomContours()
{
    QRandomGenerator random(71113);
    int fallbacks = 0;
    int native = 0;
    for (int run = 0; run < 30; ++run) {
        QVector<QPolygonF> contours;
        for (int i = 0; i < 3; ++i)
            contours.append(randomContour(random));
        // The minimum lies between 0 and 19 and the maximum between 30 and 89, so the two cannot
        // cross.
        const double minPower = random.bounded(20);
        const double maxPower = 30 + random.bounded(60);
        const OutlineBlock block = outline(contours, 20 + random.bounded(130.0), minPower, maxPower);
        // One head serves the three contours of a block, so each travel starts where the cut
        // before it ended.
        Head head(block.machine);
        for (int c = 0; c < contours.size(); ++c) {
            BufferSink sink;
            QStringList notes;
            replayNativeOutline(block, c, head, sink, &notes);
            // A fallback is the one note allowed here; a stopped job would bring a different text
            // and fail.
            for (const QString &note : qAsConst(notes))
                QCOMPARE(note, QStringLiteral("fallback"));
            fallbacks += notes.size();
            native += notes.isEmpty();
            QVERIFY(!head.stopped);
            const QString problem = cutProblem(sink.segments, block.contours.at(c), block);
            // Printed before the check below, which leaves the test on failure: the contour's
            // points and the cut's figures are enough to rebuild the case.
            if (!problem.isEmpty()) {
                for (const QPointF &p : block.contours.at(c))
                    qDebug("%.4f %.4f", p.x(), p.y());
                qDebug() << notes << block.cutSpeed << sink.segments.size() << sink.segments.last().x << sink.segments.last().y;
            }
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("run %1, contour %2: %3").arg(run).arg(c).arg(problem)));
            const QPointF end = block.contours.at(c).last();
            QVERIFY(std::hypot(head.x - end.x(), head.y - end.y()) <= kStep);
        }
    }
    // Both ways of cutting were met.
    QVERIFY(fallbacks > 0);
    QVERIFY(native > 0);
}

INKVANE_TEST_MAIN(TestNativeOutlineReplay)
#include "tst_nativeoutlinereplay.moc"
