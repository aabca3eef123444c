/*
 * Turns a snapshot of drawing entries into the single text the machine runs. The build checks the
 * outline range, gives each layer its place in the order, gathers fills and outlines into groups,
 * encodes each group as one block of text pieces, then sorts and joins the blocks. A refused build
 * returns an empty text and fills m_reason; a cancelled one returns an empty text with no reason,
 * so a caller has to consult its own cancel flag to tell the two apart. The counts of skipped
 * contours and the list of layers per pass are gathered along the way and belong to the same build
 * as the text.
 */
#include "job/Performer.h"

#include "document/PathSplitting.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "geometry/InfillHatching.h"
#include "geometry/PathFlattening.h"
#include "geometry/PolylineUtils.h"
#include "job/JobText.h"
#include "job/RasterBlock.h"

#include <QDebug>
#include <QHash>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

namespace {

// Entries without a layer get ordinals of their own, after every layer.
constexpr int kUnlayeredOrdinalBase = 1000000;
// Upper end of the clamp on a layer's pass count: 0 or a negative count cuts once, 80 cuts 50
// times.
constexpr int kMaxPasses = 50;

// QT_TRANSLATE_NOOP only marks the text for the translation files; performerText looks it up when
// it is shown. Its "Performer" context has to match the class name, or tr would not find the
// entry.
const char *const kOutOfMemoryText =
    QT_TRANSLATE_NOOP("Performer", "The computer ran out of memory while preparing the job. Try a smaller "
                                   "design or a lower DPI.");
const char *const kInvalidSettingsText =
    QT_TRANSLATE_NOOP("Performer", "The settings of a layer hold a value that is not a valid number. Check "
                                   "its speeds, powers and offsets, then try again.");

QString performerText(const char *text) { return Performer::tr(text); }

// One engraving block in the making: either a picture, with rasterItem set, or a vector path that
// may hold the fills of several entries. The settings come from the first entry put into it.
struct FillGroup
{
    bool merged = false;
    int paletteIndex = -1;
    int layerOrdinal = 0;
    QPainterPath path;
    QRectF bounds;
    InfillSettings infill;
    // Points into m_snapshot, which the build leaves unmodified, so the address holds until the
    // groups are gone.
    const JobItem *rasterItem = nullptr; // null for vector fills
};

// The outlines that end up in one cut block, gathered from all entries with the same key. The
// block is written with the settings of the first of them.
struct CutGroup
{
    int paletteIndex = -1;
    // Serves only as a key to compare. The builder does not follow the pointer, because the item
    // belongs to the scene.
    const QGraphicsItem *topGroup = nullptr; // null unless ordered by group
    int layerOrdinal = 0;
    QList<QPolygonF> polylines;
    QRectF bounds;
    OutlineSettings outlineSettings;
};

// A finished block with the values the final sort needs. Its pieces stay separate strings until
// the whole job's length is known.
struct JobBlock
{
    // The sorts compare these numbers, so Engraving has to stay below Cut for fills to come before
    // outlines.
    enum Kind { Engraving = 0, Cut = 1 };

    int layerOrdinal = 0;
    int kind = Engraving;
    // Position at which the block was made. It settles ties in both sort orders and keeps the
    // drawing's order within a kind.
    int sequence = 0;
    int paletteIndex = -1;
    int passes = 1;
    QStringList pieces; // already repeated for the passes
};

bool withinFirmwareRange(double mm)
{
    return std::isfinite(mm) && mm >= JobText::kCoordinateMin && mm <= JobText::kCoordinateMax;
}

// A rectangle with a finite corner but an infinite or NaN size is refused too, because the far
// edge is computed from the size and then tested like the near one.
bool outlineWithinFirmwareRange(const QRectF &bounds)
{
    return withinFirmwareRange(bounds.left()) && withinFirmwareRange(bounds.left() + bounds.width())
        && withinFirmwareRange(bounds.top()) && withinFirmwareRange(bounds.top() + bounds.height());
}

// The written numbers must be numbers: "nan" or "inf" in a header, or an
// engraving speed that overflows its truncation, would reach the machine.
bool isWritable(const InfillSettings &infill)
{
    // A speed of 300.9 is tested as 300. NaN needs no test of its own here: it makes both range
    // comparisons false.
    const double speed = std::trunc(infill.engraveSpeed);
    return std::isfinite(infill.infillTravelSpeed) && std::isfinite(infill.infillPower)
        && std::isfinite(infill.reverseOffset) && speed >= double(std::numeric_limits<int>::min())
        && speed <= double(std::numeric_limits<int>::max());
}

bool isWritable(const OutlineSettings &outline)
{
    // The pass count is not tested, since it is an integer that the builder clamps before use.
    return std::isfinite(outline.cutSpeed) && std::isfinite(outline.outlineTravelSpeed)
        && std::isfinite(outline.maxPower) && std::isfinite(outline.minPower);
}

// True when a null render of the picture can only mean that its raster
// could not be had: everything the render needs is there and the raster is
// no wider than a block carries.
bool renderShouldHaveWorked(const JobItem &entry, int linesPerInch)
{
    // The sizes are tested as "not greater than zero" rather than "zero or less" so that NaN is
    // turned away as well.
    const QSizeF size = entry.imageSize;
    if (entry.image.isNull() || linesPerInch <= 0 || !(size.width() > 0.0) || !(size.height() > 0.0)
        || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return false;
    // Pass-through keeps the picture's own pixels, so the resolution has no say in the width; the
    // other modes derive it from the size in millimetres.
    const int width = entry.engrave.mode == EngravePassThrough ? entry.image.width()
                                                                : mmToPixels(size.width(), linesPerInch);
    return width <= maxRasterBlockWidth;
}

// The smallest rectangle holding every point of the polylines.
QRectF polylineBounds(const QList<QPolygonF> &polylines)
{
    // The box starts inside out, so the first point replaces all four sides. A NaN coordinate
    // loses each comparison and leaves the sides as they were.
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    for (const QPolygonF &polyline : polylines) {
        for (const QPointF &point : polyline) {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
    }
    // Without any point the left side is still above the right one and a null rectangle is
    // returned. A single point gives a rectangle of zero size at that point.
    return left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

// The bounds of a fill's closed contours, measured on the path's own curves
// so that a shape keeps the block it has alone: flattening can cut a curve's
// outermost point. A subpath counts when it lies within the flattened
// contours' bounds give or take the flattening's slack, so an open subpath
// that counts widens the block by that slack at most.
QRectF filledBounds(const QPainterPath &path, const QList<QPolygonF> &closed)
{
    const QRectF flattened = polylineBounds(closed);
    // Only a bag of points to measure, not an outline. Uniting the rectangles instead would lose a
    // subpath whose bounds have neither width nor height, since QRectF::united ignores null
    // rectangles.
    QPolygonF corners;
    for (const QPainterPath &subpath : splitIntoSubpaths(path)) {
        const QRectF bounds = subpath.boundingRect();
        if (rectContainsWithSlack(flattened, bounds))
            corners << bounds.topLeft() << bounds.bottomRight();
    }
    // When no subpath matched, the flattened contours' own bounds stand in, so the block still has
    // an extent.
    return corners.isEmpty() ? flattened : polylineBounds({corners});
}

// Measures the text without building it, in 64 bits, so that a job too long for one string can be
// refused before memory is taken for it.
qint64 contourDataLength(const QList<QPolygonF> &polylines)
{
    qint64 length = 0;
    for (const QPolygonF &polyline : polylines)
        length += JobText::contourDataLength(polyline);
    return length;
}

// The most characters one string holds.
constexpr qint64 kMaxTextLength = std::numeric_limits<int>::max() - 64;

qint64 jobTextLength(const QList<JobBlock> &blocks)
{
    qint64 length = 9; // "H" and the return command
    for (const JobBlock &block : blocks) {
        for (const QString &piece : block.pieces)
            length += piece.size();
    }
    return length;
}

// The length must already have passed the kMaxTextLength test, because reserve takes an int.
// Reserving it in one go avoids regrowing a text that can be very large.
QString joined(const QList<JobBlock> &blocks, qint64 length)
{
    QString text;
    text.reserve(int(length));
    JobText::appendHomeCommand(text);
    for (const JobBlock &block : blocks) {
        for (const QString &piece : block.pieces)
            text.append(piece);
    }
    JobText::appendReturnCommand(text);
    return text;
}

} // namespace

Performer::Performer(QObject *parent, const QList<JobItem> &snapshot, const Preferences::JobOrder &order)
    : QThread(parent)
    , m_snapshot(snapshot)
    , m_order(order)
{
    // The entries themselves (their transforms cache their type when read)
    // belong to this object alone; only the read-only paths and pictures
    // stay shared with the creator's copy.
    m_snapshot.detach();
}

Performer::~Performer() = default;

// The counters and lists are added to while building, so a second build on the same object would
// report the sum of both without this. The snapshot and the job order are inputs and stay.
void Performer::resetResults()
{
    m_fullRunData.clear();
    m_reason.clear();
    m_openFillContours = 0;
    m_narrowFillStretches = 0;
    m_orderFlags = CutOrderFlags();
    m_emptyCutLayers = 0;
    m_openFillGaps.clear();
    m_passLayers.clear();
}

// Emits at most one of the two signals. An interrupted run emits neither, so whoever waits for a
// result must not count on a signal after asking for an interruption.
void Performer::run()
{
    if (isInterruptionRequested())
        return;
    QString failure;
    // An exception that left run() would end the whole program, so each kind is turned into a
    // reason here. std::bad_alloc has to come first because it derives from std::exception.
    try {
        buildJobText([this] { return isInterruptionRequested(); });
    } catch (const std::bad_alloc &) {
        failure = performerText(kOutOfMemoryText);
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = tr("Something unexpected went wrong while preparing the job.");
    }
    if (!failure.isEmpty()) {
        // Whatever the build had made is dropped.
        resetResults();
        m_reason = failure;
        emit runProcessFailed(m_reason);
        return;
    }
    if (isInterruptionRequested())
        return;
    if (!m_reason.isEmpty())
        emit runProcessFailed(m_reason);
    else
        emit runProcessPrepared(m_fullRunData);
}

// Does not catch anything: std::bad_alloc and other exceptions pass to the caller. run() handles
// them for the thread, a worker that calls this directly has to do so itself.
QString Performer::buildJobText(const std::function<bool()> &cancel)
{
    resetResults();
    m_fullRunData = build(cancel);
    return m_fullRunData;
}

QString Performer::build(const std::function<bool()> &cancel)
{
    // An empty function is accepted and means that the build cannot be cancelled; calling it
    // untested would throw.
    const auto stop = [&cancel] { return cancel && cancel(); };
    const int count = m_snapshot.size();

    for (const JobItem &entry : qAsConst(m_snapshot)) {
        if (stop())
            return QString();
        if (!entry.hasOutline || entry.outlinePath.isEmpty())
            continue;
        // Checked for the whole snapshot before any hatching or path ordering, so an outline out
        // of range is reported without the long work first.
        if (!outlineWithinFirmwareRange(entry.outlinePath.boundingRect())) {
            m_reason = tr("An outline is outside the firmware coordinate range (%1 to %2 mm). Reposition or "
                          "split the drawing before preparing the job.")
                           .arg(JobText::kCoordinateMin, 0, 'f', 2)
                           .arg(JobText::kCoordinateMax, 0, 'f', 2);
            return QString();
        }
    }

    // Layers run in the order their first object appears.
    QVector<int> ordinals(count);
    {
        // Palettes 5, 2, 5 followed by an entry without a layer get the ordinals 0, 1, 0 and
        // 1000003. An unlayered entry shares its ordinal with no other entry.
        QHash<int, int> ordinalOfPalette;
        for (int i = 0; i < count; ++i) {
            const int palette = m_snapshot.at(i).paletteIndex;
            if (palette < 0) {
                ordinals[i] = kUnlayeredOrdinalBase + i;
                continue;
            }
            auto it = ordinalOfPalette.find(palette);
            // The size is read before the insertion, which makes it the next free ordinal: 0 for
            // the first palette, 1 for the second.
            if (it == ordinalOfPalette.end())
                it = ordinalOfPalette.insert(palette, ordinalOfPalette.size());
            ordinals[i] = it.value();
        }
    }

    // A layer's fills of one fill rule are hatched as one area.
    QVector<FillGroup> fillGroups;
    {
        // The fill rule is part of the key because a QPainterPath has just one. Adding an even-odd
        // path to a winding one would change which parts count as inside.
        QHash<QPair<int, int>, int> mergedGroupOf; // (palette index, fill rule) -> group
        for (int i = 0; i < count; ++i) {
            const JobItem &entry = m_snapshot.at(i);
            // A picture gets a block of its own and its fill path is not looked at. An entry
            // marked as raster but without an image falls through to the vector tests below.
            if (entry.isRaster && !entry.image.isNull()) {
                FillGroup group;
                group.layerOrdinal = ordinals.at(i);
                group.infill = entry.infill;
                group.rasterItem = &entry;
                fillGroups.append(group);
                continue;
            }
            if (!entry.hasFill || entry.fillPath.isEmpty())
                continue;
            // Negative palette indexes mean no layer. Such fills are not merged, even with each
            // other.
            if (entry.paletteIndex < 0) {
                FillGroup group;
                group.paletteIndex = entry.paletteIndex;
                group.layerOrdinal = ordinals.at(i);
                group.path = entry.fillPath;
                group.bounds = entry.sceneBounds;
                group.infill = entry.infill;
                fillGroups.append(group);
                continue;
            }
            const QPair<int, int> key(entry.paletteIndex, int(entry.fillPath.fillRule()));
            const auto it = mergedGroupOf.constFind(key);
            if (it == mergedGroupOf.cend()) {
                FillGroup group;
                group.merged = true;
                group.paletteIndex = entry.paletteIndex;
                group.layerOrdinal = ordinals.at(i);
                group.path = entry.fillPath;
                group.bounds = entry.sceneBounds;
                group.infill = entry.infill;
                // The hash keeps an index rather than a pointer, since appending to the vector can
                // move the groups.
                mergedGroupOf.insert(key, fillGroups.size());
                fillGroups.append(group);
            } else {
                FillGroup &group = fillGroups[it.value()];
                // Only the geometry of later entries is taken over; their infill settings are not
                // compared with the first entry's.
                group.path.addPath(entry.fillPath);
                group.bounds = group.bounds.united(entry.sceneBounds);
            }
        }
    }

    QList<JobBlock> blocks;
    // Must be called in drawing order within each kind, because the number of blocks so far
    // becomes the sequence. The pass count only feeds the list of layers per pass; the pieces have
    // to arrive already repeated.
    const auto addBlock = [&blocks](int ordinal, int kind, int palette, int passes, QStringList pieces) {
        JobBlock block;
        block.layerOrdinal = ordinal;
        block.kind = kind;
        block.sequence = blocks.size();
        block.paletteIndex = palette;
        block.passes = passes;
        block.pieces = std::move(pieces);
        blocks.append(std::move(block));
    };

    for (const FillGroup &group : qAsConst(fillGroups)) {
        if (stop())
            return QString();
        // One layer with an unwritable number refuses the whole job, rather than leaving out that
        // layer unnoticed.
        if (!isWritable(group.infill)) {
            m_reason = performerText(kInvalidSettingsText);
            return QString();
        }
        if (const JobItem *entry = group.rasterItem) {
            const int linesPerInch = group.infill.scanlinesPerInch;
            const QImage rendered =
                renderEngraveImage(entry->image, entry->orientation, entry->imageSize, linesPerInch, entry->engrave);
            // A null picture has two meanings. If everything needed was there, memory ran out and
            // the job is refused; otherwise the entry has nothing to engrave and is skipped.
            if (rendered.isNull()) {
                if (renderShouldHaveWorked(*entry, linesPerInch)) {
                    m_reason = performerText(kOutOfMemoryText);
                    return QString();
                }
                continue;
            }
            QStringList pieces = encodeRasterBlock(rendered, entry->imageSceneRect, group.infill);
            // The palette comes from the entry here, as the group of a picture keeps its default
            // of -1.
            if (!pieces.isEmpty())
                addBlock(group.layerOrdinal, JobBlock::Engraving, entry->paletteIndex, 1, std::move(pieces));
            continue;
        }
        const QRectF bounds = group.path.isEmpty() ? group.bounds : group.path.boundingRect();
        QStringList pieces = fillBlock(group.path, bounds, group.infill);
        if (!pieces.isEmpty())
            addBlock(group.layerOrdinal, JobBlock::Engraving, group.paletteIndex, 1, std::move(pieces));
    }

    // A layer's outlines are cut as one block, or one block per group.
    QVector<CutGroup> cutGroups;
    {
        QHash<QPair<int, const QGraphicsItem *>, int> groupOf;
        for (int i = 0; i < count; ++i) {
            if (stop())
                return QString();
            const JobItem &entry = m_snapshot.at(i);
            if (!entry.hasOutline || entry.outlinePath.isEmpty())
                continue;
            // Without ordering by group the pointer part is null, so a layer's outlines share one
            // key. With it, one layer with shapes in two top groups gives two cut blocks.
            const QPair<int, const QGraphicsItem *> key(entry.paletteIndex,
                                                        m_order.orderByGroup ? entry.topGroup : nullptr);
            // Unlayered outlines skip the lookup and are not entered in the hash either, so each
            // opens its own group.
            int index = entry.paletteIndex < 0 ? -1 : groupOf.value(key, -1);
            if (index < 0) {
                CutGroup group;
                group.paletteIndex = entry.paletteIndex;
                group.topGroup = key.second;
                group.layerOrdinal = ordinals.at(i);
                group.outlineSettings = entry.outlineSettings;
                index = cutGroups.size();
                cutGroups.append(group);
                if (entry.paletteIndex >= 0)
                    groupOf.insert(key, index);
            }
            CutGroup &group = cutGroups[index];
            group.polylines += flattenPath(entry.outlinePath);
            group.bounds = group.bounds.united(entry.outlinePath.boundingRect());
        }
    }

    for (const CutGroup &group : qAsConst(cutGroups)) {
        // Each step works on the list the step before returned, and preparation runs again on the
        // ordered result. The cancel function goes into three of the four calls, so stop() is
        // asked before their output is turned into text.
        QList<QPolygonF> paths = prepareBlockPaths(group.polylines, cancel);
        paths = chainOpenPaths(paths);
        paths = orderBlockPaths(paths, m_order, cancel, &m_orderFlags);
        paths = prepareBlockPaths(paths, cancel);
        if (stop())
            return QString();
        if (!isWritable(group.outlineSettings)) {
            m_reason = performerText(kInvalidSettingsText);
            return QString();
        }
        const int passes = std::clamp(group.outlineSettings.passes, 1, kMaxPasses);
        // Refuses before the data is built: 50 million characters times 50 passes is 2.5 billion,
        // above the limit of about 2.147 billion. Headers are not in this sum; the test on the
        // whole job covers them.
        if (contourDataLength(paths) * passes > kMaxTextLength) {
            m_reason = performerText(kOutOfMemoryText);
            return QString();
        }
        const QStringList pieces = cutBlock(paths, group.bounds, group.outlineSettings);
        // Counted only if there were polylines before preparation. The count is per cut group, so
        // one layer can add more than one when ordering by group.
        if (pieces.isEmpty()) {
            if (!group.polylines.isEmpty())
                ++m_emptyCutLayers;
            continue;
        }
        // Each pass repeats the whole block, header and end included: 3 pieces and 4 passes give
        // 12. The strings are implicitly shared, so the contour data is not copied until the job
        // is joined.
        QStringList repeated;
        repeated.reserve(pieces.size() * passes);
        for (int pass = 0; pass < passes; ++pass)
            repeated += pieces;
        addBlock(group.layerOrdinal, JobBlock::Cut, group.paletteIndex, passes, std::move(repeated));
    }

    if (stop())
        return QString();
    // With layers A and B that both have a fill and a cut, this gives fill A, fill B, cut A, cut
    // B; the other branch gives fill A, cut A, fill B, cut B. Layer ordinals play no part here, so
    // unlayered blocks go last only in the other branch.
    if (m_order.engraveFirst) {
        std::stable_sort(blocks.begin(), blocks.end(), [](const JobBlock &a, const JobBlock &b) {
            return a.kind != b.kind ? a.kind < b.kind : a.sequence < b.sequence;
        });
    } else {
        std::stable_sort(blocks.begin(), blocks.end(), [](const JobBlock &a, const JobBlock &b) {
            if (a.layerOrdinal != b.layerOrdinal)
                return a.layerOrdinal < b.layerOrdinal;
            return a.kind != b.kind ? a.kind < b.kind : a.sequence < b.sequence;
        });
    }
    // Has to follow the sort, since the list runs in job order with one palette index per pass. A
    // fill on palette 2 followed by a cut in 3 passes on the same palette gives 2, 2, 2, 2.
    for (const JobBlock &block : qAsConst(blocks)) {
        for (int pass = 0; pass < block.passes; ++pass)
            m_passLayers.append(block.paletteIndex);
    }
    const qint64 length = jobTextLength(blocks);
    if (length > kMaxTextLength) {
        m_reason = performerText(kOutOfMemoryText);
        return QString();
    }
    return joined(blocks, length);
}

// The rows are made before the header, because only fillScanRows knows the bounds in the end.
// Header and rows must use the same rectangle, as the row offsets are measured from its corner.
QStringList Performer::fillBlock(const QPainterPath &path, const QRectF &bounds, const InfillSettings &infill)
{
    QRectF blockBounds;
    const QStringList rows = fillScanRows(path, bounds, infill.scanlinesPerInch, infill.endToEnd,
                                          engraveSpeedInteger(infill), isBottomUpDrawPattern(infill.drawPattern),
                                          &blockBounds);
    if (rows.isEmpty()) {
        qWarning() << "Performer: no scan rows for the fill at" << blockBounds
                   << "-- block omitted (open contours are not engravable)";
        return {};
    }
    QStringList pieces;
    pieces.reserve(rows.size() + 2);
    QString header;
    JobText::appendFillBlockHeader(header, blockBounds, infill);
    pieces.append(header);
    pieces += rows;
    QString end;
    JobText::appendBlockEnd(end);
    pieces.append(end);
    return pieces;
}

// Flattens the path, keeps the closed contours, hatches them and writes two pieces per row, a
// header and its pairs. The open and dropped counts are added to the members, so calls made
// outside a build add to them too.
QStringList Performer::fillScanRows(const QPainterPath &path, const QRectF &bounds, int linesPerInch,
                                    int endToEnd, int speed, bool reverse, QRectF *blockBounds)
{
    const QList<QPolygonF> polylines = flattenPath(path);
    int openCount = 0;
    const QList<QPolygonF> closed = splitClosedPolylines(polylines, &openCount);
    if (openCount > 0) {
        qWarning() << "Performer: skipped" << openCount << "open contour(s) in a fill";
        m_openFillContours += openCount;
        m_openFillGaps += openPolylineGaps(polylines);
    }
    // What is left out of the fill is left out of its block too, or the
    // machine would sweep every row across bare material.
    const bool narrowed = openCount > 0 && !closed.isEmpty();
    const QRectF filled = narrowed ? filledBounds(path, closed) : QRectF();
    const QRectF rowBounds = narrowed ? filled : bounds;
    // Set before the early return below, because fillBlock names these bounds in its warning when
    // there are no rows.
    if (blockBounds)
        *blockBounds = rowBounds;
    if (closed.isEmpty())
        return {};

    // 254 lines per inch give rows 0.1 mm apart. A value of 1, 0 or below gives 25.4 mm, which
    // also keeps a zero out of the division.
    const double spacing = linesPerInch > 1 ? 25.4 / linesPerInch : 25.4;
    // The counter lives outside this object, so it is cleared right before the hatching and read
    // right after; anything left from an earlier fill would be counted again.
    resetDroppedScanRows();
    QList<QList<QPointF>> rows = getInfillLines(closed, spacing, narrowed ? filled : path.boundingRect());
    m_narrowFillStretches += droppedScanRows();
    // Turns round the order of the rows only; the points within a row still run the same way.
    if (reverse)
        std::reverse(rows.begin(), rows.end());

    QStringList pieces;
    pieces.reserve(2 * rows.size());
    for (const QList<QPointF> &row : qAsConst(rows)) {
        if (row.size() < 2)
            continue;
        QString pairs;
        pairs.reserve(16 * (row.size() / 2));
        // Points are taken two by two as the start and end of a stretch, so four points give two
        // pairs. The pairs carry the x values as they are, while the row header below is relative
        // to the block.
        for (int i = 0; i + 1 < row.size(); i += 2)
            JobText::appendSegmentPair(pairs, row.at(i).x(), row.at(i + 1).x());
        // With the block's left edge at 10, a width of 40 and points from 12 to 30, the row runs
        // from 2 to 20; end to end it runs from 0 to 40.
        const double from = endToEnd != 0 ? 0.0 : row.first().x() - rowBounds.left();
        const double to = endToEnd != 0 ? rowBounds.width() : row.last().x() - rowBounds.left();
        QString header;
        // Written after the pairs because it states their length, yet it goes in front of them in
        // the pieces.
        JobText::appendScanRowHeader(header, row.first().y() - rowBounds.top(), from, to, speed, pairs.size());
        pieces.append(header);
        pieces.append(pairs);
    }
    return pieces;
}

// Encodes the contours first, since the header carries the data's length. Without any data there
// is no block at all, rather than a header with nothing behind it.
QStringList Performer::cutBlock(const QList<QPolygonF> &polylines, const QRectF &bounds,
                                const OutlineSettings &outline)
{
    const QString data = encodeContours(polylines);
    if (data.isEmpty())
        return {};
    // Limits stored the other way round (an older document, a preset made
    // elsewhere) still reach the machine as a minimum and a maximum.
    OutlineSettings limits = outline;
    // Both lines read the untouched outline settings. With 80 and 20 stored the wrong way round,
    // reading the new minimum in the second line would give 20 for both instead of 20 and 80.
    limits.minPower = std::min(outline.minPower, outline.maxPower);
    limits.maxPower = std::max(outline.minPower, outline.maxPower);
    QString header;
    JobText::appendCutBlockHeader(header, bounds, limits, data.size());
    QString end;
    JobText::appendBlockEnd(end);
    return {header, data, end};
}

QString Performer::encodeContours(const QList<QPolygonF> &polylines)
{
    // The builder makes sure that the data fits one string.
    QString data;
    // The clamp only keeps the conversion to int in range; it does not shorten the data.
    data.reserve(int(std::min(contourDataLength(polylines), kMaxTextLength)));
    for (const QPolygonF &polyline : polylines)
        JobText::appendContourRecords(data, polyline);
    return data;
}
