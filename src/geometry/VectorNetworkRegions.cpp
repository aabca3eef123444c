/*
 * Turns the network's loops and segments into painter paths and answers which segment or region
 * lies at a point. loopsPath() combines the loops into the basic fill, regionAt() cuts out the
 * area around one point, and outlinePath() applies the fill seeds to the first by means of the
 * second. toggleFillAt() edits the seeds by comparing outlines before and after. A WorkBudget
 * passed through these steps limits the costly area operations, and whoever owns it must check
 * exhausted() before using a result.
 */
#include "geometry/VectorNetwork.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcVectorNetwork, "inkvane.geometry.vectornetwork")

double squaredPointDistance(const QPointF &a, const QPointF &b)
{
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

// Building a loop's path and testing a point against it cost a few path
// elements' worth of work per entry.
qint64 loopCost(const QVector<qint32> &loop)
{
    return 4 * qint64(loop.size());
}

// Logs in any case. A later message replaces an earlier one in errorString, which is not cleared
// on success.
void setMessage(QString *errorString, const QString &message)
{
    qCWarning(lcVectorNetwork, "%s", qPrintable(message));
    if (errorString)
        *errorString = message;
}

} // namespace

// Returns the segment nearest to point, or -1 if none is closer than tolerance. Both point and
// tolerance are in the coordinates that transform maps to. On equal distances the lower index
// wins, and tOut receives 0 when nothing is hit.
int VectorNetwork::hitTestSegment(const QPointF &point, const QTransform &transform, double tolerance,
                                  double *tOut) const
{
    double best = tolerance * tolerance;
    int result = -1;
    double bestT = 0.0;
    const auto distanceAt = [&](int s, double t) {
        return squaredPointDistance(point, transform.map(pointOnSegment(s, t)));
    };

    for (int s = 0; s < segments.size(); ++s) {
        const VectorSegment &segment = segments.at(s);
        double t = 0.0;
        if (segment.isStraight()) {
            const QPointF a = transform.map(nodes.at(segment.startNode).position);
            const QPointF b = transform.map(nodes.at(segment.endNode).position);
            const QPointF ab = b - a;
            const double lengthSquared = QPointF::dotProduct(ab, ab);
            // Projects the point onto the mapped line and limits it to the ends. A line of no
            // length keeps t = 0, which avoids a division by zero.
            if (lengthSquared > 0.0)
                t = std::clamp(QPointF::dotProduct(point - a, ab) / lengthSquared, 0.0, 1.0);
        } else {
            double nearest = distanceAt(s, 0.0);
            double t0 = 0.0;
            // A curve can have several places of locally least distance, so 33 samples first find
            // the neighbourhood of the nearest one.
            for (int i = 1; i <= 32; ++i) {
                const double candidate = distanceAt(s, i / 32.0);
                if (candidate < nearest) {
                    nearest = candidate;
                    t0 = i / 32.0;
                }
            }
            double lo = std::max(0.0, t0 - 1.0 / 32.0);
            double hi = std::min(1.0, t0 + 1.0 / 32.0);
            // Ternary search between the samples on either side. Each step keeps two thirds of the
            // interval, so 24 steps shrink it from at most 1/16 to about 0.0000037.
            for (int step = 0; step < 24; ++step) {
                const double t1 = (2.0 * lo + hi) / 3.0;
                const double t2 = (lo + 2.0 * hi) / 3.0;
                if (distanceAt(s, t1) < distanceAt(s, t2))
                    hi = t2;
                else
                    lo = t1;
            }
            t = (lo + hi) / 2.0;
        }
        const double d = distanceAt(s, t);
        if (d < best) {
            best = d;
            result = s;
            bestT = t;
        }
    }
    if (tOut)
        *tOut = bestT;
    return result;
}

QPainterPath VectorNetwork::loopPath(const QVector<qint32> &loop) const
{
    QPainterPath path;
    // A single loop uses odd-even whatever the network's own fillRule is, so parts that a
    // self-crossing loop covers twice count as outside.
    path.setFillRule(Qt::OddEvenFill);
    if (loop.isEmpty())
        return path;
    const qint32 first = loop.constFirst();
    const VectorSegment &start = segments.at((first < 0 ? -first : first) - 1);
    // The first entry's sign decides where the walk begins: for -1 that is the end node of segment
    // 0.
    path.moveTo(nodes.at(first > 0 ? start.startNode : start.endNode).position);
    for (qint32 entry : loop)
        appendSegment(path, (entry < 0 ? -entry : entry) - 1, entry < 0);
    path.closeSubpath();
    return path;
}

// Counts the path elements that loop tests and area operations go through;
// a null budget (the interactive single-region query) never runs out.
class VectorNetwork::WorkBudget
{
public:
    // Once m_left is negative it stays so, as costs are not negative. Callers may therefore ignore
    // a result and ask exhausted() later.
    bool spend(qint64 units)
    {
        m_left -= units;
        return m_left >= 0;
    }
    bool spend(const QPainterPath &a, const QPainterPath &b) { return spend(a.elementCount() + b.elementCount()); }
    bool exhausted() const { return m_left < 0; }

    // Unites part into sum unless that would overrun the budget.
    bool unite(QPainterPath &sum, const QPainterPath &part)
    {
        // Taking over the first part needs no area operation and costs nothing. When the budget
        // runs out, sum keeps its last value.
        if (sum.isEmpty()) {
            sum = part;
            return true;
        }
        if (!spend(sum, part))
            return false;
        sum = sum.united(part);
        return true;
    }

private:
    qint64 m_left = VectorNetwork::maxOutlineWork;
};

// Path loops share one path, so the network's fill rule lets an inner subpath cut a hole in an
// outer one. Derived cycles are joined as areas instead, so overlapping cycles do not cancel each
// other.
QPainterPath VectorNetwork::loopsPath(QString *errorString) const
{
    QPainterPath paths;
    paths.setFillRule(Qt::FillRule(fillRule));
    QPainterPath cycles;
    WorkBudget budget;
    for (int i = 0; i < loops.size(); ++i) {
        if (loops.at(i).isEmpty())
            continue;
        if (i < pathLoopCount) {
            paths.addPath(loopPath(loops.at(i)));
        } else if (!budget.exhausted()) {
            // Each cycle is united into a growing area: the cost adds up
            // quadratically with the number of cycles.
            budget.unite(cycles, loopPath(loops.at(i)));
        }
    }
    if (budget.exhausted()) {
        setMessage(errorString,
                   QCoreApplication::translate("VectorNetwork",
                                               "The vector has too many closed cycles (%1) to fill them; "
                                               "only its closed subpaths are filled.")
                       .arg(loops.size() - pathLoopCount));
        // A partial union would fill an arbitrary share of the cycles, so it is dropped as a
        // whole.
        cycles = QPainterPath();
    }
    if (paths.isEmpty())
        return cycles;
    if (cycles.isEmpty())
        return paths;
    return paths.united(cycles);
}

QPainterPath VectorNetwork::fillRegionAt(const QPointF &point) const
{
    return regionAt(point, nullptr);
}

// Intersects the loops that contain the point and subtracts those that do not, which leaves the
// places inside exactly the same loops as the point. For a small square within a large one, a
// point between them gives the ring and a point in the small one gives the small square. An empty
// result means no region or a spent budget; the budget tells which.
QPainterPath VectorNetwork::regionAt(const QPointF &point, WorkBudget *budget) const
{
    const auto spend = [budget](qint64 units) { return !budget || budget->spend(units); };
    QPainterPath region;
    bool found = false;
    // Loops left outside are rebuilt when they are subtracted: keeping
    // thousands of paths alive costs far more than making them twice.
    QVector<int> outside;
    for (int i = 0; i < loops.size(); ++i) {
        const QVector<qint32> &loop = loops.at(i);
        if (loop.isEmpty())
            continue;
        if (!spend(loopCost(loop)))
            return QPainterPath();
        const QPainterPath path = loopPath(loop);
        if (!path.contains(point)) {
            outside.append(i);
        } else if (!found) {
            region = path;
            found = true;
        } else {
            if (!spend(region.elementCount() + path.elementCount()))
                return QPainterPath();
            region = region.intersected(path);
        }
    }
    if (!found)
        return QPainterPath();
    for (int i : qAsConst(outside)) {
        if (!spend(loopCost(loops.at(i))))
            return QPainterPath();
        const QPainterPath path = loopPath(loops.at(i));
        // Loops whose bounds do not touch the region cannot change it, so the costly subtraction
        // is skipped.
        if (path.boundingRect().intersects(region.boundingRect())) {
            if (!spend(region.elementCount() + path.elementCount()))
                return QPainterPath();
            region = region.subtracted(path);
        }
    }
    // The area operations work on approximated geometry, so the point is tested once more against
    // the result.
    return region.contains(point) ? region : QPainterPath();
}

// Filled regions are added first and emptied ones removed last, so emptying wins where both cover
// the same place, whatever the order of the seeds.
QPainterPath VectorNetwork::outlinePath(QString *errorString) const
{
    QPainterPath base = loopsPath(errorString);
    if (fills.isEmpty())
        return base;

    // Every seed searches all loops again, so seeds times loops can be far
    // more than a document should make its reader wait for.
    WorkBudget budget;
    QPainterPath filled;
    QPainterPath emptied;
    for (const VectorFill &fill : fills) {
        const QPainterPath region = regionAt(fill.point, &budget);
        if (budget.exhausted())
            break;
        if (region.isEmpty())
            continue;
        if (!budget.unite(fill.filled ? filled : emptied, region))
            break;
    }
    if (budget.exhausted()) {
        setMessage(errorString, QCoreApplication::translate("VectorNetwork",
                                                            "The vector has too many fill marks (%1) for its "
                                                            "%2 closed loops; its fill is shown without them.")
                                    .arg(fills.size())
                                    .arg(loops.size()));
        // All seeds are left out together, since applying just the first few would make the
        // picture depend on their order.
        return base;
    }
    if (!filled.isEmpty())
        base = base.isEmpty() ? filled : base.united(filled);
    if (!emptied.isEmpty() && !base.isEmpty())
        base = base.subtracted(emptied);
    return base;
}

// Flips the fill at the point and returns false if no region lies there. In a square that its loop
// already fills, the first call adds an emptying seed. The second removes it, finds the square
// filled as wanted and adds nothing, so fills is empty again.
bool VectorNetwork::toggleFillAt(const QPointF &point)
{
    const QPainterPath region = fillRegionAt(point);
    if (region.isEmpty())
        return false;
    const bool wanted = !outlinePath().contains(point);
    // Runs backwards so that a removal does not shift the indices still to be visited.
    for (int i = fills.size() - 1; i >= 0; --i) {
        if (region.contains(fills.at(i).point))
            fills.remove(i);
    }
    if (outlinePath().contains(point) != wanted)
        fills.append({point, wanted});
    return true;
}

QPainterPath VectorNetwork::strokePath() const
{
    QPainterPath path;
    path.setFillRule(Qt::FillRule(fillRule));
    const QVector<QVector<int>> lists = adjacency();
    QVector<bool> walked(segments.size(), false);

    // Follows unwalked segments from a node until the chain returns there, branches or ends. One
    // subpath per chain lets a stroke join its corners rather than cap every segment, and closing
    // a ring joins its seam too.
    const auto walkChain = [&](int from, int segment) {
        path.moveTo(nodes.at(from).position);
        int current = from;
        while (!walked.at(segment)) {
            walked[segment] = true;
            const VectorSegment &s = segments.at(segment);
            const bool reversed = current == s.endNode;
            appendSegment(path, segment, reversed);
            current = reversed ? s.startNode : s.endNode;
            if (current == from) {
                path.closeSubpath();
                return;
            }
            const QVector<int> &list = lists.at(current);
            if (list.size() != 2)
                return;
            // At a through-node one of the two segments is the one just walked, so the other
            // continues the chain.
            segment = walked.at(list.at(0)) ? list.at(1) : list.at(0);
        }
    };

    // Chains run between nodes where the path branches or ends; what is left
    // afterwards are closed rings of plain through-nodes.
    for (int node = 0; node < nodes.size(); ++node) {
        // Through-nodes are passed over at first: starting in the middle of an open chain would
        // split it into two subpaths with a break at that node.
        if (lists.at(node).size() == 2)
            continue;
        for (int segment : lists.at(node)) {
            if (!walked.at(segment))
                walkChain(node, segment);
        }
    }
    for (int segment = 0; segment < segments.size(); ++segment) {
        if (!walked.at(segment))
            walkChain(segments.at(segment).startNode, segment);
    }
    return path;
}
