#include "job/CutPathPreparation.h"

#include "geometry/PolylineUtils.h"
#include "geometry/TravelOrdering.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Above this many polylines the greedy nearest order takes too long.
constexpr int kMaxDistanceOrderPolylines = 4000;
// Ends this close count as one point.
constexpr double kClosedDistance = 0.01;
// Ends must be closer than this to be chained.
constexpr double kChainDistance = 0.1;
constexpr double kChainCell = 0.1;

bool asksToStop(const std::function<bool()> &cancel) { return cancel && cancel(); }

// Held to 32 bits: beyond ±21 km every coordinate is one key, and the job
// builder refuses such outlines long before.
quint32 clampedKeyPart(double value)
{
    constexpr double low = double(std::numeric_limits<qint32>::min());
    constexpr double high = double(std::numeric_limits<qint32>::max());
    if (!(value > low)) // NaN included
        return quint32(std::numeric_limits<qint32>::min());
    if (value >= high)
        return quint32(std::numeric_limits<qint32>::max());
    return quint32(qint32(value));
}

// The job unit of both coordinates, as the job text truncates them.
quint64 pointKey(const QPointF &point)
{
    const quint32 x = clampedKeyPart(std::trunc((point.x() + 10.0) * 100.0));
    const quint32 y = clampedKeyPart(std::trunc((point.y() + 10.0) * 100.0));
    return (quint64(x) << 32) | y;
}

// A segment key: the unordered pair of its point keys, the smaller first.
struct SegmentKey
{
    quint64 low;
    quint64 high;
};

SegmentKey segmentKey(quint64 a, quint64 b) { return a < b ? SegmentKey{a, b} : SegmentKey{b, a}; }

quint64 segmentHash(const SegmentKey &key)
{
    const quint64 h = (key.low ^ (key.high * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 32);
}

// Buckets of segment hashes that more than one segment falls into. A segment
// alone in its bucket is cut once for sure, so only the others need the
// exact set: the bits take 4 bytes a segment where the set takes 24 or more.
class SharedBuckets
{
public:
    explicit SharedBuckets(qint64 segments)
    {
        int bits = 6;
        while (bits < 40 && (qint64(1) << bits) < 16 * segments)
            ++bits;
        m_shift = 64 - bits;
        m_seen.assign(size_t(1) << (bits - 6), 0);
        m_shared.assign(m_seen.size(), 0);
    }

    void add(quint64 hash)
    {
        const quint64 bucket = hash >> m_shift;
        const quint64 bit = quint64(1) << (bucket & 63);
        quint64 &seen = m_seen[bucket >> 6];
        if (!(seen & bit)) {
            seen |= bit;
            return;
        }
        quint64 &shared = m_shared[bucket >> 6];
        m_sharedSegments += (shared & bit) ? 1 : 2;
        shared |= bit;
    }

    bool isShared(quint64 hash) const
    {
        const quint64 bucket = hash >> m_shift;
        return m_shared[bucket >> 6] & (quint64(1) << (bucket & 63));
    }

    qint64 sharedSegments() const { return m_sharedSegments; }

private:
    std::vector<quint64> m_seen;
    std::vector<quint64> m_shared;
    int m_shift = 0;
    qint64 m_sharedSegments = 0;
};

// A set of segment keys with open addressing: one probe sequence a segment.
// Sized for at most the expected number of keys, so it never grows. A
// segment of two equal keys is never stored, so the zero pair marks an
// empty slot.
class SegmentSet
{
public:
    explicit SegmentSet(qint64 expected)
    {
        size_t capacity = 16;
        while (qint64(capacity) < expected + expected / 2 + 1)
            capacity *= 2;
        m_slots.resize(capacity);
        m_mask = capacity - 1;
    }

    // False when the segment was there already.
    bool insert(const SegmentKey &key, quint64 hash)
    {
        Slot *table = m_slots.data();
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = table[i];
            if (slot.isEmpty()) {
                slot = Slot{key.low, key.high};
                return true;
            }
            if (slot.low == key.low && slot.high == key.high)
                return false;
        }
    }

private:
    struct Slot
    {
        quint64 low = 0;
        quint64 high = 0;
        bool isEmpty() const { return low == 0 && high == 0; }
    };

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

qint64 totalPoints(const QList<QPolygonF> &polylines)
{
    qint64 total = 0;
    for (const QPolygonF &polyline : polylines)
        total += polyline.size();
    return total;
}

bool endsMeet(const QPolygonF &polyline)
{
    return pointDistance(polyline.first(), polyline.last()) <= kClosedDistance;
}

// Cells of the chaining grid, held well inside 32 bits so that the
// neighbours of any cell exist.
qint32 cellCoordinate(double value)
{
    const double cell = std::floor(value / kChainCell);
    if (!(cell > -1073741824.0)) // NaN included
        return -1073741824;
    if (cell >= 1073741824.0)
        return 1073741824;
    return qint32(cell);
}

quint64 cellKey(qint32 column, qint32 row) { return (quint64(quint32(column)) << 32) | quint32(row); }

quint64 cellOf(const QPointF &point) { return cellKey(cellCoordinate(point.x()), cellCoordinate(point.y())); }

// The open polylines filed by the cells of their two ends: sorted by cell,
// within a cell in filing order.
class ChainGrid
{
public:
    void file(const QPointF &point, int polyline)
    {
        m_entries.append(Entry{cellOf(point), m_entries.size(), polyline});
    }

    void seal()
    {
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.cell != b.cell ? a.cell < b.cell : a.sequence < b.sequence;
        });
    }

    // Calls visit(polyline) for every entry of the 3 by 3 cells around the
    // point, column by column from the left, each from the top.
    template <typename Visit>
    void visitAround(const QPointF &point, Visit &&visit) const
    {
        const qint32 column = cellCoordinate(point.x());
        const qint32 row = cellCoordinate(point.y());
        for (qint32 dx = -1; dx <= 1; ++dx) {
            for (qint32 dy = -1; dy <= 1; ++dy) {
                const quint64 cell = cellKey(column + dx, row + dy);
                auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), cell,
                                           [](const Entry &entry, quint64 key) { return entry.cell < key; });
                for (; it != m_entries.cend() && it->cell == cell; ++it)
                    visit(it->polyline);
            }
        }
    }

private:
    struct Entry
    {
        quint64 cell;
        int sequence;
        int polyline;
    };
    QVector<Entry> m_entries;
};

// Appends open polylines to the chain's last end while one lies near it.
void growChain(QPolygonF &chain, const QVector<QPolygonF> &open, QVector<bool> &used, const ChainGrid &grid)
{
    for (;;) {
        if (endsMeet(chain))
            return;
        const QPointF end = chain.last();
        int best = -1;
        bool reversed = false;
        double bestDistance = kChainDistance;
        grid.visitAround(end, [&](int candidate) {
            if (used.at(candidate))
                return;
            const QPolygonF &polyline = open.at(candidate);
            const double toFirst = pointDistance(end, polyline.first());
            if (toFirst < bestDistance) {
                bestDistance = toFirst;
                best = candidate;
                reversed = false;
            }
            const double toLast = pointDistance(end, polyline.last());
            if (toLast < bestDistance) {
                bestDistance = toLast;
                best = candidate;
                reversed = true;
            }
        });
        if (best < 0)
            return;
        used[best] = true;
        const QPolygonF &next = open.at(best);
        const int count = next.size();
        chain.reserve(chain.size() + count - 1);
        if (reversed) {
            for (int i = count - 2; i >= 0; --i)
                chain.append(next.at(i));
        } else {
            for (int i = 1; i < count; ++i)
                chain.append(next.at(i));
        }
    }
}

} // namespace

QList<QPolygonF> prepareBlockPaths(const QList<QPolygonF> &polylines, const std::function<bool()> &cancel)
{
    SharedBuckets buckets(totalPoints(polylines));
    for (const QPolygonF &polyline : polylines) {
        quint64 previous = polyline.isEmpty() ? 0 : pointKey(polyline.at(0));
        for (int i = 1; i < polyline.size(); ++i) {
            const quint64 next = pointKey(polyline.at(i));
            const quint64 start = std::exchange(previous, next);
            if (start != next)
                buckets.add(segmentHash(segmentKey(start, next)));
        }
    }

    QList<QPolygonF> result;
    result.reserve(polylines.size());
    SegmentSet cut(buckets.sharedSegments());
    for (const QPolygonF &polyline : polylines) {
        if (asksToStop(cancel))
            return {};
        const int count = polyline.size();
        if (count < 2) {
            result.append(polyline);
            continue;
        }
        int runStart = 0;
        bool removed = false;
        quint64 previous = pointKey(polyline.at(0));
        for (int i = 0; i + 1 < count; ++i) {
            const quint64 next = pointKey(polyline.at(i + 1));
            const quint64 start = std::exchange(previous, next);
            if (start == next)
                continue;
            const SegmentKey key = segmentKey(start, next);
            const quint64 hash = segmentHash(key);
            if (!buckets.isShared(hash) || cut.insert(key, hash))
                continue;
            // Cut before: the run so far ends where this segment starts.
            if (i - runStart + 1 >= 2)
                result.append(polyline.mid(runStart, i - runStart + 1));
            removed = true;
            runStart = i + 1;
        }
        if (!removed)
            result.append(polyline);
        else if (count - runStart >= 2)
            result.append(polyline.mid(runStart));
    }
    return result;
}

QList<QPolygonF> chainOpenPaths(const QList<QPolygonF> &polylines)
{
    QList<QPolygonF> result;
    result.reserve(polylines.size());
    QVector<QPolygonF> open;
    ChainGrid grid;
    for (const QPolygonF &polyline : polylines) {
        if (polyline.size() < 2 || endsMeet(polyline)) {
            result.append(polyline);
            continue;
        }
        grid.file(polyline.first(), open.size());
        grid.file(polyline.last(), open.size());
        open.append(polyline);
    }
    if (open.isEmpty())
        return result;
    grid.seal();

    QVector<bool> used(open.size(), false);
    for (int i = 0; i < open.size(); ++i) {
        if (used.at(i))
            continue;
        used[i] = true;
        QPolygonF chain = open.at(i);
        growChain(chain, open, used, grid);
        if (!endsMeet(chain)) {
            std::reverse(chain.begin(), chain.end());
            growChain(chain, open, used, grid);
            // A chain that closed at its other end keeps that direction.
            if (!endsMeet(chain))
                std::reverse(chain.begin(), chain.end());
        }
        if (chain.size() > 2 && endsMeet(chain))
            chain.last() = chain.first();
        result.append(std::move(chain));
    }
    return result;
}

QList<QPolygonF> orderBlockPaths(const QList<QPolygonF> &polylines, const Preferences::JobOrder &order,
                                 const std::function<bool()> &cancel, CutOrderFlags *flags)
{
    const int n = polylines.size();
    if (n == 0)
        return polylines;
    if (n == 1)
        return order.reduceTravel ? orderPolygonsNearestFirst(polylines, cancel) : polylines;

    QList<QPolygonF> ordered;
    if (order.innerFirst) {
        ordered = getOrderedPolygons1(polylines, cancel, order.reduceTravel);
    } else if (!order.reduceTravel) {
        return polylines;
    } else if (n <= kMaxDistanceOrderPolylines) {
        ordered = orderPolygonsNearestFirst(polylines, cancel);
    } else {
        if (flags)
            flags->distanceOrderReplaced = true;
        ordered = getOrderedPolygons1(polylines, cancel, true);
    }
    if (asksToStop(cancel))
        return ordered;

    if (ordered.size() == n && double(totalPoints(ordered)) >= 0.98 * double(totalPoints(polylines)))
        return ordered;
    if (flags)
        flags->cutOrderLeftAsDrawn = true;
    return polylines;
}
