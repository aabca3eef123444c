/*
 * Turns a job timeline into a flat list of lines with one range per timeline entry, and works out
 * where the head is, and in which state, at a playback time. The builder walks the entries in
 * order and stores each one's lit lines before its travel lines, and the head lookup relies on
 * that layout and on range k belonging to entry k. Playback finds the entry by its start time,
 * then places the head by recorded point times, by distance along the stored lines, or by a
 * straight blend from start to end. The functions touch no canvas members, so the caller has to
 * pass lines, ranges and timeline from the same job.
 */
#include "preview/JobPreviewCanvas.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr double previewGapSlack = 1e-6; // mm: a stretch shorter than this is no gap

// The row or contour a segment names; null when its indexes name nothing.
// Such a segment draws nothing and counts nothing, whatever the job text.
const JobPass *previewPassOf(const QList<JobPass> &passes, const JobTimeline::Entry &segment)
{
    if (segment.blockIndex < 0 || segment.blockIndex >= passes.size())
        return nullptr;
    // The pointer reaches into the caller's list, so it holds only while that list lives
    // unchanged.
    return &passes.at(segment.blockIndex);
}

const JobPass::Row *previewRowOf(const QList<JobPass> &passes, const JobTimeline::Entry &segment)
{
    const JobPass *pass = previewPassOf(passes, segment);
    if (!pass || segment.itemIndex < 0 || segment.itemIndex >= pass->rows.size())
        return nullptr;
    return &pass->rows.at(segment.itemIndex);
}

const QPolygonF *previewContourOf(const QList<JobPass> &passes, const JobTimeline::Entry &segment)
{
    const JobPass *pass = previewPassOf(passes, segment);
    if (!pass || segment.itemIndex < 0 || segment.itemIndex >= pass->outlines.size())
        return nullptr;
    return &pass->outlines.at(segment.itemIndex);
}

// Collects one build's lines under the cap; lines past it are dropped.
struct PreviewLineSink
{
    // Both members refer to the Built being filled, so the sink must not outlive it.
    QVector<QLineF> &lines;
    bool &truncated;

    // The result tells the caller whether to count the line, which keeps the range counts equal to
    // what is stored. Lines are only appended during a build, so after the first refusal every
    // later add is refused too and no range has a hole in it.
    bool add(const QPointF &from, const QPointF &to)
    {
        if (lines.size() >= JobPreviewCanvas::lineCap) {
            truncated = true;
            return false;
        }
        lines.append(QLineF(from, to));
        return true;
    }
};

// The bounds of what the drawing holds, grown point by point.
struct PreviewExtent
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    // Without this flag the zero defaults would count as a point, and a drawing from (50, 50) to
    // (60, 70) would get bounds that start at (0, 0).
    bool seen = false;

    void takeIn(double x, double y)
    {
        if (!seen) {
            left = right = x;
            top = bottom = y;
            seen = true;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// An upper bound of the lines a timeline draws, so that the list grows once.
qsizetype previewLineEstimate(const QList<JobPass> &passes, const JobTimeline &timeline)
{
    qsizetype count = 0;
    for (const JobTimeline::Entry &segment : timeline.entries) {
        if (segment.kind == 0) {
            ++count;
        } else if (segment.kind == 1) {
            const JobPass::Row *row = previewRowOf(passes, segment);
            // A row with n span values gives at most n / 2 lit lines and n / 2 + 1 gaps. Four
            // values, for example, give two lit lines and up to three gaps, which is 4 + 1.
            count += row ? row->spans.size() + 1 : 0;
        } else if (segment.kind == 2) {
            // Makes the same choice of points as the builder: a segment's own points when it has
            // times, else the contour of its pass. n points give n - 1 lines, and none when the
            // list is empty.
            const QPolygonF *contour = segment.times.isEmpty() ? previewContourOf(passes, segment) : nullptr;
            count += std::max(0, (segment.times.isEmpty() ? (contour ? contour->size() : 0) : segment.points.size()) - 1);
        }
        if (count >= JobPreviewCanvas::lineCap)
            return JobPreviewCanvas::lineCap;
    }
    return count;
}

} // namespace

JobPreviewCanvas::Built JobPreviewCanvas::buildDrawing(const QList<JobPass> &passes, const JobTimeline &timeline,
                                                       const JobMachineModel &machine,
                                                       const std::atomic<bool> &cancel)
{
    Built built;
    built.ranges.reserve(timeline.entries.size());
    // The estimate never exceeds the line cap, so the narrowing to int loses nothing.
    built.lines.reserve(int(previewLineEstimate(passes, timeline)));
    PreviewLineSink sink{built.lines, built.truncated};
    PreviewExtent extent;

    for (const JobTimeline::Entry &segment : timeline.entries) {
        // Read once per segment, so a cancelled build still finishes the segment it is in. The
        // empty result has valid false, which tells it apart from a finished build of an empty
        // job.
        if (cancel.load(std::memory_order_relaxed))
            return Built();
        SegmentLines range;
        range.first = built.lines.size();
        const QPointF start(segment.startX, segment.startY);
        const QPointF end(segment.endX, segment.endY);

        if (segment.kind == 0) {
            if (sink.add(start, end))
                ++range.travel;
        } else if (segment.kind == 1) {
            if (const JobPass::Row *row = previewRowOf(passes, segment)) {
                const double y = row->y;
                // A row may run in either direction; ordering its ends lets the gap search below
                // go from left to right in both cases.
                const double lo = std::min(segment.startX, segment.endX);
                const double hi = std::max(segment.startX, segment.endX);
                const QList<double> &spans = row->spans;
                // All lit lines go in before the first gap, since a range can only describe one
                // lit block followed by one travel block. An odd value at the end of the spans has
                // no partner and is skipped.
                for (int k = 0; k + 1 < spans.size(); k += 2) {
                    if (sink.add(QPointF(spans.at(k), y), QPointF(spans.at(k + 1), y)))
                        ++range.lit;
                }
                // The cursor marks how far the row is covered. A row from 0 to 10 with spans 2-4
                // and 6-8 yields the gaps 0-2, 4-6 and 8-10. This needs spans in ascending order;
                // overlapping ones are handled by the max, which never moves the cursor back.
                double cursor = lo;
                for (int k = 0; k + 1 < spans.size(); k += 2) {
                    const double s0 = spans.at(k);
                    const double s1 = spans.at(k + 1);
                    if (s0 > cursor + previewGapSlack && sink.add(QPointF(cursor, y), QPointF(s0, y)))
                        ++range.travel;
                    cursor = std::max(cursor, s1);
                }
                if (hi > cursor + previewGapSlack && sink.add(QPointF(cursor, y), QPointF(hi, y)))
                    ++range.travel;
                extent.takeIn(lo, y);
                extent.takeIn(hi, y);
            }
        } else if (segment.kind == 2) {
            const bool timed = !segment.times.isEmpty();
            const QPolygonF *contour = timed ? nullptr : previewContourOf(passes, segment);
            // A named empty list lets the choice below bind a reference in all three cases, so no
            // points are copied.
            static const QVector<QPointF> noPoints;
            const QVector<QPointF> &points =
                timed ? segment.points : (contour ? static_cast<const QVector<QPointF> &>(*contour) : noPoints);
            // A contour without times always counts as lit, while a timed path with no power is
            // stored as travel. One segment never mixes the two here, so its range stays in order.
            const bool lit = !timed || segment.maxPower > 0.0;
            for (int k = 0; k < points.size(); ++k) {
                // Taken in before the line is added, so the bounds also cover lines dropped at the
                // cap.
                extent.takeIn(points.at(k).x(), points.at(k).y());
                if (k > 0 && sink.add(points.at(k - 1), points.at(k)))
                    ++(lit ? range.lit : range.travel);
            }
        }
        // Appended even when the segment drew nothing, because ranges are looked up by entry
        // index.
        built.ranges.append(range);
    }
    // Plain travel moves do not widen the bounds. With no row or contour at all they shrink to an
    // empty rectangle at the machine origin.
    built.bounds = extent.seen ? QRectF(extent.left, extent.top, extent.right - extent.left, extent.bottom - extent.top)
                               : QRectF(machine.origin, QSizeF(0.0, 0.0));
    built.valid = true;
    return built;
}

// Finds the last entry that has started, which requires entries sorted by start time. With starts
// 0, 2 and 5, a time of 2 gives index 1; a time before the first start, or an empty timeline,
// gives -1.
int JobPreviewCanvas::segmentAt(const JobTimeline &timeline, double seconds)
{
    const QList<JobTimeline::Entry> &entries = timeline.entries;
    const auto after = std::upper_bound(entries.cbegin(), entries.cend(), seconds,
                                        [](double t, const JobTimeline::Entry &e) { return t < e.startTime; });
    return int(after - entries.cbegin()) - 1;
}

QPointF JobPreviewCanvas::timedPosition(const JobTimeline::Entry &segment, double fraction)
{
    const double t = std::clamp(fraction, 0.0, 1.0) * segment.duration;
    const QVector<double> &times = segment.times;
    // Uses only the indexes that both lists have, so lists of unequal length are never read past
    // their end.
    const int count = std::min(times.size(), segment.points.size());
    const auto later = std::upper_bound(times.cbegin(), times.cbegin() + count, t);
    const int k = int(later - times.cbegin());
    if (k >= count)
        return QPointF(segment.endX, segment.endY);
    if (k == 0)
        return segment.points.at(0);
    const QPointF p0 = segment.points.at(k - 1);
    const QPointF p1 = segment.points.at(k);
    const double t0 = times.at(k - 1);
    const double t1 = times.at(k);
    // The search guarantees t0 <= t < t1 for ascending times, so the divisor is above zero even
    // when times repeat. With times 0, 1 and 3 and t = 2, the head is halfway between the second
    // and third points.
    return p0 + (p1 - p0) * ((t - t0) / (t1 - t0));
}

QPointF JobPreviewCanvas::cutHeadPosition(const JobTimeline::Entry &segment, const QVector<QLineF> &lines,
                                          const SegmentLines *range, double fraction)
{
    if (!segment.times.isEmpty())
        return timedPosition(segment, fraction);
    const QPointF start(segment.startX, segment.startY);
    if (!range || range->lit <= 0)
        return start;
    // Walks the lit lines by distance. With lines of 3 and 5 and a length of 8, fraction 0.5 gives
    // d = 4: the first line uses up 3, and the head stands at 1 / 5 of the second.
    double d = std::clamp(fraction, 0.0, 1.0) * segment.length;
    const int last = range->first + range->lit - 1;
    for (int i = range->first; i <= last && i < lines.size(); ++i) {
        const QLineF &line = lines.at(i);
        const double length = line.length();
        // The last lit line takes whatever distance is left, so rounding, or lines dropped at the
        // cap, leave the head at its end. A line of no length returns its end point to avoid
        // dividing by zero.
        if (d <= length || i == last) {
            if (length <= 0.0)
                return line.p2();
            return line.pointAt(std::min(1.0, d / length));
        }
        d -= length;
    }
    return start;
}

JobPreviewCanvas::HeadState JobPreviewCanvas::headStateAt(const JobTimeline &timeline, const QList<JobPass> &passes,
                                                          const QVector<QLineF> &lines,
                                                          const QVector<SegmentLines> &ranges,
                                                          const JobMachineModel &machine, double seconds)
{
    HeadState head;
    head.time = seconds;
    head.x = machine.origin.x();
    head.y = machine.origin.y();
    const int k = segmentAt(timeline, seconds);
    if (k < 0) {
        head.text = QCoreApplication::translate("JobPreviewCanvas", "Start");
        return head;
    }
    const JobTimeline::Entry &s = timeline.entries.at(k);
    head.passIndex = s.blockIndex;
    // The entry has ended but no later one has started: the head rests at its end point with the
    // laser off, as the defaults of HeadState say.
    if (seconds >= s.startTime + s.duration) {
        head.x = s.endX;
        head.y = s.endY;
        head.text = k == timeline.entries.size() - 1 ? QCoreApplication::translate("JobPreviewCanvas", "Done")
                                                     : QCoreApplication::translate("JobPreviewCanvas", "Waiting");
        return head;
    }
    head.atRest = false;
    head.speed = s.speed;
    const double u = s.duration > 0.0 ? (seconds - s.startTime) / s.duration : 1.0;
    const JobPass *pass = previewPassOf(passes, s);
    QPointF position;
    if (s.kind == 2) {
        position = cutHeadPosition(s, lines, k < ranges.size() ? &ranges.at(k) : nullptr, u);
        head.power = s.maxPower;
        head.laserOn = s.maxPower > 0.0;
        head.text = QCoreApplication::translate("JobPreviewCanvas", "Cut %1 / %2")
                        .arg(s.itemIndex + 1)
                        .arg(pass ? pass->outlines.size() : 0);
    } else {
        const double a = std::clamp(u, 0.0, 1.0);
        position = !s.times.isEmpty() ? timedPosition(s, a)
                                      : QPointF(s.startX + (s.endX - s.startX) * a, s.startY + (s.endY - s.startY) * a);
        if (s.kind == 1) {
            head.text = QCoreApplication::translate("JobPreviewCanvas", "Fill row %1 / %2")
                            .arg(s.itemIndex + 1)
                            .arg(pass ? pass->rows.size() : 0);
            // The laser state comes from the row's spans rather than the stored lines, so it stays
            // right when lines were dropped. Both span ends count as lit; in a gap the power stays
            // 0.
            if (const JobPass::Row *row = previewRowOf(passes, s)) {
                for (int j = 0; j + 1 < row->spans.size(); j += 2) {
                    if (row->spans.at(j) <= position.x() && position.x() <= row->spans.at(j + 1)) {
                        head.laserOn = true;
                        head.power = s.maxPower;
                        break;
                    }
                }
            }
        } else {
            head.text = QCoreApplication::translate("JobPreviewCanvas", "Travel");
        }
    }
    head.x = position.x();
    head.y = position.y();
    return head;
}

QColor JobPreviewCanvas::passColour(const QColor &base, double power, bool invert, bool shadeByPower)
{
    QColor colour = base;
    // Dark colours are raised first, so the shading below blends the lightened colour into the
    // dark sheet.
    if (invert && colour.lightness() <= 119)
        colour = colour.lighter(190);
    if (!shadeByPower)
        return colour;
    // Keeps a quarter of the colour at zero power so that faint passes stay visible. At 50 percent
    // w is 0.625, and a channel of 0 on the white sheet becomes 255 - 255 * 0.625, rounded to 96.
    // The shaded result is opaque whatever the alpha of the base.
    const double w = 0.25 + 0.75 * std::clamp(power / 100.0, 0.0, 1.0);
    const QColor sheet = invert ? QColor(0x14, 0x17, 0x1C) : QColor(Qt::white);
    const auto blend = [w](int from, int to) { return int(std::lround(from + (to - from) * w)); };
    return QColor(blend(sheet.red(), colour.red()), blend(sheet.green(), colour.green()),
                  blend(sheet.blue(), colour.blue()));
}
