#include "geometry/ContainmentForest.h"

#include "geometry/BoxGrid.h"
#include "geometry/PolylineUtils.h"

#include <QDebug>
#include <QRectF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace {

bool containsOddEven(const QPolygonF &polygon, const QPointF &point)
{
    return polygon.containsPoint(point, Qt::OddEvenFill);
}

// A candidate outline accepts a polygon when its box (candidateBounds) holds
// the polygon's box (with slack), it is closed within 0.01 and at least two of
// three vote points of the polygon lie inside it.
bool acceptsPolygon(const QPolygonF &outline, const QRectF &candidateBounds, const QPolygonF &polygon,
                    const QRectF &bounds)
{
    if (!rectContainsWithSlack(candidateBounds, bounds) || polygon.isEmpty())
        return false;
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
    if (votes != 1)
        return votes == 2;
    if (polygon.size() > 1 && containsOddEven(outline, (polygon.at(0) + polygon.at(1)) / 2))
        ++votes;
    return votes >= 2;
}

// The forest under construction, with every box computed once. Nodes refer
// to input positions; the PolygonNode tree is assembled at the end.
struct ForestBuilder
{
    struct Node
    {
        int input;
        QRectF bounds;
        int parent;
        QVector<int> children;
    };

    const QList<QPolygonF> &polygons;
    QVector<Node> nodes;
    QVector<int> roots;

    // A container must hold the node's box with slack, so it holds the box's
    // centre: a grid of the slack-widened boxes finds the few nodes that can
    // accept a new one without scanning whole levels. Node ids grow in
    // insertion order, the order of every level, so the first accepting
    // candidate is the one a plain scan would find.
    BoxGrid grid;

    static QRectF widened(const QRectF &bounds)
    {
        return QRectF(QPointF(bounds.left() - 0.05, bounds.top() - 0.05),
                      QPointF(bounds.left() + bounds.width() + 0.05, bounds.top() + bounds.height() + 0.05));
    }

    static QRectF worldOf(const QVector<QRectF> &allBounds)
    {
        QRectF world;
        for (const QRectF &bounds : allBounds)
            world = world.isNull() ? widened(bounds) : world.united(widened(bounds));
        return world;
    }

    void insert(int input, const QRectF &bounds)
    {
        const int id = nodes.size();
        const QPolygonF &polygon = polygons.at(input);
        const QPointF centre((bounds.left() + bounds.right()) / 2, (bounds.top() + bounds.bottom()) / 2);
        const QVector<int> &cell = grid.cell(grid.column(centre.x()), grid.row(centre.y()));
        const QVector<int> &large = grid.large();
        QVector<int> candidates;
        candidates.reserve(cell.size() + large.size());
        std::merge(cell.cbegin(), cell.cend(), large.cbegin(), large.cend(), std::back_inserter(candidates));

        // One pass descends the whole way: a node's children all have larger
        // ids than the node, so they follow it in the candidate list.
        int parent = -1;
        for (int candidate : qAsConst(candidates)) {
            const Node &node = nodes.at(candidate);
            if (node.parent == parent && acceptsPolygon(polygons.at(node.input), node.bounds, polygon, bounds))
                parent = candidate;
        }
        nodes.append(Node{input, bounds, parent, {}});
        (parent < 0 ? roots : nodes[parent].children).append(id);
        // The same sums as the slack test, so no container misses its cell.
        grid.insert(id, bounds.left() - 0.05, bounds.top() - 0.05, bounds.left() + bounds.width() + 0.05,
                    bounds.top() + bounds.height() + 0.05);
    }

    QList<PolygonNode> forest() const
    {
        // Children are always created after their container, so assembling in
        // reverse creation order finds every child already complete.
        QVector<PolygonNode> built(nodes.size());
        for (int id = nodes.size() - 1; id >= 0; --id) {
            const Node &node = nodes.at(id);
            PolygonNode &result = built[id];
            result.polygon = polygons.at(node.input);
            result.index = node.input;
            for (int child : node.children) {
                result.children.append(built.at(child));
                built[child].children.clear();
            }
        }
        QList<PolygonNode> result;
        for (int root : roots)
            result.append(built.at(root));
        return result;
    }
};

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
    // A forest built by hand may still hold outlines that lie nowhere.
    if (!hasFiniteCoordinates(polygon)) {
        qWarning() << "orderForestNearestFirst(): an outline with non-finite coordinates is left out";
        return;
    }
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

QList<PolygonNode> buildContainmentForest(const QList<QPolygonF> &polygons)
{
    struct Key
    {
        int input;
        double area;
        QRectF bounds;
    };
    QVector<Key> keys;
    keys.reserve(polygons.size());
    for (int i = 0; i < polygons.size(); ++i) {
        if (!hasFiniteCoordinates(polygons.at(i))) {
            qWarning() << "buildContainmentForest(): outline" << i << "has non-finite coordinates and is left out";
            continue;
        }
        const QRectF bounds = polygons.at(i).boundingRect();
        keys.append(Key{i, bounds.width() * bounds.height(), bounds});
    }
    // Larger boxes first, so a container is always in place before its contents.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.area > b.area; });
    QVector<QRectF> allBounds;
    allBounds.reserve(keys.size());
    for (const Key &key : qAsConst(keys))
        allBounds.append(key.bounds);
    ForestBuilder builder{polygons, {}, {}, BoxGrid(ForestBuilder::worldOf(allBounds), keys.size(), 2)};
    builder.nodes.reserve(keys.size());
    for (const Key &key : qAsConst(keys))
        builder.insert(key.input, key.bounds);
    return builder.forest();
}

void insertIntoForest(PolygonNode node, QList<PolygonNode> &level)
{
    const QRectF bounds = node.polygon.boundingRect();
    QList<PolygonNode> *current = &level;
    for (;;) {
        QList<PolygonNode> *deeper = nullptr;
        for (int i = 0; i < current->size(); ++i) {
            const QPolygonF &outline = current->at(i).polygon;
            if (acceptsPolygon(outline, outline.boundingRect(), node.polygon, bounds)) {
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
