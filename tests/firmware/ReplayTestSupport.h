/*
 * Builds job text for cut, fill and image blocks from plain numbers, parses it back, and compares
 * replay results. Each block kind has a text function and a partner that sends that text through
 * parsedBlock, while parsedJob joins several texts into one job. The settings helpers fill in just
 * the fields named by their arguments and leave the others at their defaults. The comparison
 * helpers at the end test for exact equality, without a tolerance.
 */
#pragma once

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"
#include "firmware/FirmwareJob.h"
#include "firmware/ReplayResult.h"
#include "firmware/ReplaySink.h"
#include "job/JobText.h"

#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QVector>

#include <cmath>

// Job blocks written as the job builder writes them and read back by the
// job text reader, so that the replay's tests start from real job text.
namespace ReplayTest {

using FirmwareReplay::Internal::Segment;

// The coordinates have different origins: with the block's left edge at 10 mm, a row starting at
// absolute 12 mm has xFrom 2, but its span still begins at 12.
struct FillRow
{
    double y = 0.0;     // mm below the block's top
    double xFrom = 0.0; // relative to the block's left edge
    double xTo = 0.0;
    QVector<QPointF> spans; // absolute mm
};

// Expects text holding exactly one block. A parse error or another count gives a warning and a
// default-constructed block, so a test should check the block's content before relying on it.
inline FirmwareJob::Block parsedBlock(const QString &text)
{
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    if (!job.error.isEmpty() || job.blocks.size() != 1) {
        qWarning("%s", qPrintable(job.error));
        return {};
    }
    return job.blocks.first();
}

// The records are written to their own string first, because the header that precedes them needs
// their total length and the bounds of all contours.
inline QString cutBlockText(const QVector<QPolygonF> &contours, const OutlineSettings &outline)
{
    QString data;
    QRectF bounds;
    for (const QPolygonF &contour : contours) {
        JobText::appendContourRecords(data, contour);
        // Uniting with the initial null rectangle yields the other one, so the origin is not drawn
        // into the bounds.
        bounds |= contour.boundingRect();
    }
    QString text;
    JobText::appendCutBlockHeader(text, bounds, outline, data.size());
    text += data;
    JobText::appendBlockEnd(text);
    return text;
}

inline FirmwareJob::Block cutBlock(const QVector<QPolygonF> &contours, const OutlineSettings &outline)
{
    return parsedBlock(cutBlockText(contours, outline));
}

// All four arguments are doubles, so a swapped pair compiles without complaint; the order is cut
// speed, travel speed, minimum power, maximum power.
inline OutlineSettings outlineSettings(double cutSpeed, double travelSpeed, double minPower, double maxPower)
{
    OutlineSettings outline;
    outline.cutSpeed = cutSpeed;
    outline.outlineTravelSpeed = travelSpeed;
    outline.minPower = minPower;
    outline.maxPower = maxPower;
    return outline;
}

// drawPattern 0 writes every line left to right, 1 right to left, 2 alternates.
inline InfillSettings infillSettings(double engraveSpeed, double travelSpeed, double power, int drawPattern,
                                     double reverseOffset, bool overscan)
{
    InfillSettings infill;
    infill.engraveSpeed = engraveSpeed;
    infill.infillTravelSpeed = travelSpeed;
    infill.infillPower = power;
    infill.drawPattern = drawPattern;
    infill.reverseOffset = reverseOffset;
    // Overscan is chosen through bandSelection: 2 with it, 0 without.
    infill.bandSelection = overscan ? 2 : 0;
    return infill;
}

inline QString fillBlockText(const QRectF &bounds, const InfillSettings &infill, const QVector<FillRow> &rows)
{
    QString text;
    JobText::appendFillBlockHeader(text, bounds, infill);
    for (const FillRow &row : rows) {
        // The speed is cut to a whole number here, so 150.9 is written as 150. The last argument
        // is the length of the row's data, 16 for each span: three spans give 48. It has to stay
        // in step with what appendSegmentPair writes.
        JobText::appendScanRowHeader(text, row.y, row.xFrom, row.xTo, int(infill.engraveSpeed),
                                     16 * row.spans.size());
        for (const QPointF &span : row.spans)
            JobText::appendSegmentPair(text, span.x(), span.y());
    }
    JobText::appendBlockEnd(text);
    return text;
}

inline FirmwareJob::Block fillBlock(const QRectF &bounds, const InfillSettings &infill,
                                    const QVector<FillRow> &rows)
{
    return parsedBlock(fillBlockText(bounds, infill, rows));
}

// One raster row of grey values (the job text keeps grey / 2) over the
// whole image width.
inline QString imageBlockText(const QRectF &sceneRect, const InfillSettings &infill,
                              const QVector<QVector<uchar>> &greyRows)
{
    // The first row sets the width for the whole block, so every other row must hold at least that
    // many values. No rows at all give a block of width 0.
    const int width = greyRows.isEmpty() ? 0 : greyRows.first().size();
    QString text;
    JobText::appendRasterBlockHeader(text, sceneRect, width, greyRows.size(), infill);
    for (int row = 0; row < greyRows.size(); ++row) {
        // Rows are placed by their index, not in mm as in a fill block.
        JobText::appendPixelRowHeader(text, row, 0, width, int(infill.engraveSpeed));
        JobText::appendPixelData(text, greyRows.at(row).constData(), width);
    }
    JobText::appendBlockEnd(text);
    return text;
}

inline FirmwareJob::Block imageBlock(const QRectF &sceneRect, const InfillSettings &infill,
                                     const QVector<QVector<uchar>> &greyRows)
{
    return parsedBlock(imageBlockText(sceneRect, infill, greyRows));
}

// A whole job read back: blocks in order, optionally homed and returning.
inline FirmwareJob::Job parsedJob(const QStringList &blocks, bool home = false, bool returnToOrigin = false)
{
    QString text;
    // Order matters: the home command goes before the first block and the return command after the
    // last.
    if (home)
        JobText::appendHomeCommand(text);
    for (const QString &block : blocks)
        text += block;
    if (returnToOrigin)
        JobText::appendReturnCommand(text);
    // Unlike parsedBlock, the job is returned even with an error, so a test can inspect job.error
    // itself.
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    if (!job.error.isEmpty())
        qWarning("%s", qPrintable(job.error));
    return job;
}

// Distance over duration from the end of the segment before (or `from`).
inline double segmentSpeed(const QPointF &from, const Segment &segment)
{
    // A segment stores its end point only, hence the separate start. Moving 3 and 4 in a duration
    // of 2 gives 5 / 2 = 2.5. The duration must not be zero.
    return std::hypot(segment.x - from.x(), segment.y - from.y()) / double(segment.duration);
}

// Keeps the order, but neighbours in the result may have had other segments between them, so the
// end of one is not always the start of the next.
inline QVector<Segment> cutSegments(const QVector<Segment> &segments)
{
    QVector<Segment> cut;
    for (const Segment &segment : segments) {
        if (segment.kind == Segment::Cut)
            cut.append(segment);
    }
    return cut;
}

// Field by field: the records have padding.
inline bool sameSegments(const QVector<Segment> &a, const QVector<Segment> &b)
{
    // The loop indexes both lists by the size of the first, so the sizes must agree beforehand.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const Segment &s = a.at(i);
        const Segment &t = b.at(i);
        if (s.x != t.x || s.y != t.y || s.duration != t.duration || s.power != t.power || s.refX != t.refX
            || s.refY != t.refY || s.kind != t.kind || s.first != t.first || s.dwell != t.dwell)
            return false;
    }
    return true;
}

// Exact comparison of every listed field: a difference in the last bit counts, and so does a NaN
// on both sides. A field added to Sample must be added here too.
inline bool sameSample(const FirmwareReplay::Sample &a, const FirmwareReplay::Sample &b)
{
    return a.x == b.x && a.y == b.y && a.vx == b.vx && a.vy == b.vy && a.ax == b.ax && a.ay == b.ay
           && a.jx == b.jx && a.jy == b.jy && a.power == b.power && a.refX == b.refX && a.refY == b.refY
           && a.kind == b.kind && a.laserFrom == b.laserFrom && a.laserTo == b.laserTo;
}

} // namespace ReplayTest
