/*
 * Collects the entities that dxfRW reports into PathSets of painter paths, one set per block
 * definition and others for the model. Entity callbacks begin with beginDrawing, which settles the
 * colour and the target set, then check their numbers and append a path; lines and arcs instead
 * grow the shared running chain until it closes or breaks. Inserts are only recorded while
 * reading. finishImport must follow the reading: it expands the inserts, drops what lies out of
 * bounds, joins loose paths, scales to millimetres with Y down and removes degenerate paths, in
 * that order. Coordinates stay in drawing units with Y up until finish().
 */
#include "io/readers/HV_DXF_Reader.h"

#include "document/LayerPalette.h"
#include "io/GeometryBound.h"
#include "io/readers/DxfCurves.h"
#include "io/readers/DxfSpline.h"
#include "io/readers/DxfText.h"
#include "io/readers/dxfrw/dxfRW.h"

#include <QDebug>
#include <QLineF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

bool samePoint(const QPointF &a, const QPointF &b)
{
    // An absolute tolerance in drawing units, tested per axis and not as a distance; it decides
    // whether lines and arcs chain and whether a chain counts as closed.
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

QPointF xy(const DRW_Coord &c)
{
    return QPointF(c.x, c.y);
}

QPointF firstPoint(const QPainterPath &path)
{
    // The path must have at least one element; callers check that first.
    const QPainterPath::Element e = path.elementAt(0);
    return QPointF(e.x, e.y);
}

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right())
        && std::isfinite(r.bottom());
}

// Millimetres per unit for "$INSUNITS" 0 to 20.
double insUnitsFactor(int code)
{
    static const double table[] = {1,       25.4,     304.8,   1609344, 1,     10,     1000,
                                   1000000, 2.54e-5,  0.0254,  914.4,   1e-7,  1e-6,   0.001,
                                   100,     10000,    100000,  1e9,     1.496e14, 9.461e18, 3.086e19};
    // For example code 1 gives 25.4 and code 6 gives 1000. Codes outside the table count as
    // millimetres.
    return code >= 0 && code <= 20 ? table[code] : 1.0;
}

void addSampledArc(QPainterPath &path, const QPointF &centre, double radius, double start, double sweep,
                   bool moveToFirst)
{
    // The count follows from the reduced sweep times the radius, the arc's length. Both ends are
    // sampled: five points over a half turn lie a quarter of pi apart. Dividing by n - 1 needs at
    // least two points. Without moveToFirst a straight line leads from the path's current point to
    // the start of the arc.
    sweep = reducedSweep(sweep);
    const int n = sampledArcPointCount(sweep * radius);
    for (int i = 0; i < n; ++i) {
        const double t = start + sweep * i / (n - 1);
        const QPointF p(centre.x() + radius * std::cos(t), centre.y() + radius * std::sin(t));
        if (i == 0) {
            if (moveToFirst)
                path.moveTo(p);
            else
                path.lineTo(p);
        } else {
            path.lineTo(p);
        }
    }
}

double direction(const QPointF &v)
{
    // In radians from -pi to pi, counter-clockwise with Y up. Callers that need a
    // counter-clockwise sweep add a full turn when the end comes out below the start.
    return std::atan2(v.y(), v.x());
}

double length(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

// Qt leaves non-finite points out of a path without a word: an entity with
// such a number is refused whole before any path is built from it.
bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Qt leaves points beyond about 1e128 out of a path without a word as well:
// coordinates and radii are checked against the bound as numbers.
bool inReach(std::initializer_list<double> values, double limit)
{
    // NaN fails the comparison and infinity exceeds the limit, so this covers what allFinite tests
    // as well.
    return std::all_of(values.begin(), values.end(), [limit](double v) { return std::abs(v) <= limit; });
}

bool inReach(const DRW_Coord &c, double limit)
{
    // Only x and y are tested; z plays no part in the paths.
    return inReach({c.x, c.y}, limit);
}

struct BulgedVertex
{
    QPointF point;
    double bulge; // of the segment that starts here
};

// A bulge's arc rises half its chord times the bulge from the chord: past
// the shape bound the arc is past it too, and at such radii its angles round
// away, so that the polyline would come in without it and without a word.
bool bulgesWithin(const QVector<BulgedVertex> &vertices, bool closed, double limit)
{
    const int n = vertices.size();
    for (int i = 0; i < n; ++i) {
        const double bulge = vertices.at(i).bulge;
        // Straight segments have no rise to check, and the last vertex of an open polyline starts
        // no segment.
        if (bulge == 0.0 || (i + 1 == n && !closed))
            continue;
        // The modulo pairs the last vertex of a closed polyline with the first.
        const QPointF chord = vertices.at((i + 1) % n).point - vertices.at(i).point;
        // A chord of 10 with bulge 1 is a half circle that rises 5. Written as a negated
        // comparison so that a NaN product is refused too.
        if (!(length(chord) / 2 * std::abs(bulge) <= limit))
            return false;
    }
    return true;
}

bool bulgesWithin(const std::vector<DRW_Vertex2D> &vertices, bool closed, double limit)
{
    // Copies into the common form so that LWPOLYLINE, POLYLINE and hatch boundaries share one
    // rule.
    QVector<BulgedVertex> list;
    list.reserve(int(vertices.size()));
    for (const DRW_Vertex2D &v : vertices)
        list.append({QPointF(v.x, v.y), v.bulge});
    return bulgesWithin(list, closed, limit);
}

// The size finish() gives the drawing, in units: the extent of the paths
// that the rule admits.
double drawingSize(const QList<PathSet *> &sets, const GeometryBound *rule)
{
    QRectF bounds;
    bool any = false;
    for (const PathSet *set : sets) {
        for (const QPainterPath &path : set->paths) {
            if (path.elementCount() == 0 || !rule->admits(path))
                continue;
            const QRectF r = path.boundingRect();
            if (!any) {
                bounds = r;
                any = true;
                continue;
            }
            // The edges are compared one by one so that a horizontal or vertical line, whose
            // rectangle is empty, still widens the bounds. With no admitted path the size is 0.
            bounds.setLeft(std::min(bounds.left(), r.left()));
            bounds.setTop(std::min(bounds.top(), r.top()));
            bounds.setRight(std::max(bounds.right(), r.right()));
            bounds.setBottom(std::max(bounds.bottom(), r.bottom()));
        }
    }
    return std::max(bounds.width(), bounds.height());
}

// Counts of what inserts would place, which nesting multiplies past any
// number: they stop at the largest, which stands for "more than can be
// counted".
constexpr qint64 countless = std::numeric_limits<qint64>::max();

qint64 saturatedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Counts are never negative, so an overflow can only be upward. Once countless, a sum stays
    // countless.
    return __builtin_add_overflow(a, b, &sum) ? countless : sum;
}

qint64 saturatedProduct(qint64 a, qint64 b)
{
    qint64 product = 0;
    // Zero still wins: countless copies of a block that holds no paths place nothing.
    return __builtin_mul_overflow(a, b, &product) ? countless : product;
}

// Metre and kilometre drawings larger than 100 m are read as millimetres by
// finish(); units beyond a kilometre per unit are left unscaled.
bool readAsMillimetres(double factor, double size)
{
    // A metre drawing 250 units wide would be 250000 mm and is read as millimetres; one 80 units
    // wide gives 80000 and stays in metres.
    return factor >= 1000 && factor * size > 100000;
}

} // namespace

HV_DXF_Reader::HV_DXF_Reader(const QString &baseName, const QByteArray &codecName)
    : codecName(codecName)
    , baseName(baseName)
{
}

HV_DXF_Reader::~HV_DXF_Reader()
{
    // Block sets belong to the reader for good; models holds only the sets that takeModelSets has
    // not handed over.
    qDeleteAll(blockSets);
    qDeleteAll(models);
}

bool HV_DXF_Reader::read(const QString &fileName)
{
    reader = std::make_unique<dxfRW>(fileName);
    reader->setFallbackCodec(codecName);
    reader->setCancelFlag(cancel);
    return reader->read(this, true);
}

bool HV_DXF_Reader::readData(const QByteArray &bytes)
{
    // The bytes are handed over directly, so the file name stays empty. The codec and the cancel
    // flag have to be set before parsing starts, as in read().
    reader = std::make_unique<dxfRW>(QString());
    reader->setFallbackCodec(codecName);
    reader->setCancelFlag(cancel);
    return reader->readData(bytes, this, true);
}

void HV_DXF_Reader::finishImport()
{
    // A chain still open when the entities end has no later entity to flush it. A chain inside a
    // block is written by endBlock.
    if (!running.isEmpty() && currentTarget && !isBlockSet(currentTarget))
        appendCurrentPath(currentTarget);
    {
        // What the inserts would place were nothing capped, counted the
        // way the expansion walks them and before it changes the sets.
        QSet<PathSet *> visited;
        QSet<PathSet *> inProgress;
        // Counting needs its own visited and inProgress sets: if it shared them with the expansion
        // below, that would find the sets marked as done and expand nothing. It must also run
        // first, because expanding clears the inserts and adds to the paths it counts.
        for (PathSet *block : qAsConst(blockSets))
            insertPathsOf(block, visited, inProgress, 0);
        for (PathSet *set : qAsConst(models))
            insertPathsOf(set, visited, inProgress, 0);
    }
    QSet<PathSet *> visited;
    QSet<PathSet *> inProgress;
    // Blocks come before the models, so that most of the nesting is resolved by the time a model
    // set places them; whichever block is met earlier through recursion is skipped here.
    for (PathSet *block : qAsConst(blockSets))
        flattenInserts(block, visited, inProgress);
    for (PathSet *set : qAsConst(models))
        flattenInserts(set, visited, inProgress);
    // A cancelled expansion leaves sets half filled, so neither the notes nor the later steps
    // would mean anything.
    if (cancelled())
        return;
    noteInsertCaps();
    boundModelSets();
    for (PathSet *set : qAsConst(models)) {
        if (cancelled())
            return;
        // Joining happens while coordinates are still in drawing units, hence the factor handed
        // along; finish() may change both the coordinates and the factor. Sets that received text
        // through an insert are kept as they are.
        if (!set->keepAsIs)
            set->join(factor, cancel);
    }
    if (cancelled())
        return;
    finish();
    // Last, because its threshold is meant for final coordinates and because scaling in finish()
    // can itself push a path to infinity.
    dropDegeneratePaths();
}

double HV_DXF_Reader::entryFactor() const
{
    // Where finish() may still read the drawing as millimetres, an entity is
    // judged as the millimetres it may become: the bound never refuses what
    // the last step would have taken.
    return factor > 0 && factor < 1000 ? factor : 1.0;
}

bool HV_DXF_Reader::admitsEntry(const QPainterPath &path)
{
    // The path is measured by its own size in millimetres, not by its place in the drawing; a
    // stray position is judged later by boundModelSets, when the whole drawing is known.
    if (GeometryBound::admitsOwnSize(path, entryFactor()))
        return true;
    ++leftOut;
    return false;
}

double HV_DXF_Reader::reach() const
{
    // The bound in drawing units. In an inch file the millimetre limit is divided by 25.4, so that
    // raw coordinates can be compared without scaling them first.
    return GeometryBound::maxCoordinateMm / entryFactor();
}

double HV_DXF_Reader::shapeReach() const
{
    return GeometryBound::maxShapeMm / entryFactor();
}

bool HV_DXF_Reader::admitsNumbers(bool inRange)
{
    // Hands the verdict through and counts a refusal. Callers put it after beginDrawing in the
    // same condition, so an entity refused there for cancellation is not counted as left out.
    if (!inRange)
        ++leftOut;
    return inRange;
}

void HV_DXF_Reader::boundModelSets()
{
    QList<QPainterPath> all;
    for (const PathSet *set : qAsConst(models))
        all.append(set->paths);
    // A drawing has no page: its frame is the middle of its shapes, so that
    // a georeferenced plan far from the origin stays whole and a stray
    // entity far from the rest is what goes.
    const QRectF frame(GeometryBound::middleOf(all, entryFactor()), QSizeF(0, 0));
    all.clear();
    // Starts from the factor used at entry. Only from 1000 to 1000000 can finish() choose between
    // the file's unit and millimetres; above that it does not scale at all.
    double bound = entryFactor();
    if (factor >= 1000 && factor <= 1000000) {
        // Judged in the file's unit unless what that keeps is larger than
        // finish() reads in that unit: then the drawing is millimetres.
        const GeometryBound inFileUnit(frame, factor);
        // drawingSize counts only what the stricter rule keeps. A stray entity that this rule
        // drops therefore cannot make the drawing look too large for its unit.
        if (!readAsMillimetres(factor, drawingSize(models, &inFileUnit)))
            bound = factor;
    }
    const GeometryBound rule(frame, bound);
    for (PathSet *set : qAsConst(models)) {
        // The removals below use one index for paths, colours and textFlags, so the three lists
        // have to be equally long first.
        set->normalize();
        // Backwards, so that a removal does not shift the entries still to be looked at.
        for (int i = set->paths.size() - 1; i >= 0; --i) {
            if (rule.admits(set->paths.at(i)))
                continue;
            ++leftOut;
            set->paths.removeAt(i);
            set->colours.removeAt(i);
            set->textFlags.removeAt(i);
        }
    }
}

QList<PathSet *> HV_DXF_Reader::takeModelSets()
{
    // Ownership passes to the caller. currentTarget is let go as well if it is one of these sets,
    // since the caller may delete it; a later entity then starts a new set.
    QList<PathSet *> out = models;
    models.clear();
    if (currentTarget && out.contains(currentTarget))
        currentTarget = nullptr;
    return out;
}

// ---- header, tables and blocks ---------------------------------------------

void HV_DXF_Reader::addHeader(const DRW_Header *header)
{
    if (!header)
        return;
    if (const DRW_Variant *v = header->variable("$EXTMIN"); v && v->type == DRW_Variant::Coord)
        extentsLow = QPointF(v->coord.x, v->coord.y);
    if (const DRW_Variant *v = header->variable("$EXTMAX"); v && v->type == DRW_Variant::Coord)
        extentsHigh = QPointF(v->coord.x, v->coord.y);

    // The longer side of the header's extents, used below as evidence about the unit.
    const double span = std::max(std::abs(extentsHigh.x() - extentsLow.x()),
                                 std::abs(extentsHigh.y() - extentsLow.y()));
    factor = 0.0;
    const DRW_Variant *insUnits = header->variable("$INSUNITS");
    const DRW_Variant *measurement = header->variable("$MEASUREMENT");
    // $INSUNITS decides when it is there, even as 0, which gives 1. Next comes $MEASUREMENT, where
    // 0 means inches. Without either, the size is the guide: a span of 2 is taken as inches, a
    // span of 0 or of 3 and more as millimetres.
    if (insUnits && insUnits->type == DRW_Variant::Integer)
        factor = insUnitsFactor(insUnits->integer);
    else if (measurement && measurement->type == DRW_Variant::Integer)
        factor = measurement->integer == 0 ? 25.4 : 1.0;
    else
        factor = (span > 0 && span < 3) ? 25.4 : 1.0;

    // The exact comparison holds because 25.4 comes from the same literal in the table and the
    // branches above. 600 inches would be more than 15 metres. The guess from the span cannot lead
    // here, since it needs a span below 3.
    if (factor == 25.4 && span > 600) {
        qWarning() << "INSUNITS=inches but extents are" << span
                   << "units — treating as millimeters (mislabeled export).";
        factor = 1.0;
    }
}

void HV_DXF_Reader::addLayer(const DRW_Layer &layer)
{
    // A layer that is switched off stores its colour negated.
    const QColor colour = layer.color24 >= 0
        ? QColor::fromRgb(QRgb(0xFF000000u | (unsigned(layer.color24) & 0xFFFFFFu)))
        : dxfColorIndexToColor(std::abs(layer.color));
    // Entities look the colour up while they are read, so a layer affects only entities that come
    // after it. A second layer of the same name replaces the first.
    layerColours.insert(QString::fromStdString(layer.name), colour);
}

void HV_DXF_Reader::addBlock(const DRW_Block &block)
{
    // A chain begun outside belongs to the set that was current until now, so it is written there
    // before the target changes.
    if (!running.isEmpty() && currentTarget) {
        appendCurrentPath(currentTarget);
        running = QPainterPath();
    }
    auto *set = new PathSet;
    set->name = QString::fromStdString(block.name);
    // flattenInsertsAt subtracts this base point, so that it lands on the insertion point.
    set->offset = xy(block.basePoint);
    set->keepAsIs = true; // marks a block definition, see isBlockSet
    // The later definition of a name wins. Inserts refer to blocks by name and not by pointer, so
    // those recorded earlier find the new one.
    if (PathSet *earlier = blockSets.take(set->name))
        delete earlier;
    blockSets.insert(set->name, set);
    currentTarget = set;
    inBlock = true;
}

void HV_DXF_Reader::endBlock()
{
    if (!currentTarget)
        return;
    if (!running.isEmpty()) {
        appendCurrentPath(currentTarget);
        running = QPainterPath();
    }
    inBlock = false;
    // Leaves no target behind, so that the next entity outside a block gets a model set from
    // ensureTarget.
    currentTarget = nullptr;
}

// ---- shared entity handling ---------------------------------------------------

void HV_DXF_Reader::resolveColour(const DRW_Entity &entity)
{
    // A true colour goes before the index. Index 256 takes the layer's colour; a layer that was
    // not listed gives an invalid QColor, which later lets the insert's colour through when the
    // entity sits in a block.
    if (entity.color24 >= 0) {
        currentColour = QColor::fromRgb(QRgb(0xFF000000u | (unsigned(entity.color24) & 0xFFFFFFu)));
    } else if (entity.color == 256) {
        currentColour = layerColours.value(QString::fromStdString(entity.layer), QColor());
    } else if (entity.color == 0) {
        currentColour = QColor(Qt::black);
    } else {
        currentColour = dxfColorIndexToColor(entity.color);
    }
}

void HV_DXF_Reader::ensureTarget()
{
    // A block's set does not serve as target once its block has ended, or loose entities would
    // land in the definition and appear with each insert.
    if (currentTarget && !(isBlockSet(currentTarget) && !inBlock))
        return;
    auto *set = new PathSet;
    set->name = baseName;
    models.append(set);
    currentTarget = set;
}

bool HV_DXF_Reader::beginDrawing(const DRW_Entity &entity)
{
    // The common gate of the entity callbacks. On false the callback must return without drawing:
    // the import was cancelled, or a block is open without a set. Inside a block no model set is
    // created, since the block's contents must not reach the model directly.
    if (cancelled())
        return false;
    resolveColour(entity);
    if (!inBlock)
        ensureTarget();
    return currentTarget != nullptr;
}

void HV_DXF_Reader::appendPath(const QPainterPath &path)
{
    // The running chain is left alone, so a circle between two touching lines does not break their
    // chain. It does come before that chain in the set, which is appended only when it ends.
    // Paths, colours and text flags grow together and share their indices.
    if (!currentTarget || !admitsEntry(path))
        return;
    currentTarget->paths.append(path);
    currentTarget->colours.append(currentColour);
    currentTarget->textFlags.append(false);
}

void HV_DXF_Reader::appendTextPath(const QPainterPath &path)
{
    // An empty path, such as blank text gives, is ignored without being counted as left out.
    if (!currentTarget || path.isEmpty() || !admitsEntry(path))
        return;
    currentTarget->paths.append(path);
    currentTarget->colours.append(currentColour);
    currentTarget->textFlags.append(true);
    currentTarget->hasText = true;
}

void HV_DXF_Reader::appendCurrentPath(PathSet *set)
{
    if (!set)
        return;
    // A chain whose first entity had no colour stays without one: taking the
    // colour of whatever entity came next would colour it by accident.
    set->paths.append(running);
    set->colours.append(runningColour);
    set->textFlags.append(false);
}

void HV_DXF_Reader::closeCurrentPath()
{
    // No callback collects loose polyline points: the chains stay empty.
}

void HV_DXF_Reader::flushRunning()
{
    if (!running.isEmpty() && currentTarget)
        appendCurrentPath(currentTarget);
    // Reset even without a target, so that a chain never runs on into the next set.
    running = QPainterPath();
}

void HV_DXF_Reader::closeRunningIfLooped()
{
    // Runs after each line or arc that was chained. With the fourth side of a square the end meets
    // the first point again; the chain is closed, appended and emptied, so the next entity starts
    // a fresh one.
    if (running.elementCount() < 2 || !samePoint(firstPoint(running), running.currentPosition()))
        return;
    running.closeSubpath();
    if (currentTarget)
        appendCurrentPath(currentTarget);
    running = QPainterPath();
}

void HV_DXF_Reader::chainLine(const QPointF &s, const QPointF &e)
{
    if (!admitsNumbers(inReach({s.x(), s.y(), e.x(), e.y()}, reach())))
        return;
    QPainterPath segment(s);
    segment.lineTo(e);
    // Only the new segment is judged. Refusing it leaves the chain so far untouched.
    if (!admitsEntry(segment))
        return;
    if (running.isEmpty() || running.elementCount() == 0) {
        // Set only when a chain begins; segments that join later take on the first one's colour.
        runningColour = currentColour;
        running = QPainterPath();
        running.moveTo(s);
        running.lineTo(e);
    } else {
        const QPointF first = firstPoint(running);
        const QPointF last = running.currentPosition();
        // Either end of the new line may touch the chain. With a chain from (0,0) to (10,0), a
        // line from (10,5) to (10,0) is added backwards and the chain then ends at (10,5).
        if (samePoint(s, last)) {
            running.lineTo(e);
        } else if (samePoint(e, last)) {
            running.lineTo(s);
        } else if (samePoint(s, first) || samePoint(e, first)) {
            // Put in front: the new segment ends at the old first point.
            const QPointF far = samePoint(s, first) ? e : s;
            const QPointF near = samePoint(s, first) ? s : e;
            QPainterPath front;
            front.moveTo(far);
            front.lineTo(near);
            // The chain's end stays where it was and only its start moves out, so later lines can
            // still join at both ends.
            front.connectPath(running);
            running = front;
        } else {
            flushRunning();
            runningColour = currentColour;
            running.moveTo(s);
            running.lineTo(e);
        }
    }
    closeRunningIfLooped();
}

void HV_DXF_Reader::chainArc(const QPointF &centre, double radius, double a0, double a1)
{
    if (!admitsNumbers(inReach({centre.x(), centre.y(), radius}, reach()) && allFinite({a0, a1})))
        return;
    // Judged by the box of the full circle, however short the arc is, so that no cubics are built
    // at a radius the bound refuses.
    QPainterPath extent;
    extent.addRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    if (!admitsEntry(extent))
        return;
    const QPointF s(centre.x() + radius * std::cos(a0), centre.y() + radius * std::sin(a0));
    const QPointF e(centre.x() + radius * std::cos(a1), centre.y() + radius * std::sin(a1));
    const bool hasRunning = running.elementCount() > 0;
    // Arcs run counter-clockwise from a0 to a1, so a smaller a1 gets a full turn added: from 270
    // to 90 degrees becomes 270 to 450, a half turn through 0.
    if (hasRunning && samePoint(s, running.currentPosition())) {
        addArcAsCubics(running, centre, radius, a0, a0 > a1 ? a1 + 2 * M_PI : a1);
    } else if (hasRunning && samePoint(e, running.currentPosition())) {
        // The arc's far end touches the chain, so it is drawn backwards. From 270 to 90 degrees it
        // then goes from 90 down to -90, the same half turn in reverse. Lowering a0 instead of
        // raising a1 keeps the start at the point the chain has reached.
        addArcAsCubics(running, centre, radius, a1, a0 > a1 ? a0 - 2 * M_PI : a0);
    } else {
        // An arc joins only at the chain's current end; unlike a line it is not put in front.
        if (hasRunning)
            flushRunning();
        running = QPainterPath();
        runningColour = currentColour;
        running.moveTo(s);
        addArcAsCubics(running, centre, radius, a0, a0 > a1 ? a1 + 2 * M_PI : a1);
    }
    closeRunningIfLooped();
}

void HV_DXF_Reader::addStrokes(const QList<QLineF> &strokes, const QPainterPath &extra)
{
    // All strokes are checked before the first is drawn, so a dimension comes in whole or not at
    // all and counts once when refused. Strokes and extra become a single path.
    for (const QLineF &line : strokes) {
        if (!admitsNumbers(inReach({line.x1(), line.y1(), line.x2(), line.y2()}, reach())))
            return;
    }
    QPainterPath path;
    for (const QLineF &line : strokes) {
        path.moveTo(line.p1());
        path.lineTo(line.p2());
    }
    path.addPath(extra);
    appendPath(path);
}

void HV_DXF_Reader::noteLimit(const QString &line)
{
    // Each wording is kept once, however often its limit is met.
    if (notes.contains(line))
        return;
    notes.append(line);
    qWarning().noquote() << line;
}

// ---- entities --------------------------------------------------------------------

void HV_DXF_Reader::addPoint(const DRW_Point &point)
{
    if (!beginDrawing(point) || !admitsNumbers(inReach(point.basePoint, reach())))
        return;
    const QPointF p = xy(point.basePoint);
    // A point has no extent and would be dropped as degenerate; it becomes a cross one drawing
    // unit wide and high.
    addStrokes({QLineF(p.x() - 0.5, p.y(), p.x() + 0.5, p.y()),
                QLineF(p.x(), p.y() - 0.5, p.x(), p.y() + 0.5)});
}

void HV_DXF_Reader::addLine(const DRW_Line &line)
{
    if (beginDrawing(line))
        chainLine(xy(line.basePoint), xy(line.secPoint));
}

void HV_DXF_Reader::addArc(const DRW_Arc &arc)
{
    if (beginDrawing(arc))
        chainArc(xy(arc.basePoint), arc.radius, arc.staangle, arc.endangle);
}

void HV_DXF_Reader::addCircle(const DRW_Circle &circle)
{
    if (!beginDrawing(circle)) {
        qWarning() << "No current block available to add circle.";
        return;
    }
    const double r = circle.radius;
    if (!admitsNumbers(inReach(circle.basePoint, reach()) && inReach({r}, reach())))
        return;
    QPainterPath path;
    path.addEllipse(QRectF(circle.basePoint.x - r, circle.basePoint.y - r, 2 * r, 2 * r));
    appendPath(path);
}

void HV_DXF_Reader::addEllipse(const DRW_Ellipse &ellipse)
{
    // The product of ratio and axis length is checked by itself, as two acceptable numbers can
    // still multiply to a minor axis out of reach.
    if (!beginDrawing(ellipse)
        || !admitsNumbers(inReach(ellipse.basePoint, reach()) && inReach(ellipse.secPoint, reach())
                          && allFinite({ellipse.ratio, ellipse.staparam, ellipse.endparam})
                          && inReach({ellipse.ratio * length(xy(ellipse.secPoint))}, reach())))
        return;
    // The second point is the end of the major axis relative to the centre, so its length and
    // direction are used as they are.
    const QPointF major = xy(ellipse.secPoint);
    const double l = length(major);
    const double k = ellipse.ratio;
    const double p0 = ellipse.staparam;
    double p1 = ellipse.endparam;
    QTransform place;
    // The transform acts on a point in reverse order of these calls: scaled first where a scale is
    // set, then rotated, then moved to the centre.
    place.translate(ellipse.basePoint.x, ellipse.basePoint.y);
    place.rotate(direction(major) * 180.0 / M_PI);
    QPainterPath path;
    // A full turn becomes a closed ellipse, already drawn at its size around the origin and so
    // needing no scale.
    if (std::abs(p0) < 1e-10 && std::abs(p1 - 2 * M_PI) < 1e-10) {
        path.addEllipse(QRectF(-l, -k * l, 2 * l, 2 * k * l));
    } else {
        if (p0 > p1)
            p1 += 2 * M_PI;
        // Start and end are ellipse parameters, not angles in the drawing. An arc of the unit
        // circle stretched to both half axes turns them into the right points: with a major half
        // axis of 10 and ratio 0.5, parameter pi/2 goes from (0,1) to (0,5) before rotation.
        path.moveTo(std::cos(p0), std::sin(p0));
        addArcAsCubics(path, QPointF(0, 0), 1.0, p0, p1);
        place.scale(l, k * l);
    }
    appendPath(place.map(path));
}

void HV_DXF_Reader::addLWPolyline(const DRW_LWPolyline &polyline)
{
    if (!beginDrawing(polyline) || polyline.vertlist.empty())
        return;
    // The layer already brought the vertices to world coordinates.
    const std::vector<DRW_Vertex2D> &v = polyline.vertlist;
    const bool finite = std::all_of(v.begin(), v.end(), [this](const DRW_Vertex2D &p) {
        return inReach({p.x, p.y}, reach()) && std::isfinite(p.bulge);
    });
    if (!admitsNumbers(finite && bulgesWithin(v, polyline.flags & 1, shapeReach())))
        return;
    QPainterPath path;
    path.moveTo(v.front().x, v.front().y);
    // A bulge belongs to the segment that leaves its vertex, hence v[i - 1]; the closing segment
    // takes the bulge of the last vertex.
    for (size_t i = 1; i < v.size(); ++i)
        addBulgeArc(path, QPointF(v[i - 1].x, v[i - 1].y), QPointF(v[i].x, v[i].y), v[i - 1].bulge);
    if (polyline.flags & 1)
        addBulgeArc(path, QPointF(v.back().x, v.back().y), QPointF(v.front().x, v.front().y), v.back().bulge);
    appendPath(path);
}

void HV_DXF_Reader::addPolyline(const DRW_Polyline &polyline)
{
    if (!beginDrawing(polyline))
        return;
    if (polyline.vertlist.empty()) {
        qWarning() << "addPolyline: No vertices in the list";
        return;
    }
    const bool finite =
        std::all_of(polyline.vertlist.begin(), polyline.vertlist.end(), [this](const std::shared_ptr<DRW_Vertex> &v) {
            // Null vertices pass the check because the drawing loop skips them.
            return !v || (inReach(v->basePoint, reach()) && std::isfinite(v->bulge));
        });
    // Leaves the null vertices out just as the loop below does, so that the chords checked are the
    // ones drawn.
    QVector<BulgedVertex> bulged;
    for (const std::shared_ptr<DRW_Vertex> &v : polyline.vertlist) {
        if (v)
            bulged.append({xy(v->basePoint), v->bulge});
    }
    if (!admitsNumbers(finite && bulgesWithin(bulged, polyline.flags & 1, shapeReach())))
        return;
    // POLYLINE vertices stay in object coordinates; mirroring x is the whole
    // conversion for the flat drawings met in practice.
    const double sign = polyline.extPoint.z > 0 ? 1.0 : -1.0;
    QPainterPath path;
    QPointF previous;
    double previousBulge = 0.0;
    QPointF first;
    double lastBulge = 0.0;
    bool started = false;
    for (const std::shared_ptr<DRW_Vertex> &vertex : polyline.vertlist) {
        if (!vertex) {
            qWarning() << "addPolyline: Null vertex encountered";
            continue;
        }
        const QPointF p(sign * vertex->basePoint.x, vertex->basePoint.y);
        if (!started) {
            path.moveTo(p);
            first = p;
            started = true;
        } else {
            addBulgeArc(path, previous, p, previousBulge);
        }
        previous = p;
        previousBulge = vertex->bulge;
        lastBulge = vertex->bulge;
    }
    // A list of null vertices alone leaves nothing to draw.
    if (!started)
        return;
    if (polyline.flags & 1)
        addBulgeArc(path, previous, first, lastBulge);
    appendPath(path);
}

void HV_DXF_Reader::addSpline(const DRW_Spline *spline)
{
    if (!spline || !beginDrawing(*spline))
        return;
    DxfSplineCurve curve;
    curve.degree = spline->degree;
    for (const double k : spline->knotslist)
        curve.knots.append(k);
    for (const DRW_Coord &c : spline->controllist)
        curve.points.append(xy(c));
    for (const double w : spline->weightlist)
        curve.weights.append(w);
    // Warned about once per reader, however many such splines follow; the curve itself is still
    // drawn by splinePath.
    if (curve.degree > maxEvaluatedSplineDegree && !degreeNoted) {
        degreeNoted = true;
        qWarning() << "SPLINE of degree" << curve.degree << "drawn through its control points.";
    }
    if (curve.points.isEmpty() || curve.knots.isEmpty())
        return;
    // The curve lies within its control points: judged by them before it is
    // evaluated at coordinates no subdivision could serve.
    QPainterPath controls(curve.points.first());
    bool finite = std::all_of(curve.knots.begin(), curve.knots.end(), [](double k) { return std::isfinite(k); })
        && std::all_of(curve.weights.begin(), curve.weights.end(), [](double w) { return std::isfinite(w); });
    for (const QPointF &point : qAsConst(curve.points)) {
        finite = finite && inReach({point.x(), point.y()}, reach());
        // The control polygon is only a measure for admitsEntry and does not enter the drawing.
        controls.lineTo(point);
    }
    if (!admitsNumbers(finite) || !admitsEntry(controls))
        return;
    // 0.002 mm once the drawing is scaled to millimetres.
    const double tolerance = factor > 0 ? 0.002 / factor : 0.002;
    appendPath(splinePath(curve, tolerance));
}

void HV_DXF_Reader::addInsert(const DRW_Insert &insert)
{
    if (!beginDrawing(insert)
        || !admitsNumbers(inReach(insert.basePoint, reach())
                          && allFinite({insert.xscale, insert.yscale, insert.angle, insert.colspace, insert.rowspace})))
        return;
    QTransform placement;
    placement.translate(insert.basePoint.x, insert.basePoint.y);
    placement.rotate(insert.angle * 180.0 / M_PI);
    placement.scale(insert.xscale, insert.yscale);
    // A count of 0 or less still places one copy. The 64-bit type keeps rows times columns from
    // overflowing.
    const qint64 columns = std::max(1, insert.colcount);
    const qint64 rows = std::max(1, insert.rowcount);
    const QString name = QString::fromStdString(insert.name);
    for (qint64 i = 0; i < rows; ++i) {
        for (qint64 j = 0; j < columns; ++j) {
            // The limit runs over the inserts of the whole drawing, blocks included, not over this
            // one alone.
            if (insertCopies >= maxInsertCopies) {
                copiesCapped = true;
                // With 3 rows of 4 columns and the limit met at row 1, column 2, six copies are
                // placed and 12 - 6 = 6 are left.
                const qint64 left = rows * columns - (i * columns + j);
                QVector<DroppedCopies> &dropped = droppedCopies[currentTarget];
                // Further drops of the same block add to the last entry, so a file with a flood of
                // equal inserts does not grow this list. insertPathsOf later turns the entries
                // into a number of paths.
                if (!dropped.isEmpty() && dropped.last().blockName == name)
                    dropped.last().copies = saturatedSum(dropped.last().copies, left);
                else
                    dropped.append({name, left});
                return;
            }
            ++insertCopies;
            QTransform copy = placement;
            copy.translate(j * insert.colspace, i * insert.rowspace);
            // Only the name is stored: the block may not be complete yet, and its contents are
            // looked up by flattenInsertsAt. The colour is for paths that have none of their own.
            currentTarget->inserts.append({name, copy, currentColour});
        }
    }
}

namespace {

QPainterPath closedQuadrilateral(const DRW_Coord &a, const DRW_Coord &b, const DRW_Coord &c, const DRW_Coord &d)
{
    // Draws the corners in the order given; the callers bring them into order around the outline.
    QPainterPath path;
    path.moveTo(xy(a));
    path.lineTo(xy(b));
    path.lineTo(xy(c));
    path.lineTo(xy(d));
    path.closeSubpath();
    return path;
}

} // namespace

// TRACE and SOLID list their corners zigzag: 1-2 along one edge, 3-4 along the other.
void HV_DXF_Reader::addTrace(const DRW_Trace &trace)
{
    if (!beginDrawing(trace)
        || !admitsNumbers(inReach(trace.basePoint, reach()) && inReach(trace.secPoint, reach()) && inReach(trace.thirdPoint, reach())
                          && inReach(trace.fourPoint, reach())))
        return;
    // The last two corners are swapped to go around the outline: (0,0), (10,0), (0,5), (10,5) are
    // drawn as (0,0), (10,0), (10,5), (0,5). In file order the sides would cross.
    appendPath(closedQuadrilateral(trace.basePoint, trace.secPoint, trace.fourPoint, trace.thirdPoint));
}

void HV_DXF_Reader::add3dFace(const DRW_3Dface &face)
{
    if (!beginDrawing(face)
        || !admitsNumbers(inReach(face.basePoint, reach()) && inReach(face.secPoint, reach()) && inReach(face.thirdPoint, reach())
                          && inReach(face.fourPoint, reach())))
        return;
    // Unlike TRACE and SOLID, a 3DFACE lists its corners around the outline already.
    appendPath(closedQuadrilateral(face.basePoint, face.secPoint, face.thirdPoint, face.fourPoint));
}

void HV_DXF_Reader::addSolid(const DRW_Solid &solid)
{
    if (!beginDrawing(solid)) {
        qWarning() << "No current block available to add solid.";
        return;
    }
    if (!admitsNumbers(inReach(solid.basePoint, reach()) && inReach(solid.secPoint, reach()) && inReach(solid.thirdPoint, reach())
                       && inReach(solid.fourPoint, reach())))
        return;
    appendPath(closedQuadrilateral(solid.basePoint, solid.secPoint, solid.fourPoint, solid.thirdPoint));
}

void HV_DXF_Reader::addMText(const DRW_MText &mtext)
{
    if (!beginDrawing(mtext))
        return;
    // Goes in as text, so that finishImport keeps a set that receives it through an insert from
    // being joined with lines.
    appendTextPath(mtextEntityPath(mtext));
}

void HV_DXF_Reader::addText(const DRW_Text &text)
{
    if (!beginDrawing(text))
        return;
    appendTextPath(textEntityPath(text));
}

void HV_DXF_Reader::addDimAlign(const DRW_DimAligned *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    const QPointF p10 = xy(dim->defPoint);
    const QPointF p13 = xy(dim->def1);
    const QPointF p14 = xy(dim->def2);
    const QPointF axis = p10 - p13;
    const double axisLength = length(axis);
    // The projection below divides by the square of this length.
    if (axisLength <= 1e-6) {
        addStrokes({QLineF(p13, p10), QLineF(p14, p10)});
        return;
    }
    const double t = QPointF::dotProduct(p14 - p13, axis) / (axisLength * axisLength);
    const QPointF foot = p13 + t * axis;
    addStrokes({QLineF(p13, p10), QLineF(p14, foot), QLineF(p10, foot)});
}

void HV_DXF_Reader::addDimLinear(const DRW_DimLinear *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    const double y10 = dim->defPoint.y;
    const QPointF a(dim->def1.x, y10);
    const QPointF b(dim->def2.x, y10);
    addStrokes({QLineF(xy(dim->def1), a), QLineF(xy(dim->def2), b), QLineF(a, b)});
}

void HV_DXF_Reader::addDimRadial(const DRW_DimRadial *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    addStrokes({QLineF(xy(dim->defPoint), xy(dim->circlePoint))});
}

void HV_DXF_Reader::addDimDiametric(const DRW_DimDiametric *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    addStrokes({QLineF(xy(dim->circlePoint), xy(dim->defPoint))});
}

namespace {

// The sampled arc of an angular dimension, counter-clockwise from one
// direction to the other; empty for a vanishing radius.
QPainterPath dimensionArc(const QPointF &centre, double radius, double start, double end)
{
    QPainterPath arc;
    // Written so that a NaN radius is refused along with a tiny one.
    if (!(radius > 1e-6))
        return arc;
    // From 3 to -3 radians becomes 3 to about 3.28, a short arc across the half turn and not a
    // long one back.
    if (start > end)
        end += 2 * M_PI;
    addSampledArc(arc, centre, radius, start, end - start, true);
    return arc;
}

} // namespace

void HV_DXF_Reader::addDimAngular(const DRW_DimAngular *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    const QPointF p10 = xy(dim->defPoint);
    const QPointF p13 = xy(dim->def1);
    const QPointF p14 = xy(dim->def2);
    const QPointF p15 = xy(dim->circlePoint);
    const QPointF p16 = xy(dim->arcPoint);
    addStrokes({QLineF(p13, p14), QLineF(p15, p10)},
               dimensionArc(p14, length(p16 - p14), direction(p14 - p13), direction(p10 - p15)));
}

void HV_DXF_Reader::addDimAngular3P(const DRW_DimAngular3p *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    const QPointF p13 = xy(dim->def1);
    const QPointF p14 = xy(dim->def2);
    const QPointF p15 = xy(dim->circlePoint);
    // Half the shorter leg, so the arc meets both legs within their length: legs of 10 and 6 give
    // a radius of 3.
    const double radius = std::min(length(p13 - p15), length(p14 - p15)) / 2;
    addStrokes({QLineF(p15, p13), QLineF(p15, p14)},
               dimensionArc(p15, radius, direction(p13 - p15), direction(p14 - p15)));
}

void HV_DXF_Reader::addDimOrdinate(const DRW_DimOrdinate *dim)
{
    if (!dim || !beginDrawing(*dim))
        return;
    addStrokes({QLineF(xy(dim->def1), xy(dim->def2))});
}

void HV_DXF_Reader::addLeader(const DRW_Leader *leader)
{
    if (!leader || !beginDrawing(*leader))
        return;
    const bool finite = std::all_of(leader->vertexlist.begin(), leader->vertexlist.end(),
                                    [this](const std::shared_ptr<DRW_Coord> &v) { return !v || inReach(*v, reach()); });
    if (!admitsNumbers(finite))
        return;
    QPainterPath path;
    for (const std::shared_ptr<DRW_Coord> &vertex : leader->vertexlist) {
        if (!vertex)
            continue;
        // The first vertex that is not null starts the path, wherever it stands in the list.
        if (path.elementCount() == 0)
            path.moveTo(xy(*vertex));
        else
            path.lineTo(xy(*vertex));
    }
    if (path.elementCount() > 0)
        appendPath(path);
}

void HV_DXF_Reader::addHatch(const DRW_Hatch *hatch)
{
    if (!hatch || !beginDrawing(*hatch))
        return;
    for (const DRW_HatchLoop &loop : hatch->loops) {
        bool finite = true;
        for (const DRW_HatchEdge &edge : loop.edges) {
            // The fields are checked whatever the kind of edge, so a bad number refuses the loop
            // even where that kind does not use it.
            finite = finite && inReach(edge.start, reach()) && inReach(edge.end, reach()) && inReach(edge.centre, reach())
                && inReach(edge.majorAxis, reach()) && inReach({edge.radius}, reach())
                && allFinite({edge.ratio, edge.startAngle, edge.endAngle})
                && inReach({edge.ratio * length(xy(edge.majorAxis))}, reach())
                && std::all_of(edge.vertices.begin(), edge.vertices.end(),
                               [this](const DRW_Vertex2D &p) { return inReach({p.x, p.y}, reach()) && std::isfinite(p.bulge); })
                && bulgesWithin(edge.vertices, edge.closed, shapeReach());
        }
        // Loops stand on their own: a refused one is counted and the others are still drawn.
        if (!admitsNumbers(finite))
            continue;
        QPainterPath path;
        // From here on in the loop this name hides the member function reach(), so limits have to
        // be checked above. It starts the path with the first point and draws lines to the later
        // ones.
        const auto reach = [&path](const QPointF &p) {
            if (path.elementCount() == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        };
        for (const DRW_HatchEdge &edge : loop.edges) {
            switch (edge.kind) {
            case DRW_HatchEdge::Line:
                // The start matters only for the loop's first edge; later edges go on from the
                // current point, as the edges of a boundary follow one another.
                if (path.elementCount() == 0)
                    path.moveTo(xy(edge.start));
                path.lineTo(xy(edge.end));
                break;
            case DRW_HatchEdge::Arc: {
                const double start = edge.startAngle;
                double end = edge.endAngle;
                if (start > end)
                    end += 2 * M_PI;
                // When edges came before, a line bridges whatever gap lies between them and the
                // arc's start.
                addSampledArc(path, xy(edge.centre), edge.radius, start, end - start,
                              path.elementCount() == 0);
                break;
            }
            case DRW_HatchEdge::Ellipse: {
                const QPointF c = xy(edge.centre);
                const QPointF major = xy(edge.majorAxis);
                // The major axis turned a quarter counter-clockwise and shortened by the ratio:
                // (10, 0) with 0.5 gives (0, 5). Points are then centre + major cos t + minor sin
                // t, with no separate rotation.
                const QPointF minor = edge.ratio * QPointF(-major.y(), major.x());
                const double start = edge.startAngle;
                double end = edge.endAngle;
                if (start > end)
                    end += 2 * M_PI;
                const double sweep = reducedSweep(end - start);
                const int n = sampledArcPointCount(sweep * length(major));
                for (int i = 0; i < n; ++i) {
                    const double t = start + sweep * i / (n - 1);
                    reach(c + major * std::cos(t) + minor * std::sin(t));
                }
                break;
            }
            case DRW_HatchEdge::Polyline: {
                const std::vector<DRW_Vertex2D> &v = edge.vertices;
                if (v.empty())
                    break;
                // Joins the polyline to edges before it, or starts the path; the arcs below go on
                // from this point.
                reach(QPointF(v.front().x, v.front().y));
                for (size_t i = 1; i < v.size(); ++i)
                    addBulgeArc(path, QPointF(v[i - 1].x, v[i - 1].y), QPointF(v[i].x, v[i].y), v[i - 1].bulge);
                if (edge.closed)
                    addBulgeArc(path, QPointF(v.back().x, v.back().y), QPointF(v.front().x, v.front().y),
                                v.back().bulge);
                break;
            }
            case DRW_HatchEdge::Spline:
                break;
            }
        }
        // The outline is closed even if the edges do not quite meet. A loop that drew nothing adds
        // no path.
        if (path.elementCount() > 0) {
            path.closeSubpath();
            appendPath(path);
        }
    }
}

// ---- after reading -----------------------------------------------------------------

void HV_DXF_Reader::flattenInserts(PathSet *set, QSet<PathSet *> &visited, QSet<PathSet *> &inProgress)
{
    flattenInsertsAt(set, visited, inProgress, 0);
}

void HV_DXF_Reader::flattenInsertsAt(PathSet *set, QSet<PathSet *> &visited, QSet<PathSet *> &inProgress,
                                     int depth)
{
    // visited holds sets that are fully expanded, inProgress those further up the recursion. The
    // second stops blocks that insert each other in a circle from recursing for ever.
    if (!set || visited.contains(set) || inProgress.contains(set))
        return;
    inProgress.insert(set);

    // Results are gathered apart and appended at the end. A block that reaches back to this set
    // meanwhile sees its own entities only, and the lists do not grow while they are read.
    QList<QPainterPath> paths;
    QList<QColor> colours;
    QList<bool> flags;
    bool receivedText = false;
    qint64 met = 0;
    for (const BlockInsert &insert : qAsConst(set->inserts)) {
        if (cancelled())
            break;
        PathSet *block = blockSets.value(insert.blockName, nullptr);
        // Unknown names and blocks that insert themselves place nothing.
        if (!block || block == set)
            continue;
        if (depth >= maxBlockNesting) {
            noteLimit(QStringLiteral("DXF blocks nest deeper than %1 levels; the deeper ones were left out.")
                          .arg(maxBlockNesting));
            continue;
        }
        // The inner block is expanded first, so its paths already include what it inserts and one
        // pass over them is enough here.
        flattenInsertsAt(block, visited, inProgress, depth + 1);
        block->normalize();
        QTransform map = insert.placement;
        // The base point is taken off first, before scale, rotation and shift: with base (5,5) and
        // a plain insert at (100,100), the block's point (7,5) lands at (102,100).
        map.translate(-block->offset.x(), -block->offset.y());
        bool capped = false;
        for (int i = 0; i < block->paths.size(); ++i) {
            const QPainterPath &path = block->paths.at(i);
            // Both totals run across the whole import, including blocks placed into blocks. The
            // point limit is tested with the next path included, so it is not overstepped.
            if (expandedPaths >= maxExpandedPaths
                || expandedElements + path.elementCount() > maxExpandedElements) {
                (expandedPaths >= maxExpandedPaths ? pathsCapped : pointsCapped) = true;
                capped = true;
                break;
            }
            ++expandedPaths;
            // Counted before the size check: a path refused for its size goes into leftOut and is
            // not reported as lost to a limit.
            ++met;
            expandedElements += path.elementCount();
            const QPainterPath placed = map.map(path);
            // Judged again, since an insert's scale can enlarge a path that was admitted inside
            // its block.
            if (!admitsEntry(placed))
                continue;
            paths.append(placed);
            const QColor own = block->colours.at(i);
            colours.append(own.isValid() ? own : insert.colour);
            flags.append(block->textFlags.at(i));
            receivedText = receivedText || block->textFlags.at(i);
        }
        // The limits are global and would stop the next insert as well.
        if (capped)
            break;
    }
    // Set against wantedInsertPaths by noteInsertCaps.
    metInsertPaths.insert(set, met);

    // The set's own lists must be equally long before the new entries go on, or the colours and
    // flags would belong to other paths.
    set->normalize();
    set->paths.append(paths);
    set->colours.append(colours);
    set->textFlags.append(flags);
    set->inserts.clear();
    if (receivedText) {
        set->hasText = true;
        set->keepAsIs = true; // text outlines must not be joined with the lines
    }

    inProgress.remove(set);
    visited.insert(set);
}

qint64 HV_DXF_Reader::insertPathsOf(PathSet *set, QSet<PathSet *> &visited, QSet<PathSet *> &inProgress, int depth)
{
    // As flattenInsertsAt goes, caps aside: a block expanded before gives
    // all it would hold, one being expanded its own entities only.
    const qint64 own = set->paths.size();
    if (visited.contains(set))
        return saturatedSum(own, wantedInsertPaths.value(set));
    if (inProgress.contains(set))
        return own;
    inProgress.insert(set);
    qint64 wanted = 0;
    const auto place = [&](const QString &name, qint64 copies) {
        PathSet *block = blockSets.value(name, nullptr);
        // The same exclusions as in flattenInsertsAt; if they differed, the notes would report
        // paths as left out that were never to be placed.
        if (!block || block == set || depth >= maxBlockNesting)
            return;
        wanted = saturatedSum(wanted, saturatedProduct(copies, insertPathsOf(block, visited, inProgress, depth + 1)));
    };
    for (const BlockInsert &insert : qAsConst(set->inserts))
        place(insert.blockName, 1);
    const auto dropped = droppedCopies.constFind(set);
    if (dropped != droppedCopies.constEnd()) {
        // Dropped copies are multiplied in one step and not walked one by one, so a huge count
        // costs nothing.
        for (const DroppedCopies &copies : *dropped)
            place(copies.blockName, copies.copies);
    }
    inProgress.remove(set);
    visited.insert(set);
    wantedInsertPaths.insert(set, wanted);
    return saturatedSum(own, wanted);
}

void HV_DXF_Reader::noteInsertCaps()
{
    if (!copiesCapped && !pathsCapped && !pointsCapped)
        return;
    qint64 wanted = 0;
    qint64 met = 0;
    for (PathSet *set : qAsConst(models)) {
        wanted = saturatedSum(wanted, wantedInsertPaths.value(set));
        // A plain sum is enough, as the paths met are held down by maxExpandedPaths over all sets
        // together.
        met += metInsertPaths.value(set);
    }
    // A cap hit in a block the sheet never places leaves nothing out.
    if (wanted <= met)
        return;
    QStringList caps;
    if (copiesCapped)
        caps << QStringLiteral("more than %L1 copies").arg(maxInsertCopies);
    if (pathsCapped)
        caps << QStringLiteral("more than %L1 paths").arg(maxExpandedPaths);
    if (pointsCapped)
        caps << QStringLiteral("more than %L1 path points").arg(maxExpandedElements);
    const QString expansion = caps.join(QStringLiteral(" and "));
    // A saturated total is no real number, so only the paths that were placed can be named.
    // Otherwise 3000 placed of 5000 wanted is reported as 2000 of 5000 left out.
    if (wanted == countless) {
        noteLimit(met == 0 ? QStringLiteral("DXF block inserts expand to %1; all of their paths were left out.")
                                 .arg(expansion)
                           : QStringLiteral("DXF block inserts expand to %1; all but %L2 of their paths were left out.")
                                 .arg(expansion)
                                 .arg(met));
        return;
    }
    noteLimit(QStringLiteral("DXF block inserts expand to %1; %L2 of %L3 paths were left out.")
                  .arg(expansion)
                  .arg(wanted - met)
                  .arg(wanted));
}

QRectF HV_DXF_Reader::boundingRect() const
{
    QRectF bounds;
    bool any = false;
    for (const PathSet *set : models) {
        for (const QPainterPath &path : set->paths) {
            if (path.elementCount() == 0)
                continue;
            const QRectF r = path.boundingRect();
            // One path with an infinite edge would make the whole rectangle useless.
            if (!isFinite(r))
                continue;
            bounds = any ? bounds.united(r) : r;
            // united() drops empty rectangles; keep lines and points in.
            if (any) {
                bounds.setLeft(std::min(bounds.left(), r.left()));
                bounds.setTop(std::min(bounds.top(), r.top()));
                bounds.setRight(std::max(bounds.right(), r.right()));
                bounds.setBottom(std::max(bounds.bottom(), r.bottom()));
            }
            any = true;
        }
    }
    return any ? bounds : QRectF();
}

void HV_DXF_Reader::finish()
{
    bool found = false;
    double left = 0, bottom = 0, right = 0, top = 0;
    for (const PathSet *set : qAsConst(models)) {
        for (const QPainterPath &path : set->paths) {
            if (path.elementCount() == 0)
                continue;
            const QRectF r = path.boundingRect();
            if (!isFinite(r))
                continue;
            if (!found) {
                left = r.left();
                right = r.right();
                // QRectF calls its smaller y the top, while the drawing still has Y up, so the two
                // names change places here.
                bottom = r.top();
                top = r.bottom();
                found = true;
            } else {
                left = std::min(left, r.left());
                right = std::max(right, r.right());
                bottom = std::min(bottom, r.top());
                top = std::max(top, r.bottom());
            }
        }
    }
    // The header's extents stand in only when no path gave any; their corners may come in either
    // order.
    if (!found && std::isfinite(extentsLow.x()) && std::isfinite(extentsLow.y())
        && std::isfinite(extentsHigh.x()) && std::isfinite(extentsHigh.y())) {
        left = std::min(extentsLow.x(), extentsHigh.x());
        right = std::max(extentsLow.x(), extentsHigh.x());
        bottom = std::min(extentsLow.y(), extentsHigh.y());
        top = std::max(extentsLow.y(), extentsHigh.y());
        found = true;
    }
    const double w = right - left;
    const double h = top - bottom;
    // The sets keep drawing units with Y up in this case.
    if (!found || !(w > 0) || !(h > 0)) {
        qWarning() << "No usable geometry or extents — no transformation applied.";
        return;
    }
    const double size = std::max(w, h);
    // The same condition as readAsMillimetres, which boundModelSets uses to foresee this choice.
    // Both have to change together, or paths are bounded in one unit and scaled in another.
    if (factor >= 1000 && factor * size > 100000) {
        qWarning() << "INSUNITS implies scale" << factor << "but geometry is" << size << "units ("
                   << factor * size << "mm) — implausible; treating as millimeters.";
        factor = 1.0;
    } else if (factor <= 0 || factor > 1000000) {
        qWarning() << "Unreasonable scale factor" << factor << "— skipping transform.";
        return;
    }
    // (x, y) -> (f (x - left), f (top - y)): millimetres, Y down, top-left at 0.
    const QTransform t(factor, 0, 0, -factor, -factor * left, factor * top);
    // With factor 25.4, left 1 and top 3, the point (2,1) goes to (25.4, 50.8). The set's offset
    // has to follow its paths through the same transform.
    for (PathSet *set : qAsConst(models)) {
        for (QPainterPath &path : set->paths)
            path = t.map(path);
        set->offset = t.map(set->offset);
    }
}

void HV_DXF_Reader::dropDegeneratePaths()
{
    for (PathSet *set : qAsConst(models)) {
        set->normalize();
        // Backwards because of the removals. A path goes only if both sides are tiny, so
        // horizontal and vertical lines stay.
        for (int i = set->paths.size() - 1; i >= 0; --i) {
            const QPainterPath &path = set->paths.at(i);
            const QRectF r = path.boundingRect();
            // Paths that overflowed to infinity (absurd scales in the file)
            // would poison every later step; they go with the degenerate ones.
            if (path.elementCount() == 0 || (r.width() <= 1e-6 && r.height() <= 1e-6) || !isFinite(r)) {
                set->paths.removeAt(i);
                set->colours.removeAt(i);
                set->textFlags.removeAt(i);
            }
        }
    }
}
