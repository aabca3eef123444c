/*
 * Draws the pen's marks from the state that PenTool holds; the overlay itself stores little more
 * than its bounds. When that state changes, refreshBounds must run: it recomputes the rectangle
 * and schedules a repaint. paint then reads the network, selection, hover and snap state afresh
 * and maps everything to device pixels itself. Network points pass through the edited item's
 * transform first, while guides, snap mark and selection box are already in scene coordinates and
 * need just the painter's world transform.
 */
#include "tools/PenOverlay.h"

#include "document/HV_PathItem.h"
#include "tools/PenTool.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace {

const QColor penOverlayAccent(0x16, 0x88, 0xee);
const QColor penOverlayGuide(0xf2, 0x35, 0x7a);

// In scene units, since it widens the bounds; the two sizes below are device pixels.
constexpr double penOverlayMargin = 100.0;
constexpr double penNodeSquare = 7.0;
constexpr double penHandleDot = 7.0;

bool penOverlaySameValue(double a, double b)
{
    // Two non-zero values may differ by one part in 10^12 of the smaller: 1000 and 1000.0000000001
    // match, 1000 and 1000.00001 do not. Against zero a relative test would reject every
    // difference, so the last line uses an absolute limit.
    if (a != 0.0 && b != 0.0)
        return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
    return std::abs(a - b) <= 1e-12;
}

bool penOverlaySameRect(const QRectF &a, const QRectF &b)
{
    return penOverlaySameValue(a.x(), b.x()) && penOverlaySameValue(a.y(), b.y())
        && penOverlaySameValue(a.width(), b.width()) && penOverlaySameValue(a.height(), b.height());
}

QColor penOverlayAccentAlpha(int alpha)
{
    // Works on a copy because the accent is a shared constant; alpha runs from 0 to 255, so 60
    // covers about a quarter.
    QColor colour = penOverlayAccent;
    colour.setAlpha(alpha);
    return colour;
}

void penOverlayDot(QPainter *painter, const QPointF &centre, double diameter)
{
    // drawEllipse takes radii, so the diameter is halved.
    painter->drawEllipse(centre, diameter / 2.0, diameter / 2.0);
}

} // namespace

PenOverlay::PenOverlay(PenTool *tool)
    : m_tool(tool)
{
}

QRectF PenOverlay::boundingRect() const
{
    // Returns the cached rectangle rather than computing it, because the scene must be told before
    // the bounds change; refreshBounds does that.
    return m_bounds;
}

QPointF PenOverlay::toDevice(const QTransform &world, const QPointF &point) const
{
    // Goes from item to scene to device. While no item exists the first step leaves the point as
    // it is, since the network is then in scene coordinates.
    return world.map(m_tool->toSceneCoordinates(point));
}

void PenOverlay::refreshBounds()
{
    QRectF bounds = scene() ? scene()->sceneRect() : QRectF();
    const VectorNetwork &network = m_tool->network();
    const HV_PathItem *item = m_tool->item();
    const QTransform toScene = item ? item->sceneTransform() : QTransform();
    // The control point rectangle also takes in curve control points, and mapRect returns the
    // upright box around a rotated item.
    if (!network.segments.isEmpty())
        bounds |= toScene.mapRect(network.strokePath().controlPointRect());
    // Uniting with a rectangle of no width and height has no effect in Qt, so single points are
    // given a size of 1 by 1 to count.
    bounds |= QRectF(m_tool->cursorScenePos(), QSizeF(1, 1));
    if (m_tool->editKind() == PenEditKind::Box)
        bounds |= QRectF(m_tool->boxOrigin(), m_tool->cursorScenePos()).normalized();
    // Nodes are added one by one because a lone first point belongs to no segment and so is
    // missing from the stroke path.
    for (const VectorNode &node : network.nodes)
        bounds |= QRectF(toScene.map(node.position), QSizeF(1, 1));
    bounds.adjust(-penOverlayMargin, -penOverlayMargin, penOverlayMargin, penOverlayMargin);
    if (!penOverlaySameRect(bounds, m_bounds)) {
        // Has to come before m_bounds changes, so that the scene can still find the item under its
        // old rectangle.
        prepareGeometryChange();
        m_bounds = bounds;
    }
    // Runs even when the bounds stay the same, because selection, hover or band may have changed
    // inside them.
    update();
}

void PenOverlay::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_tool->isEditing())
        return;
    // Has to be read before resetTransform below, which would leave nothing but the identity. The
    // overlay has no transform of its own, so this maps scene points to device pixels.
    const QTransform world = painter->worldTransform();
    const VectorNetwork &network = m_tool->network();
    const PenSelection &selection = m_tool->selection();
    const HV_PathItem *item = m_tool->item();
    const int mode = m_tool->mode();
    // Qt applies the left factor first: item to scene, then scene to device.
    const QTransform itemToDevice = (item ? item->sceneTransform() : QTransform()) * world;
    const auto device = [&itemToDevice](const QPointF &point) { return itemToDevice.map(point); };

    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen mainPen(penOverlayAccent, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);

    // Painted first so that the outline, handles and nodes stay visible on top of the translucent
    // fill.
    if (mode == PenMode::Fill) {
        const QPainterPath outline = network.outlinePath();
        if (!outline.isEmpty())
            painter->fillPath(itemToDevice.map(outline), penOverlayAccentAlpha(60));
    }
    painter->setPen(mainPen);
    painter->setBrush(Qt::NoBrush);

    // An edited item draws itself, kept current by the live updates.
    if (!item && !network.segments.isEmpty())
        painter->drawPath(world.map(network.strokePath()));

    // A flag per node spares a search of the selection for each node and handle below. Indices
    // outside the network are skipped, so a selection that lags behind the network cannot write
    // past the end.
    QVector<bool> selected(network.nodes.size(), false);
    for (int node : selection.nodes) {
        if (node >= 0 && node < selected.size())
            selected[node] = true;
    }
    // A handle is an offset from its node, so it is added before mapping: a node at (10, 10) with
    // handle (5, 0) gets its dot at (15, 10). The dot comes after the line and its white fill
    // covers the line's end.
    const auto drawHandle = [&](const QPointF &from, const QPointF &handle) {
        const QPointF a = device(from);
        const QPointF b = device(from + handle);
        painter->setBrush(Qt::NoBrush);
        painter->drawLine(a, b);
        painter->setBrush(Qt::white);
        penOverlayDot(painter, b, penHandleDot);
        painter->setBrush(Qt::NoBrush);
    };
    for (const VectorSegment &segment : network.segments) {
        // A null handle has no length and is not drawn. The flags have one entry per node, so this
        // range check also guards the node lookup that follows.
        if (!segment.startHandle.isNull() && segment.startNode >= 0 && segment.startNode < selected.size()
            && selected.at(segment.startNode))
            drawHandle(network.nodes.at(segment.startNode).position, segment.startHandle);
        if (!segment.endHandle.isNull() && segment.endNode >= 0 && segment.endNode < selected.size()
            && selected.at(segment.endNode))
            drawHandle(network.nodes.at(segment.endNode).position, segment.endHandle);
    }
    // An active index outside the network becomes -1, which switches off the pending handle and
    // the rubber band.
    const int active = selection.activeNode >= 0 && selection.activeNode < network.nodes.size()
        ? selection.activeNode
        : -1;
    if (active >= 0 && !selection.pendingHandle.isNull())
        drawHandle(network.nodes.at(active).position, selection.pendingHandle);

    // The band previews the next segment, so it is left out while an edit is in progress or before
    // the pointer's position is known.
    if (mode == PenMode::Pen && m_tool->isCursorKnown() && m_tool->editKind() == PenEditKind::None && active >= 0) {
        const QPointF from = network.nodes.at(active).position;
        const QPointF end = m_tool->snappedPoint(m_tool->toItemCoordinates(m_tool->cursorScenePos()),
                                                 QGuiApplication::keyboardModifiers());
        QPainterPath band(device(from));
        // The second control point equals the end point because the new end has no handle yet.
        // From (0, 0) with a pending handle (10, 0) to (30, 20), the controls are (10, 0) and (30,
        // 20).
        if (!selection.pendingHandle.isNull())
            band.cubicTo(device(from + selection.pendingHandle), device(end), device(end));
        else
            band.lineTo(device(end));
        mainPen.setStyle(Qt::DashLine);
        painter->setPen(mainPen);
        painter->drawPath(band);
        // The nodes below share this pen, so the dashes are taken off again.
        mainPen.setStyle(Qt::SolidLine);
        painter->setPen(mainPen);
    }

    int closing = -1;
    // closingTarget is asked in Pen mode alone; otherwise closing stays -1 and no node gets the
    // closing ring.
    const bool hasClosing = mode == PenMode::Pen && m_tool->closingTarget(&closing);
    const int hover = m_tool->hoverNode();
    for (int i = 0; i < network.nodes.size(); ++i) {
        const QPointF centre = device(network.nodes.at(i).position);
        painter->setBrush(selected.at(i) ? QBrush(penOverlayAccent) : QBrush(Qt::white));
        // Centred on the node: at x = 10 the square runs from 6.5 to 13.5.
        painter->drawRect(QRectF(centre.x() - penNodeSquare / 2.0, centre.y() - penNodeSquare / 2.0, penNodeSquare,
                                 penNodeSquare));
        painter->setBrush(Qt::NoBrush);
        // The node that would close the path keeps a ring of 14 pixels, which grows to a filled
        // one of 20 under the pointer.
        if (hasClosing && i == closing) {
            if (i == hover) {
                painter->setPen(QPen(penOverlayAccent, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                painter->setBrush(penOverlayAccentAlpha(90));
                penOverlayDot(painter, centre, 20.0);
                painter->setBrush(Qt::NoBrush);
            } else {
                penOverlayDot(painter, centre, 14.0);
            }
            painter->setPen(mainPen);
        } else if (i == hover
                   && (mode != PenMode::Pen || hasClosing || active < 0
                       || m_tool->hoverState() == PenHoverState::JoinEnd)) {
            penOverlayDot(painter, centre, 14.0);
        }
    }

    const QVector<QLineF> &guides = m_tool->guides();
    if (!guides.isEmpty() || m_tool->isSnapTargetShown()) {
        painter->setPen(QPen(penOverlayGuide, 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        // Guides and snap mark are in scene coordinates, so itemToDevice would apply the item's
        // transform once too often.
        for (const QLineF &guide : guides)
            painter->drawLine(world.map(guide));
        if (m_tool->isSnapTargetShown()) {
            painter->setPen(QPen(penOverlayGuide, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            const QPointF p = world.map(m_tool->snapTarget());
            painter->drawLine(p + QPointF(-4, -4), p + QPointF(4, 4));
            painter->drawLine(p + QPointF(-4, 4), p + QPointF(4, -4));
        }
    }

    if (m_tool->editKind() == PenEditKind::Box) {
        // The pointer may be on any side of the origin, so the rectangle is normalized to a
        // positive size.
        const QRectF box = QRectF(m_tool->cursorScenePos(), m_tool->boxOrigin()).normalized();
        painter->setPen(QPen(penOverlayAccent, 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(penOverlayAccentAlpha(30));
        // Mapped as a polygon because a rotated view turns the box, which a rectangle could not
        // show.
        painter->drawPolygon(world.map(QPolygonF(box)));
    }
    painter->restore();
}
