#include "geometry/ContainmentForest.h"

#include "geometry/PolylineUtils.h"

#include <QDebug>
#include <QRectF>
#include <QVector>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool containsOddEven(const QPolygonF &polygon, const QPointF &point)
{
    return polygon.containsPoint(point, Qt::OddEvenFill);
}

// A candidate accepts the node when its box holds the node's box (with
// slack), it is closed within 0.01 and at least two of three vote points of
// the node lie inside it.
bool acceptsNode(const PolygonNode &candidate, const QPolygonF &polygon, const QRectF &bounds)
{
    if (!rectContainsWithSlack(candidate.polygon.boundingRect(), bounds) || polygon.isEmpty())
        return false;
    const QPolygonF &outline = candidate.polygon;
    if (outline.size() <= 2 || pointDistance(outline.first(), outline.last()) > 0.01)
        return false;

    int votes = containsOddEven(outline, polygon.first()) ? 1 : 0;
    double sumX = 0.0;
    double sumY = 0.0;
    for (const QPointF &p : polygon) {
        sumX += p.x();
        sumY += p.y();
    }
    if (containsOddEven(outline, QPointF(sumX / polygon.size(), sumY / polygon.size())))
        ++votes;
    if (polygon.size() > 1 && containsOddEven(outline, (polygon.at(0) + polygon.at(1)) / 2))
        ++votes;
    return votes >= 2;
}

QPointF candidatePoint(const QPolygonF &polygon, const QPointF &position)
{
    return polygon.isEmpty() ? QPointF(0, 0) : nearestVertex(polygon, position);
}

// One level of the nearest-first walk: its remaining nodes with their boxes,
// and the container whose polygon follows once the level is done.
struct WalkLevel
{
    QList<PolygonNode> nodes;
    QVector<QRectF> bounds;
    QPolygonF container;
    bool hasContainer = false;
};

WalkLevel makeLevel(QList<PolygonNode> nodes)
{
    WalkLevel level;
    level.bounds.reserve(nodes.size());
    for (const PolygonNode &node : qAsConst(nodes))
        level.bounds.append(node.polygon.boundingRect());
    level.nodes = std::move(nodes);
    return level;
}

int chooseNearest(const WalkLevel &level, const QPointF &position)
{
    double best = std::numeric_limits<double>::max();
    int choice = -1;
    for (int i = 0; i < level.nodes.size(); ++i) {
        if (!(squaredDistanceToRect(position, level.bounds.at(i)) < best))
            continue;
        const double distance = squaredDistance(position, candidatePoint(level.nodes.at(i).polygon, position));
        if (distance < best) {
            best = distance;
            choice = i;
        }
    }
    // Only unreachable distances (NaN, overflow) leave no choice: take the first.
    return choice < 0 ? 0 : choice;
}

void appendOriented(const QPolygonF &polygon, QPointF &position, QList<QPolygonF> &output)
{
    const QPolygonF oriented = orientFrom(polygon, position);
    if (!oriented.isEmpty()) {
        output.append(oriented);
        position = oriented.last();
    }
}

} // namespace

double squaredDistanceToRect(const QPointF &point, const QRectF &rect)
{
    double dx = 0.0;
    if (point.x() < rect.left())
        dx = rect.left() - point.x();
    else if (point.x() > rect.right())
        dx = point.x() - rect.right();
    double dy = 0.0;
    if (point.y() < rect.top())
        dy = rect.top() - point.y();
    else if (point.y() > rect.bottom())
        dy = point.y() - rect.bottom();
    return dx * dx + dy * dy;
}

double squaredDistance(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return dx * dx + dy * dy;
}

bool hasFiniteCoordinates(const QPolygonF &polygon)
{
    for (const QPointF &p : polygon) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

QList<PolygonNode> buildContainmentForest(const QList<QPolygonF> &polygons)
{
    QVector<QPair<int, double>> keys;
    keys.reserve(polygons.size());
    for (int i = 0; i < polygons.size(); ++i) {
        if (!hasFiniteCoordinates(polygons.at(i))) {
            qWarning() << "buildContainmentForest(): outline" << i << "has non-finite coordinates and is left out";
            continue;
        }
        const QRectF bounds = polygons.at(i).boundingRect();
        keys.append(qMakePair(i, bounds.width() * bounds.height()));
    }
    // Larger boxes first, so a container is always in place before its contents.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QPair<int, double> &a, const QPair<int, double> &b) { return a.second > b.second; });
    QList<PolygonNode> forest;
    for (const QPair<int, double> &key : qAsConst(keys))
        insertIntoForest(PolygonNode(polygons.at(key.first), key.first), forest);
    return forest;
}

void insertIntoForest(PolygonNode node, QList<PolygonNode> &level)
{
    const QRectF bounds = node.polygon.boundingRect();
    QList<PolygonNode> *current = &level;
    for (;;) {
        QList<PolygonNode> *deeper = nullptr;
        for (int i = 0; i < current->size(); ++i) {
            if (acceptsNode(current->at(i), node.polygon, bounds)) {
                deeper = &(*current)[i].children;
                break;
            }
        }
        if (!deeper) {
            current->append(node);
            return;
        }
        current = deeper;
    }
}

void orderForestNearestFirst(const QPointF &start, QList<PolygonNode> &forest, QList<QPolygonF> &output,
                             const std::function<bool()> &cancel)
{
    // The walk descends into a chosen node's children before emitting the
    // node itself; an explicit stack keeps deep nesting off the call stack.
    QPointF position = start;
    QVector<WalkLevel> stack;
    stack.append(makeLevel(std::move(forest)));
    forest.clear();
    while (!stack.isEmpty()) {
        WalkLevel &level = stack.last();
        const bool cancelled = cancel && !level.nodes.isEmpty() && cancel();
        if (level.nodes.isEmpty() || cancelled) {
            // A finished (or cancelled) level hands back to its container,
            // which is emitted just as a returning recursive call would.
            const bool hasContainer = level.hasContainer;
            const QPolygonF container = level.container;
            stack.removeLast();
            if (hasContainer)
                appendOriented(container, position, output);
            continue;
        }
        const int choice = chooseNearest(level, position);
        PolygonNode node = level.nodes.takeAt(choice);
        level.bounds.remove(choice);
        if (node.children.isEmpty()) {
            appendOriented(node.polygon, position, output);
            continue;
        }
        WalkLevel inner = makeLevel(std::move(node.children));
        inner.container = node.polygon;
        inner.hasContainer = true;
        stack.append(std::move(inner));
    }
}

QList<PolygonNode> orderNodesNearestFirst(const QPointF &start, QList<PolygonNode> level)
{
    QList<PolygonNode> result;
    QPointF position = start;
    while (!level.isEmpty()) {
        int choice = 0;
        double best = std::numeric_limits<double>::max();
        for (int i = 0; i < level.size(); ++i) {
            const double distance = squaredDistance(position, candidatePoint(level.at(i).polygon, position));
            if (distance < best) {
                best = distance;
                choice = i;
            }
        }
        PolygonNode node = level.takeAt(choice);
        node.polygon = orientFrom(node.polygon, position);
        if (!node.polygon.isEmpty())
            position = node.polygon.last();
        result.append(node);
    }
    return result;
}
