#include "firmware/FirmwareReplay.h"

#include "firmware/BufferSink.h"
#include "firmware/ContourError.h"
#include "firmware/FirmwareJob.h"
#include "firmware/FwV14Planner.h"
#include "firmware/NativeOutlineReplay.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayFloors.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplayMerger.h"
#include "firmware/ScanLineReplay.h"
#include "firmware/StepGrid.h"

#include <QCoreApplication>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace FirmwareReplay {

namespace {

using Internal::BufferSink;
using Internal::Head;
using Internal::Merger;
using Internal::OutlineBlock;
using Internal::Sink;

constexpr double kReplayBatchCost = 900.0; // s of estimated work
// What a batch may buffer, in segments of 1 ms: twice what its price allows.
// Prices are estimates: at a low cutting jerk the outline planners crawl
// through every corner, and a cut priced at a second runs for minutes.
// An item that outgrows this room runs again, in place.
constexpr qint64 kReplayBatchRoom = qint64(2.0 * kReplayBatchCost / 0.001);
constexpr int kReplayItemsPerThread = 64;
constexpr double kReplayFarCut = 20000.0; // mm, decoded: below the origin in the job's units
const char kReplayFallbackNote[] = "fallback";

QString replayText(const char *text, int n = -1) { return QCoreApplication::translate("QObject", text, nullptr, n); }

// One unit of work, in job order.
struct ReplayItem
{
    double startDwell = 0.0; // s, standstill before the item
    bool moveFirst = false;  // travel to (x, y) before the body runs
    double x = 0.0;
    double y = 0.0;
    double speed = 0.0; // requested travel speed
    double cost = 0.0;  // estimated seconds, for progress and the sample stride
    // The estimate with the travel inside the body: a batch buffers every
    // millisecond of the body's output, so this, not `cost`, decides
    // whether an item may join one.
    double bufferCost = 0.0;
    std::function<void(Head *, Sink &, QStringList *)> body; // may be empty
};

// One item of a parallel batch, with everything its pool task touches.
struct ReplayWork
{
    const ReplayItem *item = nullptr;
    Head head; // where the item starts, then where it ended
    std::unique_ptr<BufferSink> sink;
    QStringList notes;
    bool outOfMemory = false;
};

double replayPolylineLength(const QPolygonF &polyline)
{
    double length = 0.0;
    for (int i = 1; i < polyline.size(); ++i) {
        const QPointF d = polyline.at(i) - polyline.at(i - 1);
        length += std::hypot(d.x(), d.y());
    }
    return length;
}

double replayCutCost(const QPolygonF &contour, double cutSpeed)
{
    return replayPolylineLength(contour) / cutSpeed * 1.2 + 0.15;
}

// The travel between the contours of a block planned as one item, at the
// speed the head gives a travel request.
double replayTravelBetweenContours(const OutlineBlock &outline)
{
    double speed = std::min(outline.machine.travelSpeed, outline.travelSpeed > 0.0 ? outline.travelSpeed : 1.0);
    if (!(speed > 0.0))
        speed = 1.0;
    double length = 0.0;
    const QPolygonF *previous = nullptr;
    for (const QPolygonF &contour : outline.contours) {
        if (contour.isEmpty())
            continue;
        if (previous) {
            const QPointF d = contour.first() - previous->last();
            length += std::hypot(d.x(), d.y());
        }
        previous = &contour;
    }
    return length / speed;
}

// An item's price may be huge or not a number (a job of absurd
// coordinates): such an item runs in place, never in a batch.
bool replayFitsBatch(double price)
{
    return price < kReplayBatchCost;
}

bool replayBlockOutsideBed(const FirmwareJob::Block &block, const Machine &machine, bool home)
{
    const double w = machine.bedWidth;
    const double h = machine.bedHeight;
    if (home) {
        // Homed, the head starts at a known corner: only a block too large
        // or too far off for any start position is refused.
        return block.width > w || block.originX + block.width > w || block.originX < -w || block.height > h
               || block.originY + block.height > h || block.originY < -h;
    }
    return !(block.originX >= 0.0 && block.originX + block.width <= w && block.originY >= 0.0
             && block.originY + block.height <= h);
}

bool replayContourIsFar(const QPolygonF &contour)
{
    return std::any_of(contour.cbegin(), contour.cend(),
                       [](const QPointF &p) { return p.x() > kReplayFarCut || p.y() > kReplayFarCut; });
}

void replayCheckJob(const FirmwareJob::Job &job, const Machine &machine, QStringList &notes)
{
    if (machine.bedWidth > 0.0 && machine.bedHeight > 0.0) {
        const int outside = int(std::count_if(job.blocks.cbegin(), job.blocks.cend(), [&](const FirmwareJob::Block &b) {
            return replayBlockOutsideBed(b, machine, job.home);
        }));
        if (outside > 0) {
            notes.append(replayText("%n block(s) lie outside the bed from any start position: the machine refuses "
                                    "them (fault light)",
                                    outside));
        }
    }
    int far = 0;
    for (const FirmwareJob::Block &block : job.blocks)
        far += int(std::count_if(block.contours.cbegin(), block.contours.cend(), replayContourIsFar));
    if (far > 0) {
        notes.append(replayText("%n cut(s) lie more than 10 mm left of or above the origin: Run cannot send them "
                                "and they arrive about 21 m away",
                                far));
    }
}

void replayAddCutItems(QVector<ReplayItem> &items, const FirmwareJob::Block &block, int index,
                       const Machine &machine, bool finalFirmware)
{
    const auto outline = std::make_shared<const OutlineBlock>(Internal::outlineBlock(block, index, machine));
    if (finalFirmware) {
        bool first = true;
        for (int c = 0; c < outline->contours.size(); ++c) {
            const QPolygonF &contour = outline->contours.at(c);
            if (contour.size() < 2)
                continue;
            ReplayItem item;
            item.startDwell = first ? 0.01 : 0.0;
            item.moveFirst = true;
            item.x = contour.first().x();
            item.y = contour.first().y();
            item.speed = outline->travelSpeed;
            item.cost = replayCutCost(contour, outline->cutSpeed);
            item.bufferCost = item.cost;
            item.body = [outline, c](Head *head, Sink &sink, QStringList *notes) {
                Internal::replayNativeOutline(*outline, c, *head, sink, notes);
            };
            items.append(std::move(item));
            first = false;
        }
        if (first) {
            ReplayItem empty;
            empty.startDwell = 0.01;
            items.append(std::move(empty));
        }
        return;
    }
    ReplayItem item;
    item.startDwell = 0.01;
    for (const QPolygonF &contour : outline->contours) {
        if (!item.moveFirst && !contour.isEmpty()) {
            item.moveFirst = true;
            item.x = contour.first().x();
            item.y = contour.first().y();
        }
        item.cost += replayCutCost(contour, outline->cutSpeed);
    }
    item.speed = outline->travelSpeed;
    item.bufferCost = item.cost + replayTravelBetweenContours(*outline);
    item.body = [outline](Head *head, Sink &sink, QStringList *) { FwV14Planner::planBlock(*outline, *head, sink); };
    items.append(std::move(item));
}

void replayAddEngraveItem(QVector<ReplayItem> &items, const FirmwareJob::Block &block, int index,
                          const Machine &machine, bool finalFirmware)
{
    const double xScale = block.pixelColumns > 0.0 ? block.width / block.pixelColumns : 1.0;
    const double speed = std::max(1.0, std::min(machine.fillSpeed, block.workSpeed));
    ReplayItem item;
    item.startDwell = 0.01;
    item.moveFirst = true;
    item.x = block.originX;
    item.y = block.originY;
    item.speed = std::min(machine.travelSpeed, block.travelSpeed);
    item.cost = 0.2;
    for (const FirmwareJob::ScanRow &row : block.rows)
        item.cost += std::fabs(row.xEnd - row.xStart) * xScale / speed + 0.25;
    item.bufferCost = 0.2 + 0.25 * block.rows.size() + engraveBlockPathSeconds(block, machine);
    const FirmwareJob::Block *source = &block;
    item.body = [source, index, machine, finalFirmware](Head *head, Sink &sink, QStringList *notes) {
        replayEngraveBlock(*source, index, machine, finalFirmware, head, sink, notes);
    };
    items.append(std::move(item));
}

QVector<ReplayItem> replayItems(const FirmwareJob::Job &job, const Machine &machine, bool finalFirmware)
{
    QVector<ReplayItem> items;
    ReplayItem start;
    start.startDwell = job.home ? 0.71 : 0.61;
    start.cost = start.startDwell;
    items.append(std::move(start));
    for (int k = 0; k < job.blocks.size(); ++k) {
        const FirmwareJob::Block &block = job.blocks.at(k);
        if (block.kind == FirmwareJob::Block::Cut)
            replayAddCutItems(items, block, k, machine, finalFirmware);
        else
            replayAddEngraveItem(items, block, k, machine, finalFirmware);
    }
    return items;
}

// Delivers a buffered item into the merger as if it had run there: each
// mark just before the segment it was recorded at.
void replayBuffered(BufferSink &buffer, Merger &merger)
{
    int mark = 0;
    for (int s = 0; s < buffer.segments.size(); ++s) {
        while (mark < buffer.marks.size() && buffer.markPositions.at(mark) == quint64(s))
            merger.mark(std::move(buffer.marks[mark++]));
        merger.push(buffer.segments.at(s));
    }
    while (mark < buffer.marks.size())
        merger.mark(std::move(buffer.marks[mark++]));
}

// The out-of-bed moves of an item that ran on its own head, counted as if
// it had run on the live head: the first point stays the first met in job
// order, whatever thread met it.
void replayTakeOutOfBed(Head &live, const Head &worker)
{
    if (worker.outOfBedCount <= 0)
        return;
    if (live.outOfBedCount == 0) {
        live.firstOutX = worker.firstOutX;
        live.firstOutY = worker.firstOutY;
    }
    live.outOfBedCount += worker.outOfBedCount;
}

// One run's state between the work items.
class ReplayRun
{
public:
    ReplayRun(const FirmwareJob::Job &job, const Machine &machine, Firmware firmware, Progress *progress,
              Result &result, unsigned long long sampleLimit, bool previewMode, qint64 batchRoom)
        : m_machine(machine)
        , m_combined(firmware == FinalFirmware)
        , m_progress(progress)
        , m_items(replayItems(job, machine, m_combined))
        , m_estimate(std::max(1.0, totalCost()))
        , m_merger(&result, Internal::sampleStride(m_estimate, sampleLimit), sampleLimit > 0,
                   std::max<unsigned long long>(sampleLimit, 1000), progress ? &progress->cancel : nullptr,
                   previewMode)
        , m_live(machine, previewMode)
        , m_previewMode(previewMode)
        , m_batchRoom(batchRoom)
    {
    }

    // Runs every item; returns false when a body stopped the job.
    bool runItems(QStringList &notes);
    bool isCancelled() const { return m_progress && m_progress->cancel.load(); }
    Merger &merger() { return m_merger; }
    Head &live() { return m_live; }

private:
    double totalCost() const
    {
        double sum = 0.0;
        for (const ReplayItem &item : m_items)
            sum += item.cost;
        return sum;
    }
    bool runInPlace(const ReplayItem &item, QStringList &notes);
    bool runParallel(int first, int end, QStringList &notes, int &stoppedAt);
    bool runStreamed(int index, bool batchStart, QStringList &notes, int &stoppedAt);
    Head workHead(const ReplayItem &item, bool batchStart) const;
    void takeWorkHead(const Head &worker);
    void itemDone(const ReplayItem &item);
    void addStopNote(int stoppedAt, QStringList &notes) const;

    const Machine &m_machine;
    const bool m_combined;
    Progress *m_progress;
    const QVector<ReplayItem> m_items;
    const double m_estimate;
    Merger m_merger;
    Head m_live;
    const bool m_previewMode;
    const qint64 m_batchRoom; // segments
    double m_done = 0.0;
};

void ReplayRun::itemDone(const ReplayItem &item)
{
    m_done += item.cost;
    if (!m_progress)
        return;
    const double share = 1000.0 * m_done / m_estimate;
    m_progress->permille.store(share >= 999.0 ? 999 : int(share));
}

bool ReplayRun::runInPlace(const ReplayItem &item, QStringList &notes)
{
    m_live.dwell(item.startDwell, m_merger);
    if (item.moveFirst)
        m_live.moveTo(item.x, item.y, item.speed, m_machine, m_combined, m_merger);
    if (item.body) {
        QStringList fresh;
        item.body(&m_live, m_merger, &fresh);
        notes += fresh;
    }
    return !m_live.stopped;
}

// The head a batch item runs on: a batch's first item may go on from the
// live head, every other one starts on its own target.
Head ReplayRun::workHead(const ReplayItem &item, bool batchStart) const
{
    if (batchStart && !item.moveFirst) {
        Head head = m_live;
        head.outOfBedCount = 0;
        return head;
    }
    Head head(m_machine, m_previewMode);
    head.x = FirmwareMotion::onStepGrid(item.x);
    head.y = FirmwareMotion::onStepGrid(item.y);
    return head;
}

// After an item's output reached the merger: the live head stands where
// that output ended.
void ReplayRun::takeWorkHead(const Head &worker)
{
    m_live.x = FirmwareMotion::onStepGrid(m_merger.x());
    m_live.y = FirmwareMotion::onStepGrid(m_merger.y());
    replayTakeOutOfBed(m_live, worker);
}

// A batch of one item gains nothing from the pool, and buffering a long
// item's output costs memory that grows with it: it runs on a work head
// of its own, as in a batch, but streams straight into the merger. So does
// a batch item whose output outgrew the batch's room.
bool ReplayRun::runStreamed(int index, bool batchStart, QStringList &notes, int &stoppedAt)
{
    const ReplayItem &item = m_items.at(index);
    Head head = workHead(item, batchStart);
    m_live.dwell(item.startDwell, m_merger);
    if (item.moveFirst)
        m_live.moveTo(item.x, item.y, item.speed, m_machine, m_combined, m_merger);
    QStringList fresh;
    item.body(&head, m_merger, &fresh);
    if (isCancelled())
        return true;
    takeWorkHead(head);
    notes += fresh;
    if (head.stopped) {
        stoppedAt = index;
        return false;
    }
    itemDone(item);
    return true;
}

bool ReplayRun::runParallel(int first, int end, QStringList &notes, int &stoppedAt)
{
    if (end - first == 1)
        return runStreamed(first, true, notes, stoppedAt);
    std::vector<ReplayWork> works(size_t(end - first));
    const std::atomic<bool> *cancelFlag = m_progress ? &m_progress->cancel : nullptr;
    std::atomic<qint64> room{m_batchRoom};
    for (size_t i = 0; i < works.size(); ++i) {
        ReplayWork &work = works[i];
        work.item = &m_items.at(first + int(i));
        work.head = workHead(*work.item, i == 0);
        work.sink = std::make_unique<BufferSink>(cancelFlag, &room);
    }
    // Qt's blocking map would turn an escaping std::bad_alloc into an
    // exception of its own: each task keeps it and the driver raises it
    // again once the batch is released.
    QtConcurrent::blockingMap(works, [](ReplayWork &work) {
        try {
            work.item->body(&work.head, *work.sink, &work.notes);
        } catch (const std::bad_alloc &) {
            work.outOfMemory = true;
            work.sink.reset();
        }
    });
    if (std::any_of(works.cbegin(), works.cend(), [](const ReplayWork &w) { return w.outOfMemory; })) {
        works = std::vector<ReplayWork>();
        throw std::bad_alloc();
    }

    for (size_t i = 0; i < works.size(); ++i) {
        if (isCancelled())
            return true;
        ReplayWork &work = works[i];
        if (work.sink->overflowed()) {
            // The items after it started on their own targets: they need
            // nothing of this one's output but its place in the merger.
            work.sink.reset();
            if (!runStreamed(first + int(i), i == 0, notes, stoppedAt))
                return false;
            continue;
        }
        const ReplayItem &item = *work.item;
        m_live.dwell(item.startDwell, m_merger);
        if (item.moveFirst)
            m_live.moveTo(item.x, item.y, item.speed, m_machine, m_combined, m_merger);
        replayBuffered(*work.sink, m_merger);
        work.sink.reset();
        takeWorkHead(work.head);
        notes += work.notes;
        if (work.head.stopped) {
            stoppedAt = first + int(i);
            return false;
        }
        itemDone(item);
    }
    return true;
}

void ReplayRun::addStopNote(int stoppedAt, QStringList &notes) const
{
    const int later = int(std::count_if(m_items.cbegin() + stoppedAt + 1, m_items.cend(),
                                        [](const ReplayItem &item) { return bool(item.body); }));
    notes.append(replayText("The machine stops the job at that cut (fault light): %n later cut(s) and fill(s) do "
                            "not run, and the head does not return to the start.",
                            later));
}

bool ReplayRun::runItems(QStringList &notes)
{
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    const int batchItems = kReplayItemsPerThread * std::max(1, poolThreads);
    const auto stop = [&](int stoppedAt) {
        if (!isCancelled())
            addStopNote(stoppedAt, notes);
        return false;
    };
    int k = 0;
    while (k < m_items.size() && !isCancelled()) {
        const ReplayItem &item = m_items.at(k);
        if (!item.body || !replayFitsBatch(item.bufferCost) || poolThreads <= 1) {
            if (!runInPlace(item, notes))
                return stop(k);
            itemDone(item);
            ++k;
            continue;
        }
        int end = k + 1;
        double batchCost = item.bufferCost;
        bool chained = false; // an item that starts where the one before it ended
        while (end < m_items.size() && end - k < batchItems) {
            const ReplayItem &next = m_items.at(end);
            if (!next.body || !replayFitsBatch(next.bufferCost) || !(batchCost + next.bufferCost <= kReplayBatchCost))
                break;
            batchCost += next.bufferCost;
            chained = chained || !next.moveFirst;
            ++end;
        }
        if (chained) {
            for (; k < end; ++k) {
                if (isCancelled())
                    return true;
                if (!runInPlace(m_items.at(k), notes))
                    return stop(k);
                itemDone(m_items.at(k));
            }
            continue;
        }
        int stoppedAt = -1;
        if (!runParallel(k, end, notes, stoppedAt))
            return stop(stoppedAt);
        k = end;
    }
    return true;
}

} // namespace

namespace Internal {

int sampleStride(double estimate, unsigned long long sampleLimit)
{
    if (sampleLimit == 0)
        return 1;
    const double seconds = 1.3 * estimate;
    const double limit = double(sampleLimit);
    if (!(seconds / 0.001 > limit))
        return 1;
    qint64 stride = 2;
    for (int doubling = 0; doubling < 29 && seconds / (double(stride) * 0.001) > limit; ++doubling)
        stride *= 2;
    return int(stride);
}

QStringList userNotes(const QStringList &notes)
{
    QStringList shown;
    QSet<QString> seen;
    int fallbacks = 0;
    for (const QString &note : notes) {
        if (note == QLatin1String(kReplayFallbackNote)) {
            ++fallbacks;
            continue;
        }
        if (seen.contains(note))
            continue;
        seen.insert(note);
        shown.append(note);
    }
    if (fallbacks > 0)
        shown.prepend(replayText("%n cut(s) handed to the Legacy planner by the machine (Native could not plan them)",
                                 fallbacks));
    return shown;
}

Result replayWithBatchRoom(const FirmwareJob::Job &job, const Machine &machine, Firmware firmware,
                           Progress *progress, unsigned long long sampleLimit, bool contourErrors, bool previewMode,
                           qint64 batchRoom)
{
    if (previewMode) {
        sampleLimit = 0;
        contourErrors = false;
    }
    Result result;
    QStringList notes;
    // Everything after this line, the work items' prices included, sees the
    // limits the replay really moves at.
    const Machine used = flooredMachine(machine, &notes);
    replayCheckJob(job, used, notes);

    ReplayRun run(job, used, firmware, progress, result, sampleLimit, previewMode, batchRoom);
    const bool finished = run.runItems(notes);
    if (finished && !run.isCancelled() && job.returnToOrigin)
        run.live().moveTo(0.0, 0.0, 0.5 * used.travelSpeed, used, firmware == FinalFirmware, run.merger());

    if (run.isCancelled()) {
        result.cancelled = true;
        result.samples.clear();
        result.markedPaths.clear();
        result.contourError.clear();
        result.notes.clear();
        return result;
    }

    const Head &live = run.live();
    if (live.outOfBedCount > 0) {
        notes.append(replayText("%n move(s) go to a point outside the bed (first at X %1, Y %2, from a head start at "
                                "X %3, Y %4): the machine refuses such a move and stays where it is. The "
                                "simulation still draws them.",
                                live.outOfBedCount)
                         .arg(QString::number(live.firstOutX, 'f', 1), QString::number(live.firstOutY, 'f', 1),
                              QString::number(used.originX, 'f', 1), QString::number(used.originY, 'f', 1)));
    }

    Merger &merger = run.merger();
    merger.finish();
    result.totalTime = merger.clock();
    result.tickCount = previewMode ? quint64(std::trunc(result.totalTime / 0.001 + 1e-9)) : merger.ticks();
    if (contourErrors && !result.samples.isEmpty())
        Internal::computeContourErrors(result);
    result.notes = Internal::userNotes(notes);
    if (progress)
        progress->permille.store(1000);
    return result;
}

} // namespace Internal

Result replay(const FirmwareJob::Job &job, const Machine &machine, Firmware firmware, Progress *progress,
              unsigned long long sampleLimit, bool contourErrors, bool previewMode)
{
    return Internal::replayWithBatchRoom(job, machine, firmware, progress, sampleLimit, contourErrors, previewMode,
                                         kReplayBatchRoom);
}

} // namespace FirmwareReplay
