// The pen's geometric queries: what lies under the pointer and where a point
// being placed or dragged snaps to.

#include "tools/PenTool.h"

#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/PenOverlay.h"

#include <QGraphicsView>
#include <QLineF>
#include <QPolygonF>
#include <QtMath>

#include <cmath>
#include <limits>

namespace {

// Both tolerances are device pixels, so catching a target takes the same pointer distance at every
// zoom. The comparisons against them are strict: a node exactly 8.0 px away is not picked.
constexpr double penPickTolerancePx = 8.0;
constexpr double penSnapTolerancePx = 6.0;
// snap visits every element of an outline on each call, so outlines with more elements than this
// are passed over as snap targets.
constexpr int penSnapOutlineLimit = 20000;

double penDistance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The first view alone sets the zoom used for picking and snapping. Callers must handle nullptr,
// and do so by taking scene units as pixels.
QGraphicsView *penFirstView(const QGraphicsScene *scene)
{
    const QList<QGraphicsView *> views = scene->views();
    return views.isEmpty() ? nullptr : views.first();
}

// Segments at every node, in index order; a loop segment is listed twice.
QVector<QVector<int>> penSegmentsAtNodes(const VectorNetwork &network)
{
    // A segment with an index outside the node list is entered only at its valid end, so the lists
    // can be indexed by node without further checks.
    QVector<QVector<int>> lists(network.nodes.size());
    for (int s = 0; s < network.segments.size(); ++s) {
        const VectorSegment &segment = network.segments.at(s);
        if (segment.startNode >= 0 && segment.startNode < lists.size())
            lists[segment.startNode].append(s);
        if (segment.endNode >= 0 && segment.endNode < lists.size())
            lists[segment.endNode].append(s);
    }
    return lists;
}

// Projects p onto the line through a and b and clamps the parameter so the result stays between
// them. For a = (0,0), b = (10,0), p = (12,3), the raw t is 120 / 100 = 1.2, which clamps to 1 and
// gives (10,0).
QPointF penNearestOnEdge(const QPointF &a, const QPointF &b, const QPointF &p)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    // An edge whose ends coincide has no direction, and the division below would be by zero.
    if (lengthSquared <= 0.0)
        return a;
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0);
    return a + ab * t;
}

} // namespace

// QTransform products apply the left factor first, so this goes from item to scene to viewport
// pixels. With no item yet, the network's coordinates are taken as scene coordinates, and with no
// view the result stays in the scene.
QTransform PenTool::itemToDevice() const
{
    QTransform transform = m_item ? m_item->sceneTransform() : QTransform();
    if (const QGraphicsView *view = penFirstView(m_scene))
        transform *= view->viewportTransform();
    return transform;
}

// Measures how long one scene unit along x becomes in the viewport, which a rotated view does not
// change. The lower bound of 1e-6 matters because callers divide by the result.
double PenTool::pixelsPerUnit() const
{
    const QGraphicsView *view = penFirstView(m_scene);
    if (!view)
        return 1.0;
    const QTransform viewport = view->viewportTransform();
    return std::max(1e-6, penDistance(viewport.map(QPointF(0, 0)), viewport.map(QPointF(1, 0))));
}

// Distances are compared after mapping to the device, so a scaled item does not widen or shrink
// the pick area. Of two nodes at the same distance the lower index wins, and -1 means none is in
// reach.
int PenTool::nodeAt(const QPointF &point) const
{
    const QTransform device = itemToDevice();
    const QPointF p = device.map(point);
    int best = -1;
    double bestDistance = penPickTolerancePx;
    for (int i = 0; i < m_network.nodes.size(); ++i) {
        const double d = penDistance(device.map(m_network.nodes.at(i).position), p);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Only handles of selected nodes can be picked. A handle is an offset from its node, so both are
// added before mapping, and a zero offset counts as no handle. atStart is written only when a
// handle is found, so callers must check for -1 before they read it.
int PenTool::handleAt(const QPointF &point, bool *atStart) const
{
    if (m_selection.nodes.isEmpty())
        return -1;
    // A flag per node avoids searching the selection for each segment end. Selected indices that
    // no longer fit the network are dropped here.
    QVector<bool> selected(m_network.nodes.size(), false);
    for (int node : m_selection.nodes) {
        if (node >= 0 && node < selected.size())
            selected[node] = true;
    }
    const QTransform device = itemToDevice();
    const QPointF p = device.map(point);
    int best = -1;
    double bestDistance = penPickTolerancePx;
    const auto consider = [&](int s, int node, const QPointF &handle, bool start) {
        if (node < 0 || node >= selected.size() || !selected.at(node) || handle.isNull())
            return;
        const double d = penDistance(device.map(m_network.nodes.at(node).position + handle), p);
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
            if (atStart)
                *atStart = start;
        }
    };
    for (int s = 0; s < m_network.segments.size(); ++s) {
        const VectorSegment &segment = m_network.segments.at(s);
        consider(s, segment.startNode, segment.startHandle, true);
        consider(s, segment.endNode, segment.endHandle, false);
    }
    return best;
}

// The point is handed over in device pixels together with the transform, so that the pixel
// tolerance applies to the segments as they appear in the view.
int PenTool::segmentAt(const QPointF &point, double *t) const
{
    const QTransform device = itemToDevice();
    return m_network.hitTestSegment(device.map(point), device, penPickTolerancePx, t);
}

// Looks for the nearest open end of another path. The grid first narrows the items down with a
// square in scene units, then the real distance is checked in pixels. At 4 pixels per unit, r is 8
// / 4 = 2, so the square is 4 units wide.
HV_PathItem *PenTool::joinTargetAt(const QPointF &scenePoint, int *node) const
{
    const double r = penPickTolerancePx / pixelsPerUnit();
    const QList<QGraphicsItem *> near
        = m_itemGrid.itemsMeeting(m_scene, QRectF(scenePoint.x() - r, scenePoint.y() - r, 2 * r, 2 * r));
    const QGraphicsView *view = penFirstView(m_scene);
    const QTransform viewport = view ? view->viewportTransform() : QTransform();
    const QPointF p = viewport.map(scenePoint);
    HV_PathItem *best = nullptr;
    int bestNode = -1;
    double bestDistance = penPickTolerancePx;
    for (QGraphicsItem *candidate : near) {
        // Only visible, selectable path items without a parent can be joined, and the pen's own
        // item is left to closingTarget. The type check must stay ahead of the static_cast below.
        if (candidate == m_item || candidate->type() != HV_PathItem::Type || candidate->parentItem()
            || !candidate->isVisible() || !(candidate->flags() & QGraphicsItem::ItemIsSelectable))
            continue;
        auto *path = static_cast<HV_PathItem *>(candidate);
        const VectorNetwork network = itemNetwork(path);
        // An open end is a node touched by exactly one segment end. A loop segment adds two to its
        // node, so a node with nothing but a loop is not taken for an open end.
        QVector<int> degree(network.nodes.size(), 0);
        for (const VectorSegment &segment : network.segments) {
            if (segment.startNode >= 0 && segment.startNode < degree.size())
                ++degree[segment.startNode];
            if (segment.endNode >= 0 && segment.endNode < degree.size())
                ++degree[segment.endNode];
        }
        const QTransform toDevice = path->sceneTransform() * viewport;
        for (int i = 0; i < network.nodes.size(); ++i) {
            if (degree.at(i) != 1)
                continue;
            const double d = penDistance(toDevice.map(network.nodes.at(i).position), p);
            if (d < bestDistance) {
                bestDistance = d;
                best = path;
                bestNode = i;
            }
        }
    }
    // Written on a miss as well, where it becomes -1 along with the nullptr result.
    if (node)
        *node = bestNode;
    return best;
}

// Walks away from the node, segment by segment, until no other segment leads on. In the chain
// 0-1-2-3, starting at 0 gives 3 with a count of 4. In the ring 0-1-2 the walk comes back to 0, so
// it returns 0 itself with a count of 3.
int PenTool::chainEnd(int node, int *count) const
{
    if (count)
        *count = 1;
    if (node < 0 || node >= m_network.nodes.size())
        return node;
    const QVector<QVector<int>> atNode = penSegmentsAtNodes(m_network);
    int current = node;
    int arrivedBy = -1;
    int visited = 1;
    for (int steps = 1;; ++steps) {
        int next = -1;
        // The segment just used is skipped so the walk cannot turn back. Where several others
        // meet, the one with the lowest index is followed.
        for (int s : atNode.at(current)) {
            if (s != arrivedBy) {
                next = s;
                break;
            }
        }
        if (next < 0)
            break;
        const VectorSegment &segment = m_network.segments.at(next);
        current = segment.startNode == current ? segment.endNode : segment.startNode;
        arrivedBy = next;
        // The step limit ends a walk caught in a ring that does not pass through the start node.
        // That case is reported like a closed ring, by returning the start node.
        if (current == node || steps > m_network.segments.size()) {
            current = node;
            break;
        }
        ++visited;
    }
    if (count)
        *count = visited;
    return current;
}

// Closing needs a far end other than the active node and at least three nodes on the way. With two
// nodes, the closing segment would only run back between the ends of the one already there. out is
// left alone when the result is false.
bool PenTool::closingTarget(int *out) const
{
    const int active = m_selection.activeNode;
    if (active < 0 || active >= m_network.nodes.size())
        return false;
    int count = 0;
    const int end = chainEnd(active, &count);
    if (end == active || count <= 2)
        return false;
    if (out)
        *out = end;
    return true;
}

// The angle is rounded in scene space so that the 45 degree directions hold on a rotated item too,
// and the distance from the anchor is kept. An offset of (10,4) has k = floor(0.48 + 0.5) = 0 and
// becomes about (10.77,0). For (10,5), k is 1 and the result is about (7.91,7.91).
QPointF PenTool::constrainTo45(const QPointF &anchor, const QPointF &point) const
{
    const QPointF a = toSceneCoordinates(anchor);
    const QPointF p = toSceneCoordinates(point);
    const QPointF d = p - a;
    const double step = M_PI / 4.0;
    const double k = std::floor(std::atan2(d.y(), d.x()) / step + 0.5);
    const double length = std::hypot(d.x(), d.y());
    return toItemCoordinates(a + QPointF(std::cos(k * step), std::sin(k * step)) * length);
}

// Tries targets in order of strength: own nodes, vertices of other shapes, their edges, and last
// alignment and grid for each axis. A hit in an earlier stage returns at once. The result is in
// item coordinates, but target and guides are in scene coordinates. target is set only on a direct
// hit, and guides are appended to, not cleared.
QPointF PenTool::snap(const QPointF &point, const QSet<int> &excluded, QVector<QLineF> *guides, QPointF *target,
                      bool *targetHit) const
{
    if (targetHit)
        *targetHit = false;
    const QTransform device = itemToDevice();
    const QPointF p = device.map(point);

    // Own nodes.
    int nearestNode = -1;
    double nearestDistance = penSnapTolerancePx;
    // A node being dragged has to be in the excluded set, or it could catch on its own position.
    for (int i = 0; i < m_network.nodes.size(); ++i) {
        if (excluded.contains(i))
            continue;
        const double d = penDistance(device.map(m_network.nodes.at(i).position), p);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearestNode = i;
        }
    }
    if (nearestNode >= 0) {
        const QPointF position = m_network.nodes.at(nearestNode).position;
        if (target)
            *target = toSceneCoordinates(position);
        if (targetHit)
            *targetHit = true;
        return position;
    }

    // Vertices and edges of the other shapes.
    const double s = pixelsPerUnit();
    const QPointF c = toSceneCoordinates(point);
    // From here on distances are measured in scene units and multiplied by s to get pixels, so the
    // search square must be converted the other way.
    const double half = penSnapTolerancePx / s;
    const QList<QGraphicsItem *> near
        = m_itemGrid.itemsMeeting(m_scene, QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
    bool haveVertex = false;
    QPointF vertex;
    double vertexDistance = penSnapTolerancePx;
    bool haveEdge = false;
    QPointF edge;
    double edgeDistance = penSnapTolerancePx;
    for (QGraphicsItem *candidate : near) {
        const HV_PlotObject *object = plotObjectOf(candidate);
        if (candidate == m_item || candidate == m_overlay || !candidate->isVisible() || !object)
            continue;
        const QPainterPath outline = object->outlinePath();
        if (outline.isEmpty() || outline.elementCount() > penSnapOutlineLimit)
            continue;
        const QPainterPath mapped = candidate->sceneTransform().map(outline);
        for (int i = 0; i < mapped.elementCount(); ++i) {
            const QPainterPath::Element element = mapped.elementAt(i);
            // QPainterPath stores a cubic as three elements: first control point, second control
            // point, end point. Skipping two lands on the end point, so control points off the
            // outline never become snap targets.
            if (element.type == QPainterPath::CurveToElement) {
                i += 2;
                if (i >= mapped.elementCount())
                    break;
            } else if (element.type == QPainterPath::CurveToDataElement) {
                continue;
            }
            const QPointF v = mapped.elementAt(i);
            const double d = penDistance(v, c) * s;
            if (d < vertexDistance) {
                vertexDistance = d;
                vertex = v;
                haveVertex = true;
            }
        }
        // A vertex beats any edge, so once one is found there is no need to flatten this outline
        // or those of later candidates.
        if (haveVertex)
            continue;
        // Curves are flattened to short lines here, so an edge hit on a curve lies on that
        // approximation.
        const QList<QPolygonF> polygons = mapped.toSubpathPolygons();
        for (const QPolygonF &polygon : polygons) {
            for (int i = 1; i < polygon.size(); ++i) {
                const QPointF e = penNearestOnEdge(polygon.at(i - 1), polygon.at(i), c);
                const double d = penDistance(e, c) * s;
                if (d < edgeDistance) {
                    edgeDistance = d;
                    edge = e;
                    haveEdge = true;
                }
            }
        }
    }
    if (haveVertex || haveEdge) {
        // A vertex 5 px away wins over an edge 1 px away, which keeps corners easy to catch
        // although their edges pass just as near.
        const QPointF hit = haveVertex ? vertex : edge;
        if (target)
            *target = hit;
        if (targetHit)
            *targetHit = true;
        return toItemCoordinates(hit);
    }

    // Alignment with own nodes, then the grid.
    int alignX = -1;
    int alignY = -1;
    double bestX = penSnapTolerancePx;
    double bestY = penSnapTolerancePx;
    // Entries of excluded nodes stay at (0,0). They are not read later, because alignX and alignY
    // can only name nodes that passed the check below.
    QVector<QPointF> nodeScene(m_network.nodes.size());
    for (int i = 0; i < m_network.nodes.size(); ++i) {
        if (excluded.contains(i))
            continue;
        nodeScene[i] = toSceneCoordinates(m_network.nodes.at(i).position);
        const double dx = std::abs(nodeScene.at(i).x() - c.x()) * s;
        const double dy = std::abs(nodeScene.at(i).y() - c.y()) * s;
        // The axes are matched separately, so x may come from one node and y from another.
        if (dx < bestX) {
            bestX = dx;
            alignX = i;
        }
        if (dy < bestY) {
            bestY = dy;
            alignY = i;
        }
    }
    QPointF snapped = c;
    bool changed = false;
    if (alignX >= 0) {
        snapped.setX(nodeScene.at(alignX).x());
        changed = true;
    }
    if (alignY >= 0) {
        snapped.setY(nodeScene.at(alignY).y());
        changed = true;
    }
    // The grid step follows the zoom, so without a view there is nothing to derive it from.
    if (m_gridSnapping && penFirstView(m_scene)) {
        double step = 10000000.0;
        if (s >= 1e-6) {
            // Picks the smallest step of 1, 2 or 5 times a power of ten that covers at least 10
            // pixels. At 4 pixels per unit, m is 2.5, the power is 1 and the ratio 2.5, so the
            // step becomes 5 units, or 20 pixels.
            const double m = 10.0 / s;
            step = std::pow(10.0, std::floor(std::log10(m)));
            const double ratio = m / step;
            if (ratio > 1.0)
                step *= ratio <= 2.0 ? 2.0 : ratio <= 5.0 ? 5.0 : 10.0;
        }
        const double tolerance = std::min(penSnapTolerancePx, 0.5 * step * s);
        const auto toGrid = [&](double v, double *out) {
            const double g = std::floor(v / step + 0.5) * step;
            if (std::abs(g - v) * s < tolerance) {
                *out = g;
                return true;
            }
            return false;
        };
        double g = 0.0;
        // The grid only fills an axis that no node has claimed, so alignment with a node is not
        // pulled off to a grid line.
        if (alignX < 0 && toGrid(c.x(), &g)) {
            snapped.setX(g);
            changed = true;
        }
        if (alignY < 0 && toGrid(c.y(), &g)) {
            snapped.setY(g);
            changed = true;
        }
    }
    if (guides) {
        // Drawn only after both axes are settled, so that each guide ends at the final point. Grid
        // snapping leaves no guide.
        if (alignX >= 0)
            guides->append(QLineF(nodeScene.at(alignX), snapped));
        if (alignY >= 0)
            guides->append(QLineF(nodeScene.at(alignY), snapped));
    }
    // With no snap the input is returned as it came, which spares it the rounding of a trip
    // through scene coordinates.
    return changed ? toItemCoordinates(snapped) : point;
}

// With store off, the guides and target now shown stay as they are and only the position is
// computed. With store on, a miss clears the earlier guides and hides the target marker.
QPointF PenTool::snapWithGuides(const QPointF &point, const QSet<int> &excluded, bool store)
{
    QVector<QLineF> guides;
    QPointF target;
    bool hit = false;
    const QPointF snapped = snap(point, excluded, &guides, &target, &hit);
    if (store) {
        m_guides = guides;
        m_snapTarget = target;
        m_snapTargetShown = hit;
    }
    return snapped;
}

// A node within pick range wins over everything, Shift included. The Shift result is returned
// without snapping, since a snap could pull it off its 45 degree direction.
QPointF PenTool::snappedPoint(const QPointF &point, Qt::KeyboardModifiers modifiers) const
{
    const int node = nodeAt(point);
    if (node >= 0)
        return m_network.nodes.at(node).position;
    const int active = m_selection.activeNode;
    if (active >= 0 && active < m_network.nodes.size() && (modifiers & Qt::ShiftModifier))
        return constrainTo45(m_network.nodes.at(active).position, point);
    return snap(point, QSet<int>(), nullptr, nullptr, nullptr);
}
