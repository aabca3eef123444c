#include "tools/JoinInput.h"

#include "geometry/GridCell.h"
#include "geometry/PolylineUtils.h"

#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Open addressing with linear probing over a power-of-two table of small
// slots: a hundred thousand keys cost two flat arrays instead of a heap
// node each, which keeps the lookups in cache as selections grow. A slot
// holds the upper half of its key's hash, to skip most key comparisons,
// and the index of the key's record kept elsewhere (-1 when free).
class JoinSlotTable
{
public:
    explicit JoinSlotTable(std::size_t expected) { resize(expected); }

    // The slot of the key with this hash for which `same` holds, or the
    // free slot where it belongs.
    template <typename Same>
    std::size_t find(quint64 hash, const Same &same) const
    {
        const quint32 tag = quint32(hash >> 32);
        for (std::size_t i = std::size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.record < 0 || (slot.tag == tag && same(slot.record)))
                return i;
        }
    }
    int record(std::size_t slot) const { return m_slots[slot].record; }

    // Asks the memory early for the slot a lookup of this hash starts at.
    void prefetch(quint64 hash) const { __builtin_prefetch(&m_slots[std::size_t(hash) & m_mask]); }

    // Fills a free slot; the table grows past half full, with the hash of
    // every record asked for again.
    template <typename HashOf>
    void occupy(std::size_t slot, quint64 hash, int record, const HashOf &hashOf)
    {
        m_slots[slot] = {quint32(hash >> 32), record};
        if (++m_used * 2 <= m_slots.size())
            return;
        std::vector<Slot> old;
        old.swap(m_slots);
        resize(m_used * 2);
        for (const Slot &kept : old) {
            if (kept.record < 0)
                continue;
            const quint64 h = hashOf(kept.record);
            std::size_t i = std::size_t(h) & m_mask;
            while (m_slots[i].record >= 0)
                i = (i + 1) & m_mask;
            m_slots[i] = kept;
        }
    }

private:
    struct Slot
    {
        quint32 tag;
        int record;
    };

    void resize(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        m_slots.assign(capacity, Slot{0, -1});
        m_mask = capacity - 1;
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_used = 0;
};

// The grid cells met so far, numbered in the order first met, so that the
// later steps index arrays by number instead of hashing cells again.
class JoinCellIndex
{
public:
    // `most` bounds the cells to come, so that their array never moves.
    JoinCellIndex(std::size_t expected, std::size_t most) : m_table(expected) { m_cells.reserve(most); }

    int idOf(const GridCell &cell)
    {
        const quint64 hash = gridCellHash(cell);
        const std::size_t slot =
            m_table.find(hash, [this, &cell](int id) { return m_cells[std::size_t(id)] == cell; });
        if (m_table.record(slot) >= 0)
            return m_table.record(slot);
        m_cells.push_back(cell);
        const int id = int(m_cells.size()) - 1;
        m_table.occupy(slot, hash, id, [this](int known) { return gridCellHash(m_cells[std::size_t(known)]); });
        return id;
    }
    int count() const { return int(m_cells.size()); }

    void prefetch(const GridCell &cell) const { m_table.prefetch(gridCellHash(cell)); }

private:
    JoinSlotTable m_table;
    std::vector<GridCell> m_cells;
};

// Edges, each as the pair of its cells' numbers, the lesser first, so that
// an edge drawn again either way finds itself; numbered in the order added.
class JoinEdgeSet
{
public:
    explicit JoinEdgeSet(std::size_t expected) : m_table(expected) { m_keys.reserve(expected); }

    // The number of the edge, added if new.
    int add(int cellA, int cellB)
    {
        const quint64 key = edgeKey(cellA, cellB);
        const quint64 hash = mixBits(key);
        const std::size_t slot = find(key, hash);
        if (m_table.record(slot) >= 0)
            return m_table.record(slot);
        m_keys.push_back(key);
        const int id = int(m_keys.size()) - 1;
        m_table.occupy(slot, hash, id, [this](int record) { return mixBits(m_keys[std::size_t(record)]); });
        return id;
    }

    // The number of the edge, or -1 when it is not in the set.
    int indexOf(int cellA, int cellB) const
    {
        const quint64 key = edgeKey(cellA, cellB);
        return m_table.record(find(key, mixBits(key)));
    }

    int count() const { return int(m_keys.size()); }

private:
    static quint64 edgeKey(int cellA, int cellB)
    {
        return cellA < cellB ? (quint64(quint32(cellA)) << 32 | quint32(cellB))
                             : (quint64(quint32(cellB)) << 32 | quint32(cellA));
    }
    std::size_t find(quint64 key, quint64 hash) const
    {
        return m_table.find(hash, [this, key](int record) { return m_keys[std::size_t(record)] == key; });
    }

    JoinSlotTable m_table;
    std::vector<quint64> m_keys;
};

// One piece of a flattened subpath that leads from one grid cell into
// another: its points (at least 2) in the pool of flattened subpaths, and
// the numbers of the cells of its first and last point.
struct GridSegment
{
    int first;
    int count;
    int startCell;
    int endCell;
    bool used;
};

// The segments entered under each cell, the most recently entered first:
// a singly linked list per cell number threaded through one entry array.
class EndpointHash
{
public:
    EndpointHash(int cells, std::size_t segments) : m_heads(std::size_t(cells), -1)
    {
        m_entries.reserve(2 * segments);
    }

    void insert(int cell, int segment)
    {
        m_entries.push_back({segment, m_heads[std::size_t(cell)]});
        m_heads[std::size_t(cell)] = int(m_entries.size()) - 1;
    }

    template <typename Visit>
    void visit(int cell, const Visit &visitSegment) const
    {
        for (int entry = m_heads[std::size_t(cell)]; entry >= 0; entry = m_entries[std::size_t(entry)].next)
            visitSegment(m_entries[std::size_t(entry)].segment);
    }

private:
    struct Entry
    {
        int segment;
        int next;
    };
    std::vector<int> m_heads;
    std::vector<Entry> m_entries;
};

class JoinCellGrid
{
public:
    explicit JoinCellGrid(double size) : m_size(size) {}

    // Rounds half away from zero, as std::llround does.
    GridCell cellOf(const QPointF &point) const
    {
        return {qint64(std::llround(point.x() / m_size)), qint64(std::llround(point.y() / m_size))};
    }

private:
    double m_size;
};

// Lengths as the rest of the geometry measures them (sqrt(dx² + dy²)).
double joinLength(const QPointF &v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

QPointF unitOrAsIs(const QPointF &v)
{
    const double length = joinLength(v);
    return length > 1e-12 ? v / length : v;
}

double joinDot(const QPointF &a, const QPointF &b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// A chain growing at both ends: the points before its first segment are
// kept in reverse, so that neither end moves the other's points. The
// buffers are reused from chain to chain.
class JoinChain
{
public:
    void start(const QPointF *points, int count)
    {
        m_front.clear();
        m_back.assign(points, points + count);
    }
    std::size_t size() const { return m_front.size() + m_back.size(); }
    const QPointF &operator[](std::size_t i) const
    {
        return i < m_front.size() ? m_front[m_front.size() - 1 - i] : m_back[i - m_front.size()];
    }
    void pushFront(const QPointF &point) { m_front.push_back(point); }
    void pushBack(const QPointF &point) { m_back.push_back(point); }

    QPolygonF polygon() const
    {
        QPolygonF out;
        out.reserve(int(size()));
        for (auto it = m_front.crbegin(); it != m_front.crend(); ++it)
            out << *it;
        for (const QPointF &point : m_back)
            out << point;
        return out;
    }

private:
    std::vector<QPointF> m_front;
    std::vector<QPointF> m_back;
};

// The segments cut from the flattened subpaths, the pool their points lie
// in, and the number of cells met.
struct JoinSegments
{
    std::vector<GridSegment> segments;
    std::vector<QPointF> points;
    int cells = 0;
};

// Grows the chain from the end at `cell` along the unused segments met
// there, always taking the one that turns least, until none is left.
// Returns the cell the grown end lies in.
int extendChain(JoinChain &chain, int cell, bool forward, JoinSegments &cut, const EndpointHash &ends)
{
    const std::vector<QPointF> &pool = cut.points;
    for (;;) {
        const std::size_t n = chain.size();
        const QPointF direction = unitOrAsIs(forward ? chain[n - 1] - chain[n - 2] : chain[0] - chain[1]);

        int best = -1;
        bool bestReversed = false;
        double bestScore = -2.0;
        ends.visit(cell, [&](int index) {
            const GridSegment &candidate = cut.segments[std::size_t(index)];
            if (candidate.used)
                return;
            const QPointF *points = pool.data() + candidate.first;
            const int last = candidate.count - 1;
            const bool reversed = candidate.startCell != cell;
            const QPointF leaving = reversed ? points[last - 1] - points[last] : points[1] - points[0];
            const double length = joinLength(leaving);
            if (length < 1e-12)
                return;
            const double score = joinDot(leaving / length, direction);
            if (score > bestScore) {
                bestScore = score;
                best = index;
                bestReversed = reversed;
            }
        });
        if (best < 0)
            return cell;

        GridSegment &taken = cut.segments[std::size_t(best)];
        taken.used = true;
        const QPointF *points = pool.data() + taken.first;
        const int count = taken.count;
        for (int k = 1; k < count; ++k) {
            const QPointF &point = points[bestReversed ? count - 1 - k : k];
            if (forward)
                chain.pushBack(point);
            else
                chain.pushFront(point);
        }
        cell = bestReversed ? taken.startCell : taken.endCell;
    }
}

// Point i of a chain of n distinct vertices: wrapped when closed, clamped
// when open.
QPointF chainPointAt(const QPolygonF &chain, int n, bool closed, int i)
{
    if (closed)
        i = ((i % n) + n) % n;
    else
        i = std::clamp(i, 0, n - 1);
    return chain.at(i);
}

double knotStep(const QPointF &v)
{
    const double length = joinLength(v);
    return std::sqrt(length < 1e-9 ? 1e-9 : length);
}

QPointF blendPoints(const QPointF &u, const QPointF &v, double ta, double tb, double t)
{
    const double span = tb - ta;
    if (std::abs(span) < 1e-12)
        return u;
    return u * ((tb - t) / span) + v * ((t - ta) / span);
}

// Inserts k - 1 points on the centripetal Catmull-Rom curve through p0..p3
// between p1 and p2.
void appendCatmullRom(QPolygonF &out, const QPointF &p0, const QPointF &p1, const QPointF &p2,
                      const QPointF &p3, int k)
{
    const double t0 = 0.0;
    const double t1 = t0 + knotStep(p1 - p0);
    const double t2 = t1 + knotStep(p2 - p1);
    const double t3 = t2 + knotStep(p3 - p2);
    for (int j = 1; j < k; ++j) {
        const double t = t1 + j * (t2 - t1) / k;
        const QPointF a1 = blendPoints(p0, p1, t0, t1, t);
        const QPointF a2 = blendPoints(p1, p2, t1, t2, t);
        const QPointF a3 = blendPoints(p2, p3, t2, t3, t);
        const QPointF b1 = blendPoints(a1, a2, t0, t2, t);
        const QPointF b2 = blendPoints(a2, a3, t1, t3, t);
        out << blendPoints(b1, b2, t1, t2, t);
    }
}

// Long straight edges between vertices that bend gently become curves, so
// that a flattened arc rebuilt from coarse pieces reads round again;
// corners (more than 40 degrees) and open ends stay sharp.
QPolygonF smoothChain(const QPolygonF &chain, double step)
{
    if (chain.size() < 2)
        return chain;
    const bool closed = chain.first() == chain.last();
    const int n = chain.size() - (closed ? 1 : 0);
    if (n <= 2)
        return chain;
    const auto at = [&chain, n, closed](int i) { return chainPointAt(chain, n, closed, i); };

    std::vector<char> corner(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        if (!closed && (i == 0 || i == n - 1)) {
            corner[std::size_t(i)] = 1;
            continue;
        }
        const QPointF a = at(i) - at(i - 1);
        const QPointF b = at(i + 1) - at(i);
        const double la = joinLength(a);
        const double lb = joinLength(b);
        if (la < 1e-9 || lb < 1e-9)
            continue;
        const double cosine = std::clamp(joinDot(a, b) / (la * lb), -1.0, 1.0);
        corner[std::size_t(i)] = std::acos(cosine) * 180.0 / M_PI > 40.0 ? 1 : 0;
    }

    QPolygonF out;
    out.reserve(n * 2);
    const int edges = closed ? n : n - 1;
    for (int i = 0; i < edges; ++i) {
        out << at(i);
        const int next = (i + 1) % n;
        if (corner[std::size_t(i)] || corner[std::size_t(next)])
            continue;
        long k = std::lround(pointDistance(at(i), at(i + 1)) / step);
        if (k > 5)
            k = 6;
        if (k >= 2)
            appendCatmullRom(out, at(i - 1), at(i), at(i + 1), at(i + 2), int(k));
    }
    out << (closed ? at(0) : at(n - 1));
    return out;
}

// Cuts the flattened subpaths where they pass from one grid cell into
// another and keeps each edge between two cells once, however often and
// whichever way it was drawn. What never leaves a cell is dropped.
//
// A piece is the run of its subpath's points from one crossing to the
// next, so it stays in the pool instead of being copied. An edge can only
// repeat an earlier one when both its cells were met before it; such pieces
// are rare (closing edges, outlines drawn twice), so only their edges are
// hashed, and the pieces are sifted once all are cut. That keeps the
// lookups to the cells, and the edge table small enough to stay in cache.
class JoinSegmentCutter
{
public:
    // `pool` holds every flattened subpath; `crossings` bounds the pieces.
    JoinSegmentCutter(double cellSize, std::vector<QPointF> pool, std::size_t crossings)
        : m_grid(cellSize)
        , m_cells(crossings, pool.size())
    {
        m_cut.points = std::move(pool);
        m_cut.segments.reserve(crossings);
    }

    // Cuts the subpath at [begin, end) of the pool. Its cells are numbered
    // later, in a batch with those of the subpaths around it.
    void cut(int begin, int end)
    {
        const std::vector<QPointF> &pool = m_cut.points;
        int pieceStart = begin;
        GridCell previous = m_grid.cellOf(pool[std::size_t(begin)]);
        int previousRef = -1;
        for (int i = begin + 1; i < end; ++i) {
            const GridCell cell = m_grid.cellOf(pool[std::size_t(i)]);
            if (cell == previous)
                continue;
            if (previousRef < 0)
                previousRef = pend(previous);
            const int cellRef = pend(cell);
            m_cut.segments.push_back({pieceStart, i + 1 - pieceStart, previousRef, cellRef, false});
            pieceStart = i;
            previous = cell;
            previousRef = cellRef;
        }
        if (m_pending.size() >= kBatch)
            numberPendingCells();
    }

    JoinSegments &result()
    {
        numberPendingCells();
        keepFirstOfEachEdge();
        m_cut.cells = m_cells.count();
        return m_cut;
    }

private:
    // Cells looked up in one go: enough to hide the memory's latency, few
    // enough to stay in the first-level cache.
    static constexpr std::size_t kBatch = 256;
    static constexpr std::size_t kAhead = 8;

    struct NumberedCell
    {
        int id;
        bool made; // by this lookup
    };

    // Where the cell will be numbered; the pieces hold it until then.
    int pend(const GridCell &cell)
    {
        m_pending.push_back(cell);
        return int(m_pending.size()) - 1;
    }

    // Numbers the cells met since the last call, in the order met, and gives
    // the pieces cut since then their cells' numbers. The lookups run in a
    // loop of their own that asks ahead for the slot of a later one, so that
    // the misses into a large table overlap instead of coming one by one.
    void numberPendingCells()
    {
        const std::size_t count = m_pending.size();
        m_numbered.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            if (k + kAhead < count)
                m_cells.prefetch(m_pending[k + kAhead]);
            const int known = m_cells.count();
            const int id = m_cells.idOf(m_pending[k]);
            m_numbered[k] = {id, id >= known};
        }
        std::vector<GridSegment> &segments = m_cut.segments;
        int previousEnd = -1;
        for (std::size_t i = m_firstPendingSegment; i < segments.size(); ++i) {
            GridSegment &segment = segments[i];
            // A piece that opens its subpath looked its start cell up itself;
            // otherwise the piece before it met that cell.
            const bool opens = segment.startCell != previousEnd;
            previousEnd = segment.endCell;
            const NumberedCell &start = m_numbered[std::size_t(segment.startCell)];
            const NumberedCell &end = m_numbered[std::size_t(segment.endCell)];
            if (!(opens && start.made) && !end.made)
                m_mayRepeat.push_back(int(i));
            segment.startCell = start.id;
            segment.endCell = end.id;
        }
        m_firstPendingSegment = segments.size();
        m_pending.clear();
    }

    // Drops every piece whose edge an earlier piece already has. Only the
    // edges of the pieces that may repeat are hashed; a piece past the last
    // of those is the first of its edge.
    void keepFirstOfEachEdge()
    {
        if (m_mayRepeat.empty())
            return;
        std::vector<GridSegment> &segments = m_cut.segments;
        JoinEdgeSet repeatable(m_mayRepeat.size());
        for (const int index : m_mayRepeat)
            repeatable.add(segments[std::size_t(index)].startCell, segments[std::size_t(index)].endCell);
        std::vector<char> met(std::size_t(repeatable.count()), 0);
        const std::size_t checked = std::size_t(m_mayRepeat.back()) + 1;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < checked; ++i) {
            const GridSegment &segment = segments[i];
            const int edge = repeatable.indexOf(segment.startCell, segment.endCell);
            if (edge >= 0) {
                if (met[std::size_t(edge)])
                    continue;
                met[std::size_t(edge)] = 1;
            }
            segments[kept++] = segment;
        }
        segments.erase(std::move(segments.begin() + std::ptrdiff_t(checked), segments.end(),
                                 segments.begin() + std::ptrdiff_t(kept)),
                       segments.end());
        m_mayRepeat.clear();
    }

    JoinCellGrid m_grid;
    JoinCellIndex m_cells;
    std::vector<GridCell> m_pending;    // cells met, not yet numbered
    std::vector<NumberedCell> m_numbered; // their numbers, once looked up
    std::size_t m_firstPendingSegment = 0;
    std::vector<int> m_mayRepeat; // pieces both of whose cells were met before them
    JoinSegments m_cut;
};

// The flattened subpaths of all paths, a hundred times finer than at
// millimetre scale, with points closer than 1e-9 mm merged, in one pool:
// read once from the scattered paths, then cut from memory in order.
struct JoinFlattened
{
    std::vector<QPointF> points;
    std::vector<int> ends; // one past each subpath's last point
};

// Returns the number of subpaths read, those that merge into one point
// included.
int flattenJoinPath(const QPainterPath &path, JoinFlattened &out)
{
    const QList<QPolygonF> fine = path.toSubpathPolygons(QTransform::fromScale(100, 100));
    for (const QPolygonF &polygon : fine) {
        const std::size_t start = out.points.size();
        for (const QPointF &finePoint : polygon) {
            const QPointF point = finePoint / 100.0;
            if (out.points.size() == start || pointDistance(point, out.points.back()) > 1e-9)
                out.points.push_back(point);
        }
        if (out.points.size() - start >= 2)
            out.ends.push_back(int(out.points.size()));
        else
            out.points.resize(start);
    }
    return fine.size();
}

// Hands each chain to `take` as it is made, in the order of the segments
// that start them.
template <typename Take>
void chainSegments(JoinSegments &cut, const Take &take)
{
    std::vector<GridSegment> &segments = cut.segments;
    EndpointHash ends(cut.cells, segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        ends.insert(segments[i].startCell, int(i));
        ends.insert(segments[i].endCell, int(i));
    }

    JoinChain chain;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        GridSegment &segment = segments[i];
        if (segment.used)
            continue;
        segment.used = true;
        chain.start(cut.points.data() + segment.first, segment.count);
        const int endCell = extendChain(chain, segment.endCell, true, cut, ends);
        const int startCell = extendChain(chain, segment.startCell, false, cut, ends);
        QPolygonF polygon = chain.polygon();
        if (polygon.size() > 2 && startCell == endCell && !(polygon.first() == polygon.last()))
            polygon << polygon.first();
        take(polygon);
    }
}

// The reference size of the selection: the median path diagonal (the upper
// middle one of an even count), or the extent when no path has a size.
double joinReferenceSize(std::vector<double> diagonals, double extent)
{
    if (diagonals.empty())
        return extent;
    const auto middle = diagonals.begin() + std::ptrdiff_t(diagonals.size() / 2);
    std::nth_element(diagonals.begin(), middle, diagonals.end());
    return *middle;
}

double rectDiagonal(const QRectF &rect)
{
    return std::hypot(rect.width(), rect.height());
}

} // namespace

bool isClosedPolyline(const QPolygonF &polyline)
{
    return polyline.size() >= 3 && pointDistance(polyline.first(), polyline.last()) <= 1e-6;
}

QPolygonF removeNearDuplicatePoints(const QPolygonF &polyline, double eps)
{
    QPolygonF kept;
    kept.reserve(polyline.size());
    for (const QPointF &point : polyline) {
        if (kept.isEmpty() || pointDistance(point, kept.last()) > eps)
            kept << point;
    }
    return kept;
}

JoinInput buildJoinInput(const QList<QPainterPath> &paths)
{
    JoinInput input;
    QRectF bounds;
    std::vector<double> diagonals;
    diagonals.reserve(std::size_t(paths.size()));
    JoinFlattened flattened;
    // Two points a path at the least, more for curves.
    flattened.points.reserve(2 * std::size_t(paths.size()));
    flattened.ends.reserve(std::size_t(paths.size()));
    for (const QPainterPath &path : paths) {
        const QRectF rect = path.boundingRect();
        bounds |= rect;
        const double diagonal = rectDiagonal(rect);
        if (diagonal > 1e-6)
            diagonals.push_back(diagonal);
        input.subpathCount += flattenJoinPath(path, flattened);
    }
    input.extent = rectDiagonal(bounds);
    const double reference = joinReferenceSize(std::move(diagonals), input.extent);

    // A subpath of n points crosses between cells at most n - 1 times.
    const std::size_t crossings = flattened.points.size() - flattened.ends.size();
    JoinSegmentCutter cutter(std::max(0.0005 * reference, 0.001), std::move(flattened.points), crossings);
    int start = 0;
    for (const int end : flattened.ends) {
        cutter.cut(start, end);
        start = end;
    }
    flattened = JoinFlattened();
    const double step = std::max(0.015 * reference, 0.001);
    chainSegments(cutter.result(), [&input, step](const QPolygonF &chain) {
        QPolygonF shape = removeNearDuplicatePoints(smoothChain(chain, step), 1e-9);
        if (shape.size() <= 1)
            return;
        if (isClosedPolyline(shape)) {
            shape.last() = shape.first();
            input.closedShapes.append(shape);
        } else {
            input.openShapes.append(shape);
        }
    });
    input.suggestedThreshold = std::clamp(0.0002 * reference, 0.001, 0.1);
    return input;
}
