/*
 * Draws a vector path as an outline and an optional fill in its layer's colour, and can carry a
 * vector network whose stroke path serves as the item's path. Painting takes a version of the path
 * suited to the zoom, joins its subpaths for the fill, then strokes the outline over it. The
 * simplified and joined paths are kept between paints and rebuilt when their source differs.
 * Changes of geometry, selection or look are passed up to enclosing groups, and the free functions
 * at the end give callers the pen and a key of the item's state.
 */
#include "document/HV_PathItem.h"

#include "document/DocumentSceneLink.h"
#include "document/HV_GroupItem.h"
#include "document/PathDisplay.h"

#include <QPainter>
#include <QPen>

namespace {

// One pen shared by every new path, which copies it without an allocation:
// imports and pastes make tens of thousands of them at a time.
const QPen &newPathPen()
{
    // Built on the first call. Being cosmetic, it stays one device pixel wide at any zoom.
    static const QPen pen = [] {
        QPen made(noLayerColour(), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        made.setCosmetic(true);
        return made;
    }();
    return pen;
}

} // namespace

HV_PathItem::HV_PathItem(const QPainterPath &path, QGraphicsItem *parent)
    : QGraphicsPathItem(path, parent)
{
    setPen(newPathPen());
    setBrush(Qt::NoBrush);
    // Without ItemSendsGeometryChanges Qt would not report position and transform changes, and
    // those cases in itemChange would never run.
    setFlags(flags() | ItemIsSelectable | ItemSendsGeometryChanges);
}

void HV_PathItem::setOutlineBatchedByGroup(bool batched)
{
    if (batched == m_outlineBatchedByGroup)
        return;
    m_outlineBatchedByGroup = batched;
    // Qt skips paint() for an item with this flag, so while it is set neither outline nor fill is
    // drawn from here.
    setFlag(ItemHasNoContents, batched);
}

void HV_PathItem::setVectorNetwork(const VectorNetwork &network)
{
    m_vectorNetwork = network;
    // This copy is what syncedVectorNetwork compares with path(), so it must be the same path that
    // goes to setPath below.
    m_networkStrokePath = network.strokePath();
    m_networkFillPath = network.outlinePath();
    setPath(m_networkStrokePath);
    // fillStateKey mixes this in, so a new network changes the key's input even when the element
    // count stays the same.
    ++m_networkRevision;
    updateEnclosingGroup(this);
    update();
}

void HV_PathItem::clearVectorNetwork(const QPainterPath &path)
{
    m_vectorNetwork.reset();
    m_networkStrokePath = QPainterPath();
    m_networkFillPath = QPainterPath();
    setPath(path);
    ++m_networkRevision;
    updateEnclosingGroup(this);
    update();
}

// A later setPath with another shape leaves the network stored but makes this return null. The
// pointer refers to the item's own network, so don't keep it across setVectorNetwork or
// clearVectorNetwork.
const VectorNetwork *HV_PathItem::syncedVectorNetwork() const
{
    if (m_vectorNetwork && path() == m_networkStrokePath)
        return &*m_vectorNetwork;
    return nullptr;
}

QPainterPath HV_PathItem::displayPath(double levelOfDetail)
{
    const QPainterPath current = path();
    if (current.elementCount() < displaySimplifyMinElements || levelOfDetail <= 0.0) {
        m_displaySource = current;
        return current;
    }
    const double tolerance = displayTolerance(levelOfDetail);
    if (tolerance == m_displayTolerance && current == m_displaySource)
        return m_displaySimplified;
    // One result is kept, so two views whose zooms give different tolerances make each other
    // simplify again.
    m_displaySource = current;
    m_displayTolerance = tolerance;
    m_displaySimplified = simplifyForDisplay(current, tolerance);
    return m_displaySimplified;
}

// Climbs the whole parent chain and keeps the last group met: for a path in group A inside group
// B, only B is updated here. The item itself doesn't count, even if it is a group.
void HV_PathItem::updateEnclosingGroup(QGraphicsItem *item)
{
    if (!item)
        return;
    QGraphicsItem *outermost = nullptr;
    for (QGraphicsItem *it = item->parentItem(); it; it = it->parentItem()) {
        if (it->type() == HV_GroupItem::Type)
            outermost = it;
    }
    if (outermost)
        outermost->update();
}

QPainterPath HV_PathItem::joinedSubpaths(const QPainterPath &path, int *openCount)
{
    return joinSubpaths(path, false, openCount);
}

QPainterPath HV_PathItem::joinedClosedSubpaths(const QPainterPath &path)
{
    return joinSubpaths(path, true, nullptr);
}

QRectF HV_PathItem::boundingRect() const
{
    return penGrownBounds(path(), pen());
}

QPainterPath HV_PathItem::shape() const
{
    return path();
}

void HV_PathItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QColor colour = m_layerColour.isValid() ? m_layerColour : noLayerColour();
    const bool selected = isSelectedOrInSelectedGroup(this);
    const QPen drawPen = pathItemPen(this);
    const bool hasBrushStyle = brush().style() != Qt::NoBrush;
    QBrush fill = hasBrushStyle && !fillDrawnElsewhere ? QBrush(displayFillColour(colour, renderFlags)) : QBrush();

    if (hasNetworkInForce()) {
        // The network's fill has a path of its own, unlike the stroke path; clearing the brush
        // afterwards keeps the general fill below from painting a second time.
        if (fill.style() != Qt::NoBrush)
            drawFill(painter, fillPath(), fill);
        fill = QBrush();
    }

    const QPainterPath shown = displayPath(painterLevelOfDetail(painter));

    if (fill.style() != Qt::NoBrush) {
        // Compared with the displayed path, not path(), so a zoom that changes the simplification
        // also joins the subpaths again.
        if (shown != m_fillSource) {
            m_fillSource = shown;
            m_fillJoined = joinedSubpaths(shown);
        }
        drawFill(painter, m_fillJoined, fill);
    }

    // Fill-only mode drops the outline only from an unselected item with a brush style. An item
    // without one would otherwise vanish, and a selected one keeps its outline to show the
    // selection.
    if (!(isFillOnly(renderFlags) && !selected && hasBrushStyle)) {
        painter->setPen(drawPen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shown);
    }

    enableDeviceCacheIfHeavy(this, shown.elementCount());
}

void HV_PathItem::applyAppearance(const QColor &layerColour, int flags)
{
    m_layerColour = layerColour;
    applyRenderFlagsLook(this, flags);
    update();
    updateEnclosingGroup(this);
    updateAncestors(this);
}

QPainterPath HV_PathItem::fillPath() const
{
    return hasNetworkInForce() ? m_networkFillPath : path();
}

QPainterPath HV_PathItem::outlinePath() const
{
    return path();
}

QVariant HV_PathItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    switch (change) {
    // Both marks were set for the former parent. Clearing them lets the path draw itself again
    // under its new parent, or under none.
    case ItemParentHasChanged:
        if (m_outlineBatchedByGroup) {
            setOutlineBatchedByGroup(false);
            update();
        }
        fillDrawnElsewhere = false;
        break;
    case ItemSelectedHasChanged:
        updateEnclosingGroup(this);
        updateAncestors(this);
        break;
    case ItemVisibleHasChanged:
        updateAncestors(this);
        break;
    case ItemPositionHasChanged:
    case ItemTransformHasChanged:
        updateAncestors(this);
        requestSelectionRefit(this);
        break;
    default:
        break;
    }
    return QGraphicsPathItem::itemChange(change, value);
}

QPen pathItemPen(const HV_PathItem *item)
{
    const QColor colour = item->layerColour().isValid() ? item->layerColour() : noLayerColour();
    return displayPen(item->pen(), colour, isSelectedOrInSelectedGroup(item));
}

quint64 fillStateKey(const HV_PathItem *item)
{
    const quint64 P = cacheKeyPrime;
    quint64 h = 0;
    if (item->layerColour().isValid())
        h = quint64(item->layerColour().rgba()) * P;
    // Scaled so that fractions count: a width of 0.25 goes in as 25, and below a position of 1.5
    // as 1500.
    h = (h ^ cacheKeyTerm(item->pen().widthF() * 100.0)) * P;
    if (isSelectedOrInSelectedGroup(item))
        h ^= 1;
    h = (h * P) ^ quint64(item->brush().style());
    h = h * P;
    const QPainterPath path = item->path();
    h = (h ^ quint64(item->renderFlags)) * P;
    h = (h ^ quint64(path.fillRule())) * P;
    h = (h ^ item->networkRevision()) * P;
    h = (h ^ quint64(path.elementCount())) * P;
    h = (h ^ cacheKeyTerm(item->pos().x() * 1000.0)) * P;
    h = (h ^ cacheKeyTerm(item->pos().y() * 1000.0)) * P;
    const QTransform t = item->transform();
    // The factor 3 tells swapped scales apart: terms 2 and 1 give 2 + 3 = 5, terms 1 and 2 give 1
    // + 6 = 7.
    h = (h ^ (cacheKeyTerm(t.m11() * 1e6) + 3 * cacheKeyTerm(t.m22() * 1e6))) * P;
    return h ^ (cacheKeyTerm(t.m12() * 1e6) + 3 * cacheKeyTerm(t.m21() * 1e6));
}
