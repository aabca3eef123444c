/*
 * Replays the cut of one contour through the native contour streamer. After the travel and the
 * mark, replayNativeOutline feeds the points to the streamer, whose step commands land in a
 * NativeQueue that passes them on to the sink as cut segments. streamConfig ties the two together:
 * its limits come from the block, its start from the head, and its pacing callbacks from the
 * queue. If the streamer fails, the queue is emptied first, and then either FwCombinedPlanner cuts
 * the rest or the head is marked as stopped.
 */
#include "firmware/NativeOutlineReplay.h"

#include "firmware/FwCombinedPlanner.h"
#include "firmware/NativeQueue.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplaySink.h"
#include "firmware/StepGrid.h"
#include "firmware/native/NativeContourStreamer.h"
#include "firmware/native/NativeStreamConfig.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <vector>

namespace FirmwareReplay::Internal {

namespace {

using InkvaneNativePath::NativeStreamStatus;

// What the queue let out is where the head is, on its step grid.
void nativeHeadAtQueueEnd(Head &head, NativeQueue &queue)
{
    // Drained first, because lastX and lastY follow the entries that were let out and not those
    // still waiting.
    queue.drain();
    head.x = FirmwareMotion::onStepGrid(queue.lastX());
    head.y = FirmwareMotion::onStepGrid(queue.lastY());
}

} // namespace

InkvaneNativePath::NativeStreamConfig streamConfig(const OutlineBlock &block, const Head &head, NativeQueue &queue)
{
    const Machine &machine = block.machine;
    InkvaneNativePath::NativeStreamConfig config;
    InkvaneNativePath::NativePlannerSettings &planner = config.planner;
    planner = InkvaneNativePath::defaultPlannerSettings(block.cutSpeed, 0.005, block.cutSpeed, machine.cutAccel,
                                                        machine.cutJerk);
    planner.maxGridPoints = 320;
    planner.maxOutputSamples = 320;
    planner.maxGridSpacing = 4.0;
    planner.contactLimit = 128;
    planner.maxProfileIterations = 6;
    planner.cornerTolerance = 0.02;
    planner.limitCornersBySegmentLength = true;
    // Stays 0 unless the position error below is above 0; in that case the smoothing fields keep
    // their defaults as well.
    planner.maxCornerVelocityJump = 0.0;

    // The firmware sizes its corner smoothing from the position error it
    // may make, in single precision: the speed jump a jerk-limited ramp
    // covers within that error, and the time it takes (no shorter than the
    // acceleration allows).
    const float error = float(machine.maxPositionError);
    if (error > 0.0f) {
        const double e = double(error);
        const double jerk = machine.cutJerk;
        const double jump = std::cbrt(16.0 * e * e * jerk);
        double window = std::sqrt(jump / jerk);
        // With an error of 0.05 and a jerk of 200000, the jump is the cube root of 8000 = 20 and
        // the window sqrt(20 / 200000) = 0.01 s. That asks for an acceleration of 2000; if the
        // machine allows 1000, the window grows to 20 / 1000 = 0.02 s.
        if (jump / window > machine.cutAccel)
            window = jump / machine.cutAccel;
        planner.maxCornerVelocityJump = jump;
        // The sum of the squares of the two equal windows set below, so the three values have to
        // change together.
        planner.smoothingTimeSquares = 2.0 * window * window;
        planner.smoothingErrorBound = e;
        config.smoothingWindow1 = window;
        config.smoothingWindow2 = window;
        config.resamplePeriod = 0.001;
    }

    config.simplifyTolerance = 0.01;
    config.simplifyDuplicateTolerance = 0.02;
    config.segmentCap = 64;
    config.memoryBudget = nullptr;

    config.stepsPerMmX = FirmwareMotion::kStepsPerMm;
    config.stepsPerMmY = FirmwareMotion::kStepsPerMm;
    // Read from the head as it stands now, so the travel to the contour's first point has to come
    // before this call.
    config.startStepX = std::int32_t(FirmwareMotion::stepOf(head.x));
    config.startStepY = std::int32_t(FirmwareMotion::stepOf(head.y));

    NativeQueue *const bound = &queue;
    config.queueRoom = [bound] { return bound->queueRoom(); };
    config.queuedTime = [bound] { return bound->queuedTime(); };
    config.cancelled = [bound] { return bound->cancelled(); };
    config.stopDecision = [] { return NativeQueue::stopDecision(); };
    config.retainFrom = [bound] { return bound->retainFrom(); };

    config.maxQueuedTime = 1.0;
    config.firstChunkByLength = true;
    config.firstChunkMinPoints = 2;
    config.firstChunkMinLength = 5.0;
    return config;
}

NativeOutlineTestHook &nativeOutlineTestHook()
{
    static NativeOutlineTestHook hook;
    return hook;
}

void replayNativeOutline(const OutlineBlock &block, int contourIndex, Head &head, Sink &sink,
                         QStringList *notes)
{
    if (contourIndex < 0 || contourIndex >= block.contours.size())
        return;
    const QPolygonF &contour = block.contours.at(contourIndex);
    if (contour.size() < 2)
        return;
    head.moveTo(contour.first().x(), contour.first().y(), block.travelSpeed, block.machine, true, sink);
    sink.mark(Mark(contour, Segment::Cut, block.blockIndex, contourIndex));

    const NativeOutlineTestHook &hook = nativeOutlineTestHook();
    // The hook is tested before it is called, since calling an empty std::function throws.
    if (hook && hook(block, contourIndex)) {
        head.stopped = true;
        if (notes)
            notes->append(QCoreApplication::translate("QObject", "Native stops the job at a cut it cannot plan (test)"));
        return;
    }

    // Declared before the config and the streamer, which both hold its address, so that it is
    // destroyed after them.
    NativeQueue queue(sink, block.maxPower, block.minPower, head.x, head.y);
    const InkvaneNativePath::NativeStreamConfig config = streamConfig(block, head, queue);
    InkvaneNativePath::NativeContourStreamer streamer(config, &NativeQueue::onStepCommand, &queue);
    streamer.start({contour.first().x(), contour.first().y()});
    NativeStreamStatus status = NativeStreamStatus::Running;
    int lastGiven = 0;
    for (int i = 1; i < contour.size(); ++i) {
        // A cancelled replay wants nothing more: what the queue holds is dropped.
        if (sink.cancelled())
            return;
        status = streamer.addPoint({contour.at(i).x(), contour.at(i).y()});
        // Set before the status is tested: the point on which the streamer stopped counts as
        // given, and the fallback takes up the contour at the one after it.
        lastGiven = i;
        // Relies on the order of the enum: a status that sorts after Finished ends the feeding.
        if (status > NativeStreamStatus::Finished)
            break;
    }
    // A stream that has already ended or failed is not finished again, so its status reaches the
    // tests below unchanged.
    if (status == NativeStreamStatus::Running)
        status = streamer.finish();

    // Has to come before the fallback: the planner writes straight to the sink, and its segments
    // would otherwise overtake the motion still waiting in the queue.
    nativeHeadAtQueueEnd(head, queue);
    if (status != NativeStreamStatus::Failed)
        return;

    if (streamer.fallbackAvailable()) {
        // The rest of the cut, from where the native motion ends.
        const InkvaneNativePath::NativePoint2D start = streamer.fallbackStart();
        std::vector<InkvaneNativePath::NativePoint2D> pending;
        streamer.copyPendingPoints(streamer.fallbackStartIndex(), pending);
        QVector<QPointF> rest;
        // Start, pending points and the points never given. With 10 points, lastGiven 6 and 3
        // pending, that is 1 + 3 + 3 = 7, which equals 3 + 10 - 6.
        rest.reserve(int(pending.size()) + contour.size() - lastGiven);
        rest.append(QPointF(start.x, start.y));
        for (const InkvaneNativePath::NativePoint2D &point : pending)
            rest.append(QPointF(point.x, point.y));
        for (int i = lastGiven + 1; i < contour.size(); ++i)
            rest.append(contour.at(i));
        FwCombinedPlanner::planBlock(block, rest, head, sink);
        // A fixed word and not a translated one, because the replay looks for it to count the
        // fallbacks.
        if (notes)
            notes->append(QStringLiteral("fallback"));
        return;
    }
    // Set whether or not the caller wants notes, so the stop itself does not depend on them.
    head.stopped = true;
    if (notes) {
        notes->append(QCoreApplication::translate("QObject", "Native stops the job at a cut it cannot plan (%1)")
                          .arg(QString::fromStdString(streamer.errorMessage())));
    }
}

} // namespace FirmwareReplay::Internal
