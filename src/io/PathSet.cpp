/*
 * Joins strokes whose ends meet into longer paths and drops duplicates on the way. join() sets
 * text aside, removes repeated paths, cuts the rest into single strokes, removes repeated strokes,
 * links what remains into chains and turns each chain into one path. Chains hold indices into the
 * piece list, so that list must keep its order until the paths are built. Paths, colours and text
 * flags are parallel lists, which normalize() brings to one length. Joining distances are set in
 * millimetres and converted by mmPerUnit, while the duplicate tests work in path units.
 */
#include "io/PathSet.h"

#include "geometry/GridCell.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One stroke: a single subpath without moves inside.
struct PathPiece
{
    QPainterPath path;
    QPointF start;
    QPointF end;
    // Set once a chain has taken the piece, so that no second chain can use it.
    bool used = false;
    QColor colour;
};

// Piece indices in drawing order; ~i stands for piece i reversed. Pieces
// put in front are collected backwards in `front`, so that growing a long
// chain at either end stays cheap.
struct PieceChain
{
    QVector<int> front;
    // ~ serves where a minus sign would not: piece 0 reversed is ~0 = -1, distinct from 0.
    QVector<int> entries;
    QPointF start;
    QPointF end;
    // Set only when growth at the front reaches the chain's end. A ring completed at the back just
    // finds no free piece, and this stays false.
    bool closed = false;
    // The colour of the piece the chain grew from. Colours are not compared when joining, so other
    // pieces may lose theirs.
    QColor colour;
};

// End points of the pieces, bucketed in 2-unit cells so that the search for
// a neighbour never looks beyond the nine cells around the probe.
class PieceGrid
{
public:
    // The join tolerance must not exceed this, or a match could lie outside the nine cells. At
    // 0.05 mm that means an mmPerUnit of at least 0.025, as 0.05 / 0.025 = 2.
    static constexpr double cellSize = 2.0;

    // Floor keeps the cells equally wide across zero: 3.9 falls in cell 1, -0.5 in cell -1. NaN,
    // which is unequal to itself, goes to cell 0. The clamp keeps the cast in range and leaves
    // room for the neighbouring cells.
    static qint64 cellOf(double v)
    {
        const double c = std::floor(v / cellSize);
        if (!(c == c))
            return 0;
        return qint64(qBound(-4.0e18, c, 4.0e18));
    }
    void insert(const QPointF &p, int piece)
    {
        cells[GridCell{cellOf(p.x()), cellOf(p.y())}].append(piece);
    }
    QHash<GridCell, QVector<int>> cells;
};

constexpr quint64 fnvOffset = 14695981039346656037ULL;
constexpr quint64 fnvPrime = 1099511628211ULL;

// One FNV-1a step over a whole 64-bit value instead of a byte. The result depends on the order of
// the calls.
void mix(quint64 &h, qint64 v)
{
    h ^= quint64(v);
    h *= fnvPrime;
}

// Rounds to a grid of 1/scale, halves upwards.
qint64 quantized(double v, double scale)
{
    // At scale 50 the grid is 0.02 wide: 0.25 gives 12.5 and becomes 13, -0.25 gives -12.5 and
    // becomes -12.
    const double q = std::floor(v * scale + 0.5);
    if (!(q == q))
        return 0;
    return qint64(qBound(-9.0e18, q, 9.0e18));
}

void mixPoint(quint64 &h, double x, double y, double scale)
{
    mix(h, quantized(x, scale));
    mix(h, quantized(y, scale));
}

quint64 pathKey(const QPainterPath &path)
{
    const int count = path.elementCount();
    const QRectF r = path.boundingRect();
    quint64 h = fnvOffset;
    mix(h, count);
    mixPoint(h, r.x(), r.y(), 50.0);
    mixPoint(h, r.width(), r.height(), 50.0);
    // Below 16 elements each one is sampled. With 100 the step is 12, giving indices 0, 12 and so
    // on to 96; the last element is added below because the step can miss it.
    const int step = count < 16 ? 1 : count / 8;
    for (int i = 0; i < count; i += step) {
        const QPainterPath::Element e = path.elementAt(i);
        mixPoint(h, e.x, e.y, 50.0);
    }
    if (count >= 2) {
        const QPainterPath::Element e = path.elementAt(count - 1);
        mixPoint(h, e.x, e.y, 50.0);
    }
    return h;
}

bool samePath(const QPainterPath &a, const QPainterPath &b)
{
    if (a.elementCount() != b.elementCount())
        return false;
    const QRectF ra = a.boundingRect();
    const QRectF rb = b.boundingRect();
    if (std::abs(ra.x() - rb.x()) > 0.05 || std::abs(ra.y() - rb.y()) > 0.05
        || std::abs(ra.width() - rb.width()) > 0.05 || std::abs(ra.height() - rb.height()) > 0.05)
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element ea = a.elementAt(i);
        const QPainterPath::Element eb = b.elementAt(i);
        if (ea.type != eb.type)
            return false;
        if (std::abs((ea.x - ra.x()) - (eb.x - rb.x())) > 0.02
            || std::abs((ea.y - ra.y()) - (eb.y - rb.y())) > 0.02)
            return false;
    }
    return true;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Appends the drawing elements of a one-subpath path after its move.
void appendElements(QPainterPath &to, const QPainterPath &piece)
{
    const int count = piece.elementCount();
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element e = piece.elementAt(i);
        // QPainterPath stores a curve as three elements: first control point, second control
        // point, end point. Hence the extra step of 2 after a curve.
        if (e.type == QPainterPath::LineToElement) {
            to.lineTo(e.x, e.y);
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPainterPath::Element c2 = piece.elementAt(i + 1);
            const QPainterPath::Element end = piece.elementAt(i + 2);
            to.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
            i += 2;
        }
    }
}

// Going backwards, a curve's two data elements are met first and passed over until its first
// element is reached. Move A with curve c1, c2, B becomes move B with curve c2, c1, A.
QPainterPath reversedPiece(const QPainterPath &piece)
{
    QPainterPath out;
    const int count = piece.elementCount();
    if (count == 0)
        return out;
    const QPainterPath::Element last = piece.elementAt(count - 1);
    out.moveTo(last.x, last.y);
    for (int i = count - 1; i >= 1; --i) {
        const QPainterPath::Element e = piece.elementAt(i);
        if (e.type == QPainterPath::LineToElement) {
            const QPainterPath::Element before = piece.elementAt(i - 1);
            out.lineTo(before.x, before.y);
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPainterPath::Element c2 = piece.elementAt(i + 1);
            const QPainterPath::Element before = piece.elementAt(i - 1);
            out.cubicTo(QPointF(c2.x, c2.y), QPointF(e.x, e.y), QPointF(before.x, before.y));
        }
    }
    return out;
}

QVector<PathPiece> cutIntoPieces(const QList<QPainterPath> &paths, const QList<QColor> &colours)
{
    QVector<PathPiece> pieces;
    pieces.reserve(paths.size());
    for (int p = 0; p < paths.size(); ++p) {
        const QPainterPath &path = paths.at(p);
        const int count = path.elementCount();
        if (count == 0)
            continue;
        QPainterPath current;
        // Stores the stroke collected so far, unless it is empty or a bare move, and starts a new
        // one.
        auto keep = [&]() {
            if (current.elementCount() > 1) {
                PathPiece piece;
                const QPainterPath::Element first = current.elementAt(0);
                piece.start = QPointF(first.x, first.y);
                piece.end = current.currentPosition();
                piece.colour = colours.value(p);
                piece.path = current;
                pieces.append(piece);
            }
            current = QPainterPath();
        };
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                // A move to within 0.001 units of the current position is no cut, and the stroke
                // goes on.
                if (current.elementCount() > 0
                    && distance(current.currentPosition(), QPointF(e.x, e.y)) < 0.001)
                    break;
                keep();
                current.moveTo(e.x, e.y);
                break;
            case QPainterPath::LineToElement:
                if (current.elementCount() == 0)
                    current.moveTo(0, 0);
                current.lineTo(e.x, e.y);
                break;
            case QPainterPath::CurveToElement:
                if (i + 2 < count) {
                    if (current.elementCount() == 0)
                        current.moveTo(0, 0);
                    const QPainterPath::Element c2 = path.elementAt(i + 1);
                    const QPainterPath::Element end = path.elementAt(i + 2);
                    current.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
                    i += 2;
                }
                break;
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
        keep();
    }
    return pieces;
}

// Orders two ends independently of direction: larger x first, or larger y if x is equal up to
// rounding. A stroke from (0,0) to (5,0) and its reverse both give (5,0) first.
QPointF canonicalFirst(const QPointF &a, const QPointF &b, QPointF *second)
{
    const double scale = std::max(std::abs(a.x()), std::abs(b.x()));
    const bool xEqual = std::abs(a.x() - b.x()) <= 1e-12 * scale;
    const bool aFirst = xEqual ? a.y() >= b.y() : a.x() > b.x();
    *second = aFirst ? b : a;
    return aFirst ? a : b;
}

// Ignores direction by ordering the ends. The midpoint tells apart two arcs that bulge to opposite
// sides between the same ends. join() treats equal keys as equal strokes without a closer look, so
// whatever must distinguish strokes has to go into this hash.
quint64 pieceKey(const PathPiece &piece)
{
    QPointF second;
    const QPointF first = canonicalFirst(piece.start, piece.end, &second);
    const QPointF middle = piece.path.pointAtPercent(0.5);
    quint64 h = fnvOffset;
    mixPoint(h, first.x(), first.y(), 1000.0);
    mixPoint(h, second.x(), second.y(), 1000.0);
    mixPoint(h, middle.x(), middle.y(), 1000.0);
    mix(h, piece.path.elementCount());
    return h;
}

struct Match
{
    int piece = -1;
    bool atEnd = false; // the piece's end (not its start) met the probe
};

Match nearestPiece(const QVector<PathPiece> &pieces, const PieceGrid &grid,
                   const QPointF &probe, double tolerance)
{
    Match best;
    // Starting at the tolerance makes it a strict limit: a piece exactly that far away does not
    // match.
    double bestDistance = tolerance;
    const qint64 cx = PieceGrid::cellOf(probe.x());
    const qint64 cy = PieceGrid::cellOf(probe.y());
    for (qint64 x = cx - 1; x <= cx + 1; ++x) {
        for (qint64 y = cy - 1; y <= cy + 1; ++y) {
            const auto it = grid.cells.constFind(GridCell{x, y});
            if (it == grid.cells.constEnd())
                continue;
            for (int index : it.value()) {
                const PathPiece &piece = pieces.at(index);
                if (piece.used)
                    continue;
                const double toStart = distance(probe, piece.start);
                if (toStart < bestDistance) {
                    bestDistance = toStart;
                    best = {index, false};
                    // The end is not tried on this visit. Both ends are in the grid, though, so if
                    // both are near, the piece comes up again and a closer end still wins.
                    continue;
                }
                const double toEnd = distance(probe, piece.end);
                if (toEnd < bestDistance) {
                    bestDistance = toEnd;
                    best = {index, true};
                }
            }
        }
    }
    return best;
}

bool stopped(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Each piece still free starts a chain, in list order. The chain grows at its end while a
// neighbour is found, and only then at its start. Each round takes a free piece or leaves the
// loop, so it terminates. On cancel the result is empty, not partial.
QVector<PieceChain> buildChains(QVector<PathPiece> &pieces, double joinTolerance, const std::atomic<bool> *cancel)
{
    PieceGrid grid;
    for (int i = 0; i < pieces.size(); ++i) {
        grid.insert(pieces.at(i).start, i);
        grid.insert(pieces.at(i).end, i);
    }
    QVector<PieceChain> chains;
    for (int i = 0; i < pieces.size(); ++i) {
        if (stopped(cancel))
            return {};
        if (pieces.at(i).used)
            continue;
        PieceChain chain;
        pieces[i].used = true;
        chain.entries.append(i);
        chain.start = pieces.at(i).start;
        chain.end = pieces.at(i).end;
        chain.colour = pieces.at(i).colour;
        while (!chain.closed) {
            const Match atEnd = nearestPiece(pieces, grid, chain.end, joinTolerance);
            if (atEnd.piece >= 0) {
                PathPiece &piece = pieces[atEnd.piece];
                piece.used = true;
                // A piece whose end met the chain's end has to run backwards, so the chain now
                // ends at that piece's start.
                chain.entries.append(atEnd.atEnd ? ~atEnd.piece : atEnd.piece);
                chain.end = atEnd.atEnd ? piece.start : piece.end;
                continue;
            }
            const Match atStart = nearestPiece(pieces, grid, chain.start, joinTolerance);
            if (atStart.piece < 0)
                break;
            PathPiece &piece = pieces[atStart.piece];
            piece.used = true;
            // A piece whose start meets the chain's start runs the wrong way.
            chain.front.append(atStart.atEnd ? atStart.piece : ~atStart.piece);
            chain.start = atStart.atEnd ? piece.start : piece.end;
            if (distance(chain.start, chain.end) < 0.01)
                chain.closed = true;
        }
        // `front` was collected from the first piece outwards: piece 5 with front 2, ~7 becomes
        // ~7, 2, 5.
        std::reverse(chain.front.begin(), chain.front.end());
        chain.entries = chain.front + chain.entries;
        chain.front.clear();
        chains.append(chain);
    }
    return chains;
}

QPainterPath chainPath(const PieceChain &chain, const QVector<PathPiece> &pieces, double mmPerUnit)
{
    // At 0.5 mm per unit the limits are 0.002 and 0.2 units: a gap of 0.001 is ignored, one of
    // 0.06 gets a connecting line.
    const double directTolerance = 0.001 / mmPerUnit;
    const double bridgeTolerance = 0.1 / mmPerUnit;
    QPainterPath path;
    for (int k = 0; k < chain.entries.size(); ++k) {
        const int entry = chain.entries.at(k);
        const QPainterPath piece = entry < 0 ? reversedPiece(pieces.at(~entry).path)
                                             : pieces.at(entry).path;
        if (k == 0) {
            path = piece;
            continue;
        }
        const QPainterPath::Element first = piece.elementAt(0);
        const QPointF firstPoint(first.x, first.y);
        const double d = distance(path.currentPosition(), firstPoint);
        // buildChains joins only below 0.05 mm, so its gaps stay under the bridge limit and need a
        // line at most.
        if (d > bridgeTolerance)
            path.moveTo(firstPoint);
        else if (d > directTolerance)
            path.lineTo(firstPoint);
        appendElements(path, piece);
    }
    return path;
}

} // namespace

// The number of paths decides. Missing entries become an invalid colour and "not text", surplus
// ones are cut from the end.
void PathSet::normalize()
{
    const int count = paths.size();
    while (colours.size() < count)
        colours.append(QColor());
    while (textFlags.size() < count)
        textFlags.append(false);
    while (colours.size() > count)
        colours.removeLast();
    while (textFlags.size() > count)
        textFlags.removeLast();
}

// A cancel before the lists are cleared leaves the paths as they were; during chain building it
// leaves only the text paths. After a cancel the set must not be taken for a joined one.
void PathSet::join(double mmPerUnit, const std::atomic<bool> *cancel)
{
    if (paths.isEmpty())
        return;
    // This form of the test also catches NaN; the divisions below need a positive scale.
    if (!(mmPerUnit > 0))
        mmPerUnit = 1.0;

    normalize();
    // Text skips the duplicate and joining steps and returns unchanged behind the joined paths.
    QList<QPainterPath> textPaths;
    QList<QColor> textColours;
    QList<QPainterPath> others;
    QList<QColor> otherColours;
    for (int i = 0; i < paths.size(); ++i) {
        if (textFlags.at(i)) {
            textPaths.append(paths.at(i));
            textColours.append(colours.at(i));
        } else {
            others.append(paths.at(i));
            otherColours.append(colours.at(i));
        }
    }

    // Exact duplicates, compared in detail only within one key.
    QList<QPainterPath> kept;
    QList<QColor> keptColours;
    QHash<quint64, QVector<int>> keptByKey;
    for (int i = 0; i < others.size(); ++i) {
        if (stopped(cancel))
            return;
        const quint64 key = pathKey(others.at(i));
        QVector<int> &sameKey = keptByKey[key];
        bool duplicate = false;
        for (int k : sameKey) {
            if (samePath(kept.at(k), others.at(i))) {
                duplicate = true;
                break;
            }
        }
        if (duplicate)
            continue;
        // kept.size() is the index the path is about to get, so this has to come before the append
        // to `kept`.
        sameKey.append(kept.size());
        kept.append(others.at(i));
        keptColours.append(otherColours.at(i));
    }

    QVector<PathPiece> allPieces = cutIntoPieces(kept, keptColours);
    QVector<PathPiece> pieces;
    pieces.reserve(allPieces.size());
    QSet<quint64> pieceKeys;
    for (const PathPiece &piece : qAsConst(allPieces)) {
        if (stopped(cancel))
            return;
        const quint64 key = pieceKey(piece);
        // The first of equal pieces stays, and its colour with it.
        if (pieceKeys.contains(key))
            continue;
        pieceKeys.insert(key);
        pieces.append(piece);
    }

    paths.clear();
    colours.clear();
    joinedColours.clear();
    if (!pieces.isEmpty()) {
        const QVector<PieceChain> chains = buildChains(pieces, 0.05 / mmPerUnit, cancel);
        for (const PieceChain &chain : chains) {
            paths.append(chainPath(chain, pieces, mmPerUnit));
            joinedColours.append(chain.colour);
        }
        colours = joinedColours;
    }

    // Fits the flags to the new number of paths. Those that remain describe the old paths, so they
    // are all cleared before the text is appended with its own.
    normalize();
    for (int i = 0; i < textFlags.size(); ++i)
        textFlags[i] = false;
    paths.append(textPaths);
    colours.append(textColours);
    for (int i = 0; i < textPaths.size(); ++i)
        textFlags.append(true);
}
