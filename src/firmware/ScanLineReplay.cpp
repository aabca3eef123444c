#include "firmware/ScanLineReplay.h"

#include "firmware/FirmwareJob.h"
#include "firmware/FwCombinedPlanner.h"
#include "firmware/FwV14Planner.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplayMachine.h"
#include "firmware/ReplaySink.h"
#include "firmware/StepGrid.h"

#include <algorithm>
#include <cmath>

namespace FirmwareReplay {

namespace {

using Internal::Segment;
using Internal::Sink;

struct ScanInterval
{
    double from = 0.0;
    double to = 0.0;
};

// A line's burn intervals, with the sorted set of their ends and, for each
// stretch between two neighbouring ends, whether an interval covers it: a
// line of thousands of intervals is split and powered piece by piece
// without scanning them all each millisecond.
class ScanLineIntervals
{
public:
    void add(double from, double to) { m_intervals.append({from, to}); }
    void clear() { m_intervals.clear(); }

    void prepare()
    {
        m_bounds.clear();
        for (const ScanInterval &interval : m_intervals) {
            m_bounds.append(interval.from);
            m_bounds.append(interval.to);
        }
        std::sort(m_bounds.begin(), m_bounds.end());
        m_bounds.erase(std::unique(m_bounds.begin(), m_bounds.end()), m_bounds.end());
        QVector<int> depth(m_bounds.size(), 0);
        for (const ScanInterval &interval : m_intervals) {
            if (!(interval.from < interval.to))
                continue;
            ++depth[indexOf(interval.from)];
            --depth[indexOf(interval.to)];
        }
        m_covered.fill(false, std::max(0, int(m_bounds.size()) - 1));
        int open = 0;
        for (int i = 0; i + 1 < m_bounds.size(); ++i) {
            open += depth.at(i);
            m_covered[i] = open > 0;
        }
    }

    const QVector<double> &bounds() const { return m_bounds; }

    // Strictly inside one of the intervals.
    bool covers(double x) const
    {
        const auto above = std::upper_bound(m_bounds.cbegin(), m_bounds.cend(), x);
        if (above == m_bounds.cbegin() || above == m_bounds.cend())
            return false;
        const int gap = int(above - m_bounds.cbegin()) - 1;
        if (m_bounds.at(gap) != x)
            return m_covered.at(gap);
        return std::any_of(m_intervals.cbegin(), m_intervals.cend(),
                           [x](const ScanInterval &i) { return i.from < x && x < i.to; });
    }

private:
    int indexOf(double bound) const
    {
        return int(std::lower_bound(m_bounds.cbegin(), m_bounds.cend(), bound) - m_bounds.cbegin());
    }

    QVector<ScanInterval> m_intervals;
    QVector<double> m_bounds;
    QVector<bool> m_covered;
};

struct ScanLineContext
{
    Sink *sink = nullptr;
    double lineY = 0.0;
    double lastX = 0.0;
    double power = 0.0;
    quint8 kind = Segment::FillLine;
    const ScanLineIntervals *intervals = nullptr;
};

void pushScanPiece(ScanLineContext &line, double x, double seconds, bool powered)
{
    Segment segment;
    segment.x = x;
    segment.y = line.lineY;
    segment.duration = float(seconds);
    segment.power = powered ? float(line.power) : 0.0f;
    segment.refX = float(x);
    segment.refY = float(line.lineY);
    segment.kind = line.kind;
    line.sink->push(segment);
}

// One planned piece of the line, cut at every interval end it crosses, each
// part timed by its share of the distance.
void scanLinePiece(void *user, double a, double /*y*/, double d)
{
    auto &line = *static_cast<ScanLineContext *>(user);
    double c = line.lastX;
    const double span = std::fabs(a - c);
    const auto part = [&](double f) {
        const double seconds = a == c ? d : std::fabs(f - c) / span * d;
        if (float(seconds) == 0.0f && f != a)
            return;
        pushScanPiece(line, f, seconds, line.intervals->covers((c + f) / 2.0));
        c = f;
    };
    const QVector<double> &bounds = line.intervals->bounds();
    const double low = std::min(c, a);
    const double high = std::max(c, a);
    const auto first = std::upper_bound(bounds.cbegin(), bounds.cend(), low);
    const auto last = std::lower_bound(first, bounds.cend(), high);
    if (c <= a) {
        for (auto it = first; it != last; ++it)
            part(*it);
    } else {
        for (auto it = last; it != first;)
            part(*--it);
    }
    part(a);
    line.lastX = a;
}

// Runs of pixels burnt (a byte of 4 or less), from column j to column k
// (exclusive).
void addImageRuns(ScanLineIntervals &intervals, const FirmwareJob::ScanRow &row, double xScale,
                  double originX, double shift)
{
    FirmwareJob::forEachBurntRun(row, [&](int j, int k) {
        intervals.add(FirmwareMotion::onStepGrid((j + row.xStart) * xScale + originX + shift),
                      FirmwareMotion::onStepGrid((k + row.xStart) * xScale + originX + shift));
    });
}

// The lines of one engrave block as the machine runs them.
struct ScanBlockShape
{
    ScanBlockShape(const FirmwareJob::Block &block, const Machine &machine)
    {
        v = std::min(machine.fillSpeed, block.workSpeed);
        // With no speed the line's time is not a number: nothing is planned, the
        // next piece jumps, and the power P = N / v is not a number either.
        if (!(v > 0.0))
            v = 1.0;
        xScale = block.pixelColumns > 0.0 ? block.width / block.pixelColumns : 1.0;
        yScale = block.pixelRows > 0.0 ? block.height / block.pixelRows : 1.0;
        runUp = std::max(20.0, 0.04 * v);
        shiftB = block.direction == 2 ? block.reverseOffset : 0.0;
    }

    // Row i runs from `start` to `end` (on the step grid) along `lineY`,
    // its burn intervals shifted by `shift`.
    struct Row
    {
        double start = 0.0;
        double end = 0.0;
        double lineY = 0.0;
        double shift = 0.0;
    };

    Row row(const FirmwareJob::Block &block, int i) const
    {
        const FirmwareJob::ScanRow &scan = block.rows.at(i);
        double right = scan.xEnd * xScale + block.originX + shiftB;
        double left = scan.xStart * xScale + block.originX;
        if (block.overscan != 0) {
            right += runUp;
            left -= runUp;
        }
        const bool reverse = block.direction >= 2 ? (i % 2) == 1 : block.direction != 0;
        Row path;
        path.lineY = scan.y * yScale + block.originY;
        path.start = reverse ? right : left;
        path.end = FirmwareMotion::onStepGrid(reverse ? left : right);
        path.shift = reverse ? shiftB : 0.0;
        return path;
    }

    double v = 1.0;
    double xScale = 1.0;
    double yScale = 1.0;
    double runUp = 20.0;
    double shiftB = 0.0;
};

double planScanTravel(bool combined, const FirmwareMotion::TravelRequest &request,
                      FirmwareMotion::TravelCallback callback, void *user)
{
    return combined ? FwCombinedPlanner::planTravel(request, callback, user)
                    : FwV14Planner::planTravel(request, callback, user);
}

} // namespace

void replayEngraveBlock(const FirmwareJob::Block &block, int blockIndex, const Machine &machine,
                        bool combined, Internal::Head *head, Internal::Sink &sink, QStringList *notes)
{
    Q_UNUSED(notes)
    using FirmwareMotion::onStepGrid;
    const bool image = block.kind == FirmwareJob::Block::Image;
    const ScanBlockShape shape(block, machine);
    const double v = shape.v;
    const double xScale = shape.xScale;
    const quint8 kind = image ? Segment::ImageLine : Segment::FillLine;

    head->moveTo(block.originX, block.originY, std::min(machine.travelSpeed, block.travelSpeed), machine,
                 combined, sink);

    ScanLineIntervals intervals;
    for (int i = 0; i < block.rows.size(); ++i) {
        if (sink.cancelled())
            return;
        const FirmwareJob::ScanRow &row = block.rows.at(i);
        const ScanBlockShape::Row path = shape.row(block, i);
        const double start = path.start;
        const double end = path.end;
        const double lineY = path.lineY;
        const double shift = path.shift;

        intervals.clear();
        if (image) {
            addImageRuns(intervals, row, xScale, block.originX, shift);
        } else {
            for (const QPointF &span : row.spans) {
                intervals.add(onStepGrid(std::min(span.x(), span.y()) + shift),
                              onStepGrid(std::max(span.x(), span.y()) + shift));
            }
        }
        intervals.prepare();

        head->moveTo(start, lineY, v, machine, combined, sink);
        sink.mark(Internal::Mark({QPointF(head->x, head->y), QPointF(end, head->y)}, kind, blockIndex, i));

        FirmwareMotion::TravelRequest request;
        request.startX = head->x;
        request.startY = head->y;
        request.endX = end;
        request.endY = head->y;
        request.maxSpeed = v;
        request.maxAccel = machine.fillAccel;
        request.maxJerk = machine.fillJerk;
        request.coarse = head->coarse ? 1 : 0;
        const double peak = planScanTravel(combined, request, nullptr, nullptr);
        double power = peak / v * block.maxPower;
        if (power < 8.0 && block.maxPower > 8.0)
            power = 8.0;

        ScanLineContext line;
        line.sink = &sink;
        // The line runs on the head's row of steps, where the mark and the
        // planned line lie, not on the unrounded row position.
        line.lineY = head->y;
        line.lastX = head->x;
        line.power = power;
        line.kind = kind;
        line.intervals = &intervals;
        planScanTravel(combined, request, scanLinePiece, &line);
        head->x = end;
    }
}

double engraveBlockPathSeconds(const FirmwareJob::Block &block, const Machine &machine)
{
    const ScanBlockShape shape(block, machine);
    // The head's own rule for a travel request: the machine's travel speed
    // at most, and 1 mm/s for a speed that is not above 0.
    double travel = std::min(machine.travelSpeed, shape.v);
    if (!(travel > 0.0))
        travel = 1.0;
    double seconds = 0.0;
    double x = block.originX;
    double y = block.originY;
    for (int i = 0; i < block.rows.size(); ++i) {
        const ScanBlockShape::Row path = shape.row(block, i);
        seconds += std::hypot(path.start - x, path.lineY - y) / travel + std::fabs(path.end - path.start) / shape.v;
        x = path.end;
        y = path.lineY;
    }
    return seconds;
}

BedOverrun engraveBlockBedOverrun(const FirmwareJob::Block &block, const Machine &machine)
{
    BedOverrun overrun;
    if (!(machine.bedWidth > 0.0))
        return overrun;
    const ScanBlockShape shape(block, machine);
    for (int i = 0; i < block.rows.size(); ++i) {
        const ScanBlockShape::Row path = shape.row(block, i);
        // The head's own bed rule, on the machine's coordinates.
        const double left = machine.originX + std::min(path.start, path.end);
        const double right = machine.originX + std::max(path.start, path.end);
        const bool pastLeft = left < -0.01;
        const bool pastRight = right > machine.bedWidth;
        if (pastLeft)
            overrun.left = std::max(overrun.left, -left);
        if (pastRight)
            overrun.right = std::max(overrun.right, right - machine.bedWidth);
        if (pastLeft || pastRight)
            ++overrun.lines;
    }
    return overrun;
}

} // namespace FirmwareReplay
