/*
 * Turns a job and its replay into what the preview draws. The passes come from the job alone,
 * while the timeline comes from the replay's result and is built only when the run ended without
 * error or cancellation. The timeline is made in one walk over the replay's passes, which must be
 * in time order because a single cursor moves forward through the stored samples alongside them.
 * Each pass becomes an entry with its points and block, and its time goes into the travel, cut or
 * engrave total.
 */
#include "firmware/PreviewReplay.h"

#include "firmware/FirmwareJob.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/ReplayResult.h"
#include "firmware/ReplaySink.h"
#include "firmware/StepGrid.h"

#include <algorithm>
#include <cmath>

namespace FirmwareReplay {

namespace {

// Times closer than this count as equal, so rounding neither doubles a point at a pass's ends nor
// turns into a travel gap.
constexpr double kPreviewTimeSlack = 1e-9;  // s
constexpr double kPreviewLengthSlack = 1e-9; // mm

JobPass::Row previewRow(const FirmwareJob::Block &block, const FirmwareJob::ScanRow &row, double xScale,
                        double yScale)
{
    JobPass::Row out;
    out.y = row.y * yScale + block.originY;
    // A row may run right to left, with xStart above xEnd; min and max keep xFrom at or below xTo
    // either way.
    out.xFrom = std::min(row.xStart, row.xEnd) * xScale + block.originX;
    out.xTo = std::max(row.xStart, row.xEnd) * xScale + block.originX;
    if (block.kind == FirmwareJob::Block::Image) {
        FirmwareJob::forEachBurntRun(row, [&](int j, int k) {
            // Run indexes count from the row's xStart. With xStart 10, scale 0.1 and origin 50, a
            // run with j = 2 and k = 5 becomes 51.2 to 51.5.
            out.spans << (j + row.xStart) * xScale + block.originX << (k + row.xStart) * xScale + block.originX;
        });
    } else {
        for (const QPointF &span : row.spans)
            out.spans << std::min(span.x(), span.y()) << std::max(span.x(), span.y());
    }
    return out;
}

// For every pass, the block of the first marked pass at or after it; -1
// when none follows.
QVector<int> previewNextBlocks(const Result &result)
{
    // Walked from the back so that one variable carries the following block. For a travel, a mark
    // in block 3 and two more travels the result is 3, 3, -1, -1.
    QVector<int> next(result.passes.size(), -1);
    int block = -1;
    for (int i = result.passes.size() - 1; i >= 0; --i) {
        const Pass &pass = result.passes.at(i);
        if (!pass.isTravel && pass.markIndex >= 0 && pass.markIndex < result.markedPaths.size())
            block = result.markedPaths.at(pass.markIndex).blockIndex;
        next[i] = block;
    }
    return next;
}

} // namespace

QList<JobPass> previewPasses(const FirmwareJob::Job &job, const QList<int> &layers)
{
    QList<JobPass> passes;
    passes.reserve(job.blocks.size());
    for (int i = 0; i < job.blocks.size(); ++i) {
        const FirmwareJob::Block &block = job.blocks.at(i);
        JobPass pass;
        pass.kind = block.kind;
        pass.layer = i < layers.size() ? layers.at(i) : -1;
        pass.speed = block.workSpeed;
        pass.travelSpeed = block.travelSpeed;
        pass.power = block.maxPower;
        if (block.kind == FirmwareJob::Block::Cut) {
            pass.outlines.reserve(block.contours.size());
            for (const QPolygonF &contour : block.contours)
                pass.outlines.append(contour);
        } else {
            pass.direction = block.direction;
            pass.overscan = block.overscan != 0;
            pass.reverseOffset = block.reverseOffset;
            // Size of one column in mm: a width of 50 over 500 columns gives 0.1. Without a
            // positive count the factor stays 1 and nothing is divided by zero.
            const double xScale = block.pixelColumns > 0.0 ? block.width / block.pixelColumns : 1.0;
            const double yScale = block.pixelRows > 0.0 ? block.height / block.pixelRows : 1.0;
            pass.rows.reserve(block.rows.size());
            for (const FirmwareJob::ScanRow &row : block.rows)
                pass.rows.append(previewRow(block, row, xScale, yScale));
        }
        passes.append(std::move(pass));
    }
    return passes;
}

namespace Internal {

JobTimeline previewTimeline(const Result &result, int passCount, bool limitsFromConfig)
{
    JobTimeline timeline;
    timeline.limitsFromConfig = limitsFromConfig;
    timeline.notes = result.notes;
    timeline.passTimes.reserve(passCount);
    // Every block gets a slot up front, so a block the replay never marks still reads 0 s.
    for (int i = 0; i < passCount; ++i)
        timeline.passTimes.append(0.0);
    timeline.entries.reserve(result.passes.size());

    const QVector<int> nextBlocks = previewNextBlocks(result);
    const double sampleSpacing = double(result.stride) * result.samplePeriod;
    // A sample stands at the end of its interval: with a stride of 10 and a period of 0.001 s,
    // sample 0 lies at 0.01 s, not at 0.
    const auto sampleTime = [&](int index) { return double(index + 1) * sampleSpacing; };
    int cursor = 0;
    double previousEnd = 0.0;
    int previousBlock = -1; // the block of the last marked pass so far
    for (int i = 0; i < result.passes.size(); ++i) {
        const Pass &pass = result.passes.at(i);
        JobTimeline::Entry entry;
        entry.startTime = pass.startTime;
        entry.duration = pass.endTime - pass.startTime;
        entry.startX = pass.startX;
        entry.startY = pass.startY;
        entry.endX = pass.endX;
        entry.endY = pass.endY;
        entry.maxSpeed = pass.maxSpeed;
        entry.maxPower = pass.maxPower;
        entry.speed = pass.maxSpeed;

        // Skips samples at or before the start, since the start point is added separately below.
        // The cursor never moves back, so a sample is used by one pass at most.
        while (cursor < result.samples.size() && sampleTime(cursor) <= pass.startTime + kPreviewTimeSlack)
            ++cursor;
        int sampleEnd = cursor;
        while (sampleEnd < result.samples.size() && sampleTime(sampleEnd) < pass.endTime - kPreviewTimeSlack)
            ++sampleEnd;
        // The last recorded point is the pass's end; its single-precision
        // time may fall a little short of the duration.
        const int recorded = std::min(pass.points.size(), pass.times.size()) - 1;
        // A long job's timeline holds millions of points: each list is sized
        // once, not copied again as it grows.
        const int pointBound = 2 + std::max(0, recorded) + (sampleEnd - cursor);
        entry.points.reserve(pointBound);
        entry.times.reserve(pointBound);

        entry.points.append(QPointF(pass.startX, pass.startY));
        entry.times.append(0.0);
        double previousTime = 0.0;
        for (int p = 0; p < recorded; ++p) {
            const double t = pass.times.at(p);
            // Keeps the times strictly rising and clear of both ends. Recorded times 0.1, 0.1, 0.2
            // in a pass of 0.2 s give 0, 0.1, 0.2: the repeat is dropped and the end comes from
            // the pass itself.
            if (previousTime + kPreviewTimeSlack < t && t < entry.duration - kPreviewTimeSlack) {
                entry.points.append(pass.points.at(p));
                entry.times.append(t);
                previousTime = t;
            }
        }
        for (; cursor < sampleEnd; ++cursor) {
            const Sample &sample = result.samples.at(cursor);
            entry.points.append(QPointF(sample.x, sample.y));
            // Sample times run from the start of the job, entry times from the start of the pass.
            entry.times.append(sampleTime(cursor) - pass.startTime);
        }
        entry.points.append(QPointF(pass.endX, pass.endY));
        entry.times.append(entry.duration);

        // Time between two passes that belongs to neither is counted as travel, without any
        // length.
        const double gap = pass.startTime - previousEnd;
        if (gap > kPreviewTimeSlack)
            timeline.travelTime += gap;
        previousEnd = pass.endTime;

        if (pass.isTravel) {
            entry.kind = 0;
            entry.length = pass.length;
            // Travel belongs to the block it leads to. After the last mark it falls to the block
            // just finished, and with no marked block at all it stays -1 and enters no block's
            // time.
            entry.blockIndex = nextBlocks.at(i) >= 0 ? nextBlocks.at(i) : previousBlock;
            timeline.travelTime += entry.duration;
            timeline.travelLength += entry.length;
        } else {
            const bool marked = pass.markIndex >= 0 && pass.markIndex < result.markedPaths.size();
            const MarkedPath *path = marked ? &result.markedPaths.at(pass.markIndex) : nullptr;
            if (path) {
                entry.blockIndex = path->blockIndex;
                entry.itemIndex = path->itemIndex;
                previousBlock = path->blockIndex;
            }
            // A pass without a valid mark has no path and is therefore counted as engraving below.
            if (path && path->kind == Segment::Cut) {
                entry.kind = 2;
                entry.length = pass.length;
                timeline.cutTime += entry.duration;
                // Cutting time counts even at zero power, cutting length only when the laser was
                // on.
                if (pass.maxPower > 0.0)
                    timeline.cutLength += entry.length;
            } else {
                entry.kind = 1;
                entry.isLine = true;
                // An engraved pass is drawn as a line, so its length is the straight distance
                // between its ends.
                entry.length = std::hypot(pass.endX - pass.startX, pass.endY - pass.startY);
                timeline.engraveTime += entry.duration;
                timeline.engraveLength += entry.length;
            }
        }
        // The gap before a pass is charged to the same block. If the last pass ended at 2.0 s and
        // this one runs from 2.5 to 4.0 s, its block gains 2.0 s.
        if (entry.blockIndex >= 0 && entry.blockIndex < timeline.passTimes.size())
            timeline.passTimes[entry.blockIndex] += gap + entry.duration;
        // Travel that goes nowhere, such as a standstill, gets no entry; its time is already in
        // the totals above.
        if (!(pass.isTravel && entry.length < kPreviewLengthSlack))
            timeline.entries.append(std::move(entry));
    }
    timeline.totalTime = result.totalTime;
    if (!timeline.entries.isEmpty()) {
        timeline.endX = FirmwareMotion::onStepGrid(timeline.entries.last().endX);
        timeline.endY = FirmwareMotion::onStepGrid(timeline.entries.last().endY);
    }
    return timeline;
}

} // namespace Internal

PreviewResult previewReplay(const FirmwareJob::Job &job, const QList<int> &layers, const Machine &machine,
                            Firmware firmware, Progress *progress, bool previewMode)
{
    PreviewResult preview;
    // Filled before the replay runs, so a failed or cancelled preview still has its passes.
    preview.passes = previewPasses(job, layers);
    const Result result = replay(job, machine, firmware, progress, 2000000, false, previewMode);
    preview.totalTime = result.totalTime;
    preview.travelTime = result.travelTime;
    preview.maxCutSpeed = result.maxCutSpeed;
    preview.maxCutAccel = result.maxCutAccel;
    preview.maxCutJerk = result.maxCutJerk;
    preview.maxTravelSpeed = result.maxTravelSpeed;
    preview.minPower = result.minPower;
    preview.maxPower = result.maxPower;
    preview.tickCount = result.tickCount;
    preview.replayNotes = result.notes;
    preview.cancelled = result.cancelled;
    preview.error = result.error;
    if (preview.error.isEmpty() && !preview.cancelled)
        preview.timeline = Internal::previewTimeline(result, preview.passes.size(), machine.fromConfig);
    return preview;
}

} // namespace FirmwareReplay
