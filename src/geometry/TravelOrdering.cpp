/*
 * Puts polylines into a cutting order with short travel between them, either by a plain
 * nearest-first tour or by one that also honours precedence. In the second case,
 * getOrderedPolygons1 turns a containment forest into items, adds links from face relations and
 * from pairwise containment tests, and then emits items as their pending counts fall to zero. All
 * links go through successors and pendingCount, which must stay in step, so the links have to be
 * complete before emission starts. Polylines with non-finite coordinates are dropped first, and
 * positions from then on refer to the filtered list. Cancellation is polled inside the longer
 * loops, and what a cancelled call returns differs between functions.
 */
#include "geometry/TravelOrdering.h"

#include "geometry/BoxGrid.h"
#include "geometry/ContainmentForest.h"
#include "geometry/FaceGraph.h"
#include "geometry/PolylineUtils.h"

#include <QDebug>
#include <QQueue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

const double kMaxDouble = std::numeric_limits<double>::max();

bool cancelled(const std::function<bool()> &cancel)
{
    // Calling an empty std::function throws, so emptiness is tested first; an empty callback means
    // the work cannot be cancelled.
    return cancel && cancel();
}

// Polylines with NaN or infinite coordinates have no place and no distance:
// they would poison the sorts and nearest searches, so they never enter.
QList<QPolygonF> withoutNonFinite(QList<QPolygonF> polylines, const char *caller)
{
    int dropped = 0;
    // Walking backwards keeps the positions still to be tested valid after a removal.
    for (int i = polylines.size() - 1; i >= 0; --i) {
        if (!hasFiniteCoordinates(polylines.at(i))) {
            polylines.removeAt(i);
            ++dropped;
        }
    }
    if (dropped > 0)
        qWarning().noquote() << QString::fromLatin1(caller) + QStringLiteral("(): left out")
                             << dropped << "polylines with non-finite coordinates";
    return polylines;
}

QPointF entryPoint(const QPolygonF &polyline, const QPointF &position)
{
    // An empty polyline has no vertex to enter at, so it counts as lying at the origin; the
    // callers later drop it from their output.
    return polyline.isEmpty() ? QPointF(0, 0) : nearestVertex(polyline, position);
}

bool insideOddEven(const QPolygonF &polygon, const QPointF &point)
{
    return polygon.containsPoint(point, Qt::OddEvenFill);
}

bool allPointsInside(const QPolygonF &points, const QPolygonF &polygon)
{
    // Tests vertices only, so an edge may still leave a concave polygon between two inside
    // vertices. An empty point list counts as inside.
    for (const QPointF &p : points) {
        if (!insideOddEven(polygon, p))
            return false;
    }
    return true;
}

// Step 5.2 over the given candidate items.
int chooseItem(const QVector<OrderItem> &items, const QVector<int> &candidates, const QPointF &position,
               bool distanceMode)
{
    // The result is an index into candidates, not an item index; callers must map it back
    // themselves.
    int choice = -1;
    if (distanceMode) {
        double best = kMaxDouble;
        for (int k = 0; k < candidates.size(); ++k) {
            const OrderItem &item = items.at(candidates.at(k));
            // The distance to the bounding box is never more than the distance to a vertex, so a
            // farther box rules the item out without a vertex search. Equal distances pass on,
            // because the tie rule below may still prefer this item.
            if (squaredDistanceToRect(position, item.bounds) > best)
                continue;
            const double distance = squaredDistance(position, entryPoint(item.polygon, position));
            if (distance < best
                || (distance == best && choice >= 0
                    && item.polygonIndex < items.at(candidates.at(choice)).polygonIndex)) {
                best = distance;
                choice = k;
            }
        }
    } else {
        for (int k = 0; k < candidates.size(); ++k) {
            const OrderItem &item = items.at(candidates.at(k));
            if (choice < 0)
                choice = k;
            const OrderItem &chosen = items.at(candidates.at(choice));
            // The deepest item wins, then the smaller input position: among (depth 1, position 0),
            // (depth 2, position 5) and (depth 2, position 3), the last is chosen.
            if (item.depth > chosen.depth || (item.depth == chosen.depth && item.polygonIndex < chosen.polygonIndex))
                choice = k;
        }
    }
    // Distances beyond the largest double are no reason to stall.
    return choice < 0 ? 0 : choice;
}

// The ready items of distance mode, bucketed on a grid over all items'
// boxes, so the nearest search looks only at the cells around the head.
// It finds the same item as a full scan: the smallest squared entry distance,
// on equal distances the smaller input position.
class ReadyGrid
{
public:
    // Keeps a reference to items, so the vector must outlive the grid, and its boxes and polygons
    // must not change while the grid is in use. Changing pending counts during emission is
    // harmless.
    explicit ReadyGrid(const QVector<OrderItem> &items)
        : m_items(items)
        , m_grid(worldOf(items), items.size(), 4)
        , m_ready(items.size(), 0)
        , m_stamp(items.size(), 0)
    {
    }

    // Entries stay in their cells and are skipped once the item is gone.
    void add(int item)
    {
        m_ready[item] = 1;
        m_grid.insert(item, m_items.at(item).bounds);
    }

    // Clearing the flag is enough, since consider() tests it before anything else; the grid entry
    // itself stays where it is.
    void remove(int item) { m_ready[item] = 0; }

    int nearest(const QPointF &position)
    {
        // A new number per query makes all older stamps stale without clearing the table. Stamps
        // start at 0 and the first query is 1, so no item looks already seen.
        ++m_query;
        m_best = kMaxDouble;
        m_choice = -1;
        // These items are measured before the ring walk, whatever the head's position, so their
        // best distance can already end the walk early.
        for (int item : m_grid.large())
            consider(item, position);
        const QPointF clamped = m_grid.clamped(position);
        const int cx = m_grid.column(clamped.x());
        const int cy = m_grid.row(clamped.y());
        const int rings = std::max(m_grid.columns(), m_grid.rows());
        // Rings grow outwards until no farther cell can hold anything better. With cells of side
        // 10, ring 5 gives a bound of 30, so the walk stops there if the best squared distance is
        // below 900. At exactly 900 it goes on, because an equal distance may win by input
        // position.
        for (int r = 0; r <= rings; ++r) {
            // Cells r rings out lie at least r - 1 cells away from the
            // clamped head, and no nearer to the head itself; one more ring
            // of margin absorbs rounding in the cell indices.
            const double bound = std::max(0, r - 2) * m_grid.cellSide();
            if (m_choice >= 0 && bound * bound > m_best)
                break;
            for (int y = cy - r; y <= cy + r; ++y) {
                if (y < 0 || y >= m_grid.rows())
                    continue;
                const bool edgeRow = y == cy - r || y == cy + r;
                // The top and bottom rows of a ring are walked cell by cell, the rows between only
                // at their two ends. For r = 2 that is 5 + 5 cells plus 3 rows of 2, the 16 cells
                // of the ring, so inner cells are not visited again.
                for (int x = cx - r; x <= cx + r; x += edgeRow ? 1 : 2 * r) {
                    if (x >= 0 && x < m_grid.columns()) {
                        for (int item : m_grid.cell(x, y))
                            consider(item, position);
                    }
                    if (r == 0)
                        break;
                }
            }
        }
        // A squared distance that overflows to infinity never beats the starting best, so the
        // search can end without a choice although items are ready. Returning -1 is left for the
        // case that nothing is ready, which emitOrderItems rules out before calling.
        if (m_choice < 0) {
            // Only unreachable distances are left: take any ready item.
            for (int i = 0; i < m_ready.size(); ++i) {
                if (m_ready.at(i))
                    return i;
            }
        }
        return m_choice;
    }

private:
    static QRectF worldOf(const QVector<OrderItem> &items)
    {
        QRectF world;
        for (const OrderItem &item : items)
            world = world.isNull() ? item.bounds : world.united(item.bounds);
        return world;
    }

    void consider(int item, const QPointF &position)
    {
        // An item whose box spans several cells turns up in each of them; the stamp lets it be
        // measured once per query.
        if (!m_ready.at(item) || m_stamp.at(item) == m_query)
            return;
        m_stamp[item] = m_query;
        const OrderItem &candidate = m_items.at(item);
        // Same rejection by box as in chooseItem: strictly farther boxes are dropped, equal ones
        // go on to the tie rule.
        if (squaredDistanceToRect(position, candidate.bounds) > m_best)
            return;
        const double distance = squaredDistance(position, entryPoint(candidate.polygon, position));
        if (distance < m_best
            || (distance == m_best && m_choice >= 0 && candidate.polygonIndex < m_items.at(m_choice).polygonIndex)) {
            m_best = distance;
            m_choice = item;
        }
    }

    const QVector<OrderItem> &m_items;
    BoxGrid m_grid;
    // One flag per item: 1 from add() until remove().
    QVector<char> m_ready;
    QVector<quint32> m_stamp;
    quint32 m_query = 0;
    // Best squared distance and its item for the query in progress; nearest() resets both and
    // consider() updates them together.
    double m_best = kMaxDouble;
    int m_choice = -1;
};

void addRelation(QVector<OrderItem> &items, int before, int after)
{
    // The forest, the face relations and the containment test can all report the same pair.
    // Emission lowers the count once per successor, so counting a pair twice would keep the later
    // item waiting for good.
    if (items[before].successors.contains(after))
        return;
    items[before].successors.insert(after);
    ++items[after].pendingCount;
}

// Direct containment: every shape inside a closed shape's outline goes
// before it. False when cancelled.
bool relateContainedShapes(const QList<QPolygonF> &polylines, QVector<OrderItem> &items,
                           const QVector<int> &itemOfPosition, const std::function<bool()> &cancel)
{
    // Sorting by the left edge of the boxes lets each outer shape look at a narrow range of
    // candidates instead of at all pairs. Empty polylines and positions without an item take no
    // part.
    QVector<int> positions;
    for (int i = 0; i < polylines.size(); ++i) {
        if (itemOfPosition.at(i) >= 0 && !polylines.at(i).isEmpty())
            positions.append(i);
    }
    const auto leftOf = [&](int position) { return items.at(itemOfPosition.at(position)).bounds.left(); };
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return leftOf(a) < leftOf(b); });
    QVector<double> lefts;
    lefts.reserve(positions.size());
    for (int position : qAsConst(positions))
        lefts.append(leftOf(position));

    for (int position : qAsConst(positions)) {
        if (cancelled(cancel))
            return false;
        const QPolygonF &outer = polylines.at(position);
        if (!isClosedPolygon(outer))
            continue;
        const int outerItem = itemOfPosition.at(position);
        const QRectF box = items.at(outerItem).bounds;
        const double boxArea = box.width() * box.height();
        // A contained shape cannot start left of the outer box, apart from a small slack. For a
        // box from 10 to 30 the scan covers left edges from 9.95 to 30.
        auto it = std::lower_bound(lefts.constBegin(), lefts.constEnd(), box.left() - 0.05);
        for (int k = int(it - lefts.constBegin()); k < positions.size() && lefts.at(k) <= box.left() + box.width();
             ++k) {
            const int inner = positions.at(k);
            const int innerItem = itemOfPosition.at(inner);
            const QRectF innerBox = items.at(innerItem).bounds;
            // The strictly smaller box area excludes the outer shape itself and rules out two
            // shapes each waiting for the other through this test. The inexpensive box and
            // duplicate checks come before the point tests, whose cost grows with the vertex
            // counts.
            if (!(innerBox.width() * innerBox.height() < boxArea) || !rectContainsWithSlack(box, innerBox)
                || items.at(innerItem).successors.contains(outerItem))
                continue;
            const QPolygonF &shape = polylines.at(inner);
            if (!allPointsInside(shape, outer))
                continue;
            // All vertices can lie inside a concave outline while an edge does not. A line from
            // one arm of a U to the other has both ends inside but its midpoint in the gap, so it
            // is not related.
            if (shape.size() > 1 && !insideOddEven(outer, (shape.at(0) + shape.at(1)) / 2))
                continue;
            addRelation(items, innerItem, outerItem);
        }
    }
    return true;
}

// The rounded node key of a point (hundredths of a millimetre) packed into
// 64 bits; false when a coordinate lies beyond what the packing holds.
bool packedNodeKey(const QPointF &point, quint64 *key)
{
    // Each rounded coordinate must fit a signed 32-bit integer, so values from about 21474836.47
    // upwards are refused. As an example of the rounding, 12.344 gives 1234 and 12.346 gives 1235.
    // In the packed key x takes the upper half and y the lower; the cast of y to unsigned keeps a
    // negative sign from spilling into x.
    const double limit = 2147483647.0;
    const double x = std::round(point.x() * 100);
    const double y = std::round(point.y() * 100);
    // Written as negated comparisons so that NaN is refused too.
    if (!(std::abs(x) < limit) || !(std::abs(y) < limit))
        return false;
    *key = (quint64(quint32(qint32(qRound64(point.x() * 100)))) << 32) | quint32(qint32(qRound64(point.y() * 100)));
    return true;
}

// Which polylines the face graph needs. A polyline that shares no node key
// with another and has no node of its own with more than two half-edges lies
// alone in the graph: the faces it closes are bordered by it alone, which the
// face step passes over, and no chord search of another polyline can enter
// it. Leaving it out keeps every relation while the graph, for large jobs
// mostly memory, shrinks to the polylines that meet. Sets *junction to
// whether any node of the whole graph could join more than two half-edges.
QVector<char> polylinesThatMeet(const QList<QPolygonF> &polylines, bool *junction)
{
    const int count = polylines.size();
    QVector<char> meets(count, 0);
    // Sorting these pairs brings equal node keys together, which finds shared nodes without a hash
    // table.
    std::vector<std::pair<quint64, int>> keys; // (node key, polyline), once per polyline
    size_t points = 0;
    for (const QPolygonF &polyline : polylines)
        points += size_t(polyline.size());
    keys.reserve(points);
    std::vector<quint64> nodes;
    std::vector<std::pair<quint64, quint64>> edges;
    std::vector<quint64> ends;
    *junction = false;
    for (int i = 0; i < count; ++i) {
        const QPolygonF &polyline = polylines.at(i);
        if (polyline.size() <= 1)
            continue;
        // A closed square stored as 5 points has 4 nodes and 4 steps; the last step leads back to
        // node 0 rather than to a node of its own.
        const bool closed = isClosedPolygon(polyline);
        // The walk of the graph: a closed polyline's last point is its first node.
        const int points = closed ? polyline.size() - 1 : polyline.size();
        nodes.clear();
        edges.clear();
        bool packed = true;
        for (int k = 0; k < points && packed; ++k) {
            quint64 key = 0;
            packed = packedNodeKey(polyline.at(k), &key);
            nodes.push_back(key);
        }
        if (!packed) {
            // Beyond the packed form: let the graph itself decide for all.
            *junction = true;
            return QVector<char>(count, 1);
        }
        const int steps = polyline.size() - 1;
        for (int k = 0; k < steps; ++k) {
            const quint64 w = nodes.at(size_t(k));
            const quint64 c = nodes.at(size_t(closed && k == steps - 1 ? 0 : k + 1));
            // Neighbouring points that round to one node form no edge. Storing the smaller key
            // first makes a segment and its retraced reverse equal, so the removal of duplicates
            // below counts them once.
            if (w != c)
                edges.emplace_back(std::min(w, c), std::max(w, c));
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        ends.clear();
        // Each distinct edge contributes both of its ends, so a key appears in ends as often as
        // edges meet at that node.
        for (const auto &edge : edges) {
            ends.push_back(edge.first);
            ends.push_back(edge.second);
        }
        std::sort(ends.begin(), ends.end());
        // In a sorted list, equal values two places apart mean at least three equal entries, that
        // is, three edges at one node. The crossing node of a figure eight appears four times and
        // is found here, while a plain loop has each node just twice.
        for (size_t k = 2; k < ends.size(); ++k) {
            if (ends[k] == ends[k - 2]) {
                meets[i] = 1;
                *junction = true;
                break;
            }
        }
        std::sort(nodes.begin(), nodes.end());
        // A polyline must list each node once; otherwise a node it visits twice would look below
        // like a meeting with another polyline.
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        for (quint64 key : nodes)
            keys.emplace_back(key, i);
    }
    std::sort(keys.begin(), keys.end());
    // Comparing neighbours is enough to mark all sharers: if polylines 2, 5 and 7 share a key, the
    // pairs (2, 5) and (5, 7) mark all three.
    for (size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].first == keys[k - 1].first) {
            meets[keys[k].second] = 1;
            meets[keys[k - 1].second] = 1;
            *junction = true;
        }
    }
    return meets;
}

} // namespace

bool emitOrderItems(QVector<OrderItem> &items, bool distanceMode, const std::function<bool()> &cancel,
                    QList<QPolygonF> &output, QVector<int> &order, bool *cycleBroken)
{
    // ready holds the items free to be cut, and slotOf gives an item's place in it. queued stays
    // set after emission, so no item is released twice.
    QVector<int> ready;
    QVector<int> slotOf(items.size(), -1);
    QVector<char> queued(items.size(), 0);
    int released = 0;
    std::unique_ptr<ReadyGrid> grid;
    if (distanceMode)
        grid.reset(new ReadyGrid(items));
    const auto makeReady = [&](int item) {
        slotOf[item] = ready.size();
        ready.append(item);
        queued[item] = 1;
        ++released;
        if (grid)
            grid->add(item);
    };
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).pendingCount == 0)
            makeReady(i);
    }

    QPointF position(0, 0);
    // Nothing ready while some items are unreleased means that the remaining ones wait for each
    // other; the branch below then frees one, so each turn of the loop emits or discards an item.
    while (!ready.isEmpty() || released < items.size()) {
        if (ready.isEmpty()) {
            // Relations that form a cycle would keep these shapes from ever
            // being cut: release one and break only the cycle's edge.
            QVector<int> remaining;
            for (int i = 0; i < items.size(); ++i) {
                if (!queued.at(i))
                    remaining.append(i);
            }
            const int item = remaining.at(chooseItem(items, remaining, position, distanceMode));
            qWarning() << "getOrderedPolygons1(): precedence cycle broken at polyline" << items.at(item).polygonIndex;
            // The item is released with a pending count above zero. When its predecessors are
            // emitted later, the queued test stops them from releasing it again.
            makeReady(item);
            if (cycleBroken)
                *cycleBroken = true;
        }
        if (cancelled(cancel))
            return false;
        // The grid returns an item index, which slotOf turns into a place in ready; chooseItem
        // returns that place directly.
        const int slot = grid ? slotOf.at(grid->nearest(position)) : chooseItem(items, ready, position, false);
        const int chosen = ready.at(slot);
        // Removes in constant time by moving the last entry into the gap: taking slot 0 from [4,
        // 7, 9] leaves [9, 7] with slotOf[9] = 0. The changed sequence does not affect later
        // choices, as ties are settled by input position.
        ready[slot] = ready.last();
        slotOf[ready.at(slot)] = slot;
        ready.removeLast();
        if (grid)
            grid->remove(chosen);

        const QPolygonF polyline =
            distanceMode ? orientFrom(items.at(chosen).polygon, position) : items.at(chosen).polygon;
        // An empty polyline is not output and does not move the head, but the loop below still
        // releases the items waiting for it.
        if (!polyline.isEmpty()) {
            output.append(polyline);
            order.append(chosen);
            position = polyline.last();
        }
        for (int successor : qAsConst(items.at(chosen).successors)) {
            if (!queued.at(successor) && --items[successor].pendingCount == 0)
                makeReady(successor);
        }
    }
    return true;
}

namespace {

double jump(const QPointF &a, const QPointF &b)
{
    return pointDistance(a, b);
}

// Step 6: swaps of neighbours in the tour where that shortens the travel.
// False when cancelled.
bool shortenBySwaps(const QVector<OrderItem> &items, QVector<int> order, const QList<QPolygonF> &output,
                    const std::function<bool()> &cancel, QList<QPolygonF> &result)
{
    // The tour is edited in a copy, with order changed in step, so that the untouched output
    // remains available for the final comparison. Both lists must have one entry per emitted
    // polyline, none of them empty.
    QList<QPolygonF> copy = output;
    const int count = copy.size();
    for (int pass = 0; pass < 2; ++pass) {
        // Starting at 2 keeps the first polyline in place and guarantees a predecessor for the
        // pair i - 1, i. The second pass can use swaps that the first one made possible.
        for (int i = 2; i < count; ++i) {
            if (cancelled(cancel))
                return false;
            const OrderItem &a = items.at(order.at(i - 1));
            const OrderItem &b = items.at(order.at(i));
            // Checking the direct link suffices: an indirect one would need an item between the
            // two, and neighbours have none.
            if (a.successors.contains(order.at(i)))
                continue;
            const QPointF previous = copy.at(i - 2).last();
            // Behind the last polyline the way back to the origin is counted, so a swap at the end
            // of the tour is judged by that return too.
            const QPointF next = i + 1 < count ? copy.at(i + 1).first() : QPointF(0, 0);
            const double current = jump(previous, copy.at(i - 1).first()) + jump(copy.at(i - 1).last(), copy.at(i).first())
                + jump(copy.at(i).last(), next);
            // Both shapes are oriented afresh for the trial, b from where the head would be and a
            // from the end of b, since the best entry depends on where the head comes from.
            const QPolygonF swappedB = orientFrom(b.polygon, previous);
            const QPolygonF swappedA = orientFrom(a.polygon, swappedB.last());
            const double swapped = jump(previous, swappedB.first()) + jump(swappedB.last(), swappedA.first())
                + jump(swappedA.last(), next);
            // The margin stops swaps that gain next to nothing: from 50.000 to 49.995 the pair
            // stays, to 49.980 it is swapped.
            if (swapped + 0.01 < current) {
                copy[i - 1] = swappedB;
                copy[i] = swappedA;
                std::swap(order[i - 1], order[i]);
            }
        }
    }
    // Swaps move the end points that later polylines were oriented from, so each one is oriented
    // again from the actual end of its predecessor. That can also lengthen the travel, which is
    // why the whole tour is compared before it replaces the original.
    for (int i = 1; i < count; ++i)
        copy[i] = orientFrom(items.at(order.at(i)).polygon, copy.at(i - 1).last());
    result = travelLength(output) > travelLength(copy) + 0.01 ? copy : output;
    return true;
}

} // namespace

QList<QPolygonF> orderPolygonsNearestFirst(QList<QPolygonF> polylines, const std::function<bool()> &cancel)
{
    polylines = withoutNonFinite(std::move(polylines), "orderPolygonsNearestFirst");
    QList<QPolygonF> result;
    QPointF position(0, 0);
    while (!polylines.isEmpty()) {
        // Cancelling here returns the part of the tour built so far, not an empty list.
        if (cancelled(cancel))
            return result;
        int choice = -1;
        double best = kMaxDouble;
        for (int i = 0; i < polylines.size(); ++i) {
            const double distance = squaredDistance(position, entryPoint(polylines.at(i), position));
            // The strict comparison gives equal distances to the earlier polyline. If no distance
            // is below the largest double, choice stays -1 and the first remaining polyline is
            // taken, so the list still shrinks at each step.
            if (distance < best) {
                best = distance;
                choice = i;
            }
        }
        const QPolygonF oriented = orientFrom(polylines.takeAt(choice < 0 ? 0 : choice), position);
        if (!oriented.isEmpty()) {
            result.append(oriented);
            position = oriented.last();
        }
    }
    return result;
}

void collectOrderItems(const QList<PolygonNode> &level, int parent, int depth, QVector<OrderItem> &items,
                       QVector<int> &itemOfPosition)
{
    // Pre-order without recursion: nesting can be thousands deep.
    struct Pending
    {
        // Points into the caller's forest, which must stay unchanged during the walk; the finished
        // items hold their own polygon and do not need it.
        const PolygonNode *node;
        int parent;
        int depth;
    };
    QVector<Pending> stack;
    // Pushed in reverse so that the first node is popped first. A root A with children B and C
    // gives items 0, 1 and 2, with A waiting for two items and B and C each naming 0 as successor.
    for (int i = level.size() - 1; i >= 0; --i)
        stack.append(Pending{&level.at(i), parent, depth});
    while (!stack.isEmpty()) {
        const Pending pending = stack.takeLast();
        const PolygonNode &node = *pending.node;
        OrderItem item;
        item.polygon = node.polygon;
        item.polygonIndex = node.index;
        item.bounds = node.polygon.boundingRect();
        item.depth = pending.depth;
        // Matches the successor entries that the children make when their turn comes: one count
        // for one link.
        item.pendingCount = node.children.size();
        if (pending.parent != -1)
            item.successors.insert(pending.parent);
        const int itemIndex = items.size();
        // The item gets its index before its children are pushed, because they carry that index as
        // their parent.
        items.append(item);
        if (node.index >= 0 && node.index < itemOfPosition.size())
            itemOfPosition[node.index] = itemIndex;
        for (int i = node.children.size() - 1; i >= 0; --i)
            stack.append(Pending{&node.children.at(i), itemIndex, pending.depth + 1});
    }
}

QList<QPolygonF> getOrderedPolygons1(QList<QPolygonF> polylines, const std::function<bool()> &cancel,
                                     bool distanceMode)
{
    if (cancelled(cancel))
        return {};
    polylines = withoutNonFinite(std::move(polylines), "getOrderedPolygons1");

    QVector<OrderItem> items;
    items.reserve(polylines.size());
    QVector<int> itemOfPosition(polylines.size(), -1);
    {
        // The block ends the forest's life as soon as the items are built, so its nodes do not
        // take up memory during the later steps.
        const QList<PolygonNode> forest = buildContainmentForest(polylines);
        collectOrderItems(forest, -1, 0, items, itemOfPosition);
    }

    // A cancelled search also returns an empty set, so cancellation is noticed only at a later
    // poll.
    const FaceRelations relations = findFaceRelations(polylines, cancel);
    for (const QPair<int, int> &relation : relations) {
        const int inner = itemOfPosition.value(relation.first, -1);
        const int boundary = itemOfPosition.value(relation.second, -1);
        if (inner >= 0 && boundary >= 0)
            addRelation(items, inner, boundary);
    }

    if (!relateContainedShapes(polylines, items, itemOfPosition, cancel))
        return {};

    QList<QPolygonF> output;
    QVector<int> order;
    bool cycleBroken = false;
    // Cancelled during emission, the call returns the polylines emitted so far, unlike the other
    // cancelled stages, which return an empty list.
    if (!emitOrderItems(items, distanceMode, cancel, output, order, &cycleBroken))
        return output;

    // The swaps need an order that respects all links and one entry per item, so a broken cycle or
    // a skipped empty polyline rules them out. Fewer than three polylines leave nothing to swap,
    // as the first stays fixed.
    if (!distanceMode || relations.isEmpty() || cycleBroken || order.size() != items.size() || order.size() < 3)
        return output;
    QList<QPolygonF> shortened;
    if (!shortenBySwaps(items, order, output, cancel, shortened))
        return {};
    return shortened;
}

FaceRelations findFaceRelations(const QList<QPolygonF> &polylines, const std::function<bool()> &cancel)
{
    FaceRelations relations;
    // A face needs an open polyline here, so a list of closed ones, or an empty list, ends at
    // once; their nesting is handled by the forest and relateContainedShapes.
    const bool allClosed = std::all_of(polylines.cbegin(), polylines.cend(), isClosedPolygon);
    if (allClosed)
        return relations;

    bool junction = false;
    const QVector<char> inGraph = polylinesThatMeet(polylines, &junction);
    if (!junction)
        return relations;

    FaceGraph graph;
    int points = 0;
    for (int i = 0; i < polylines.size(); ++i)
        points += inGraph.at(i) ? polylines.at(i).size() : 0;
    graph.reserve(points);
    ClosedCandidates candidates;
    for (int i = 0; i < polylines.size(); ++i) {
        const QPolygonF &polyline = polylines.at(i);
        if (polyline.size() <= 1)
            continue;
        const bool closed = isClosedPolygon(polyline);
        // Registered before the inGraph test: a closed shape that touches nothing can still lie
        // inside a face formed by others.
        if (closed)
            candidates.append(qMakePair(polyline.boundingRect().left(), i));
        if (!inGraph.at(i))
            continue;
        int w = graph.nodeFor(polyline.at(0));
        for (int k = 0; k + 1 < polyline.size(); ++k) {
            // The last step of a closed polyline goes back to the first point's node, even if the
            // stored last point would round to a different one.
            const int c = closed && k == polyline.size() - 2 ? graph.nodeFor(polyline.at(0))
                                                             : graph.nodeFor(polyline.at(k + 1));
            if (w != c)
                graph.addEdge(w, c, i);
            w = c;
        }
    }
    if (candidates.isEmpty() || !graph.hasJunction())
        return relations;

    graph.link();
    // relateFace searches this list by binary search on the left edge, so it must be sorted before
    // the first face is related.
    std::sort(candidates.begin(), candidates.end());

    // Chords: an open polyline bulging to one side, whose ends other
    // polylines join along the straight line between them, closes a face.
    QVector<int> reachedIn(graph.nodeCount(), 0);
    QVector<int> reachedBy(graph.nodeCount(), -1);
    QQueue<int> queue;
    int search = 0;
    for (int i = 0; i < polylines.size(); ++i) {
        const QPolygonF &polyline = polylines.at(i);
        if (polyline.size() <= 2 || isClosedPolygon(polyline))
            continue;
        if (cancelled(cancel))
            return {};
        const QPointF f = polyline.first();
        const QPointF l = polyline.last();
        const double d = pointDistance(f, l);
        bool left = false;
        bool right = false;
        // cross divided by d is the signed distance from the chord, so the limit means 0.01 to
        // either side. For a chord from (0, 0) to (10, 0) and the point (5, 3), cross is 30
        // against a limit of 0.1, which sets left.
        for (const QPointF &p : polyline) {
            const double cross = (p.y() - f.y()) * (l.x() - f.x()) - (p.x() - f.x()) * (l.y() - f.y());
            left = left || cross > 0.01 * d;
            right = right || cross < -0.01 * d;
        }
        // Polylines that are straight or lie on both sides of the chord are passed over.
        // Coinciding ends give d = 0 and cross = 0 and leave here as well, so the division by d
        // below never sees zero.
        if (left == right)
            continue;

        const QPointF u((l.x() - f.x()) / d, (l.y() - f.y()) / d);
        const auto along = [&](const QPointF &p) { return (p.x() - f.x()) * u.x() + (p.y() - f.y()) * u.y(); };
        const auto offChord = [&](const QPointF &p) {
            return std::abs((p.x() - f.x()) * u.y() - (p.y() - f.y()) * u.x());
        };
        // Collects the polylines that bound the face, starting with the open one itself;
        // relateFace makes enclosed shapes go before each of them.
        QSet<int> border{i};
        if (!inGraph.at(i)) {
            // Alone in the graph, its ends meet only when they round to one node.
            quint64 first = 0;
            quint64 last = 0;
            if (!packedNodeKey(f, &first) || !packedNodeKey(l, &last) || first != last)
                continue;
        } else {
            const int source = graph.nodeFor(f);
            const int target = graph.nodeFor(l);
            // One stamp per search marks the nodes it reached, so that no
            // search clears a table as large as the graph.
            ++search;
            reachedIn[source] = search;
            bool found = source == target;
            queue.clear();
            queue.enqueue(source);
            // Breadth-first search from one end to the other over edges of other polylines. Each
            // step must advance along the chord, stay within 0.01 of it and not pass the far end
            // by more than that, so detours are not followed.
            while (!queue.isEmpty() && !found) {
                const int node = queue.dequeue();
                const double here = along(graph.position(node));
                for (const int *h = graph.outgoingBegin(node); h != graph.outgoingEnd(node); ++h) {
                    const FaceGraph::HalfEdge &edge = graph.halfEdges.at(*h);
                    if (edge.polyline == i || reachedIn.at(edge.to) == search)
                        continue;
                    const QPointF to = graph.position(edge.to);
                    const double ahead = along(to);
                    if (!(ahead > here) || ahead > d + 0.01 || offChord(to) > 0.01)
                        continue;
                    reachedIn[edge.to] = search;
                    // Remembers the half-edge used, for the way back. Entries from older searches
                    // remain in the table, but the walk back meets only nodes stamped in this
                    // search.
                    reachedBy[edge.to] = *h;
                    queue.enqueue(edge.to);
                    if (edge.to == target) {
                        found = true;
                        break;
                    }
                }
            }
            if (!found)
                continue;
            // Follows the stored half-edges from the target to the source to collect the polylines
            // along the chord. If both ends are one node there are no steps, and the border is the
            // open polyline alone.
            for (int node = target; node != source;) {
                const FaceGraph::HalfEdge &edge = graph.halfEdges.at(reachedBy.at(node));
                border.insert(edge.polyline);
                node = edge.from;
            }
        }
        // Adding the first point closes the outline along the straight chord, which stands in for
        // the joined pieces found above.
        QPolygonF face = polyline;
        face.append(f);
        relateFace(face, border, polylines, candidates, relations);
    }

    // Faces of the graph bordered by at least two polylines.
    QVector<char> visited(graph.halfEdges.size(), 0);
    for (int h0 = 0; h0 < graph.halfEdges.size(); ++h0) {
        if (visited.at(h0))
            continue;
        if (cancelled(cancel))
            return {};
        QPolygonF face;
        QSet<int> border;
        QSet<int> faceNodes;
        // Accumulates twice the signed area. The square (0, 0), (10, 0), (10, 10), (0, 10) gives
        // 200, and the same square walked the other way gives -200.
        double sum = 0.0;
        int h = h0;
        // A consistent linking always returns to h0; the bound only guards the loop.
        for (int steps = 0; steps <= graph.halfEdges.size() && h >= 0; ++steps) {
            visited[h] = 1;
            const FaceGraph::HalfEdge &edge = graph.halfEdges.at(h);
            const QPointF from = graph.position(edge.from);
            const QPointF to = graph.position(edge.to);
            face.append(from);
            sum += from.x() * to.y() - to.x() * from.y();
            border.insert(edge.polyline);
            faceNodes.insert(edge.from);
            h = graph.next.at(h);
            if (h == h0)
                break;
        }
        // Keeps loops that closed properly, run in the positive direction and have at least two
        // polylines on their border. Fewer distinct nodes than points means that the loop passes a
        // node twice, so it is not a simple outline and is skipped.
        if (h != h0 || !(sum > 0) || border.size() < 2 || face.size() != faceNodes.size())
            continue;
        face.append(face.first());
        relateFace(face, border, polylines, candidates, relations);
    }
    return relations;
}

void relateFace(const QPolygonF &face, const QSet<int> &border, const QList<QPolygonF> &polylines,
                const ClosedCandidates &candidates, FaceRelations &relations)
{
    const QRectF box = face.boundingRect();
    // A shape inside the face cannot start left of the face's box, so the scan begins at the first
    // candidate at or after that edge and ends at the box's right side.
    auto it = std::lower_bound(candidates.cbegin(), candidates.cend(), box.left(),
                               [](const QPair<double, int> &candidate, double x) { return candidate.first < x; });
    for (; it != candidates.cend() && it->first < box.left() + box.width(); ++it) {
        const int j = it->second;
        if (border.contains(j))
            continue;
        const QPolygonF &shape = polylines.at(j);
        // The box test is the quick filter; the vertices are tested against the real outline only
        // for shapes that pass it.
        if (!box.contains(shape.boundingRect()) || !allPointsInside(shape, face))
            continue;
        // The enclosed shape comes first in each pair, the order in which getOrderedPolygons1
        // reads it. The set absorbs pairs that several faces report.
        for (int k : border)
            relations.insert(qMakePair(j, k));
    }
}
