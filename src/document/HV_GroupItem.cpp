/*
 * Holds items as children of one graphics item and does part of their painting for them. Adding
 * and removing members freezes the bounding rectangle while children change parent, then drops the
 * caches that depend on them. On painting, the outermost group draws the merged fills of all
 * nested members, and each group with enough plain path members strokes their outlines in batches.
 * Both results are stored under a key computed afresh on each paint, so a changed key is what
 * triggers a rebuild.
 */
#include "document/HV_GroupItem.h"

#include "document/CanvasDisplayState.h"
#include "document/CompositeFill.h"
#include "document/DocumentSceneLink.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_PathItem.h"
#include "document/PathDisplay.h"
#include "document/SceneItems.h"

#include <QHash>
#include <QPainter>
#include <QSet>

#include <algorithm>

namespace {

// The comparison is relative, so 0 matches only an exact 0; a near miss merely costs a rebuilt
// cache.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return qFuzzyCompare(a.x(), b.x()) && qFuzzyCompare(a.y(), b.y()) && qFuzzyCompare(a.width(), b.width())
        && qFuzzyCompare(a.height(), b.height());
}

// Adding 1 lets entries near zero match, such as 0 and 1e-15, which a relative comparison would
// tell apart. The translation is left out because groupSceneBounds() corrects for it by shifting.
bool sameLinearPart(const QTransform &a, const QTransform &b)
{
    return qFuzzyCompare(a.m11() + 1, b.m11() + 1) && qFuzzyCompare(a.m12() + 1, b.m12() + 1)
        && qFuzzyCompare(a.m21() + 1, b.m21() + 1) && qFuzzyCompare(a.m22() + 1, b.m22() + 1);
}

bool hasGroupAncestor(const QGraphicsItem *item)
{
    for (const QGraphicsItem *it = item->parentItem(); it; it = it->parentItem()) {
        if (it->type() == HV_GroupItem::Type)
            return true;
    }
    return false;
}

void updateDescendants(QGraphicsItem *item)
{
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *child : children) {
        child->update();
        updateDescendants(child);
    }
}

} // namespace

HV_GroupItem::HV_GroupItem(QGraphicsItem *parent)
    : QGraphicsItemGroup(parent)
{
    setFlag(ItemIsSelectable, true);
    setFlag(ItemSendsGeometryChanges, true);
    // The group's opacity is not multiplied into that of its members.
    setFlag(ItemDoesntPropagateOpacityToChildren, true);
    // QGraphicsItemGroup already handles its children's events: a click on a
    // member acts on the group.
}

void HV_GroupItem::addMembers(const QList<QGraphicsItem *> &items)
{
    if (items.isEmpty())
        return;
    // Qt must be told before boundingRect() starts to answer differently, or its index keeps the
    // old area.
    prepareGeometryChange();
    m_explicitBounds = childrenBoundingRect();
    // From here on boundingRect() returns the stored rectangle, which grows by one member per
    // step, instead of going through all children each time it is asked.
    m_useExplicitBounds = true;
    for (QGraphicsItem *item : items) {
        if (!item || item == this)
            continue;
        // Taken while the item still has its old parent, but already in this group's coordinates;
        // children are included because they may reach beyond the item itself.
        const QRectF rect = mapRectFromItem(item, item->boundingRect() | item->childrenBoundingRect());
        // A 0 by 0 rectangle means no bounds yet and is replaced, not united.
        if (m_explicitBounds.width() == 0 && m_explicitBounds.height() == 0)
            m_explicitBounds = rect;
        else
            m_explicitBounds = m_explicitBounds.united(rect);
        addToGroup(item);
        disableMemberInteraction(item);
    }
    // The answer switches back from the stored rectangle to the computed one, which is a second
    // geometry change.
    prepareGeometryChange();
    m_useExplicitBounds = false;
    invalidateMemberCaches();
}

void HV_GroupItem::addMember(QGraphicsItem *item)
{
    addMembers({item});
}

void HV_GroupItem::removeMembers(const QList<QGraphicsItem *> &items)
{
    // The set drops nulls, duplicates and items that are not direct children, so each member
    // leaves once.
    QSet<QGraphicsItem *> listed;
    listed.reserve(items.size());
    for (QGraphicsItem *item : items) {
        if (item && item->parentItem() == this)
            listed.insert(item);
    }
    if (listed.isEmpty()) {
        invalidateMemberCaches();
        return;
    }
    // Qt looks each child up from the front of the group's list. When only
    // some members leave, a z value below every member's, kept only until
    // they are out, brings them to the front, in the order they joined.
    QList<QGraphicsItem *> children = childItems();
    QHash<QGraphicsItem *, double> keptZ;
    // With z values 0, 0 and 5 the lowest is 0 and the leaving members get -1. When all members
    // leave, their order needs no change and keptZ stays empty.
    if (listed.size() < children.size()) {
        double lowest = children.first()->zValue();
        for (const QGraphicsItem *child : qAsConst(children))
            lowest = std::min(lowest, child->zValue());
        keptZ.reserve(listed.size());
        for (QGraphicsItem *item : qAsConst(listed)) {
            keptZ.insert(item, item->zValue());
            item->setZValue(lowest - 1);
        }
        // Read again because the new z values changed the order.
        children = childItems();
    }
    // Members of equal z keep their order in the new parent.
    QList<QGraphicsItem *> leaving;
    leaving.reserve(listed.size());
    for (QGraphicsItem *child : qAsConst(children)) {
        if (listed.contains(child))
            leaving.append(child);
    }

    // Qt's own removal works out the bounds of all remaining members again
    // after every member, which makes a large ungroup quadratic. While the
    // members leave, the group keeps its old bounds, which cover them all.
    prepareGeometryChange();
    // Must come before the flag is set: with the flag on, boundingRect() would return the
    // rectangle left from an earlier call.
    m_explicitBounds = boundingRect();
    m_useExplicitBounds = true;
    // Null for a top-level group, whose members then become top-level items.
    QGraphicsItem *newParent = parentItem();
    for (int i = 0; i < leaving.size() - 1; ++i)
        reparentKeepingSceneGeometry(leaving[i], newParent);
    // The last one leaves through Qt, which brings the group base's own
    // rectangle up to date once.
    removeFromGroup(leaving.last());
    // The z values come back only after all have left, so they do not reorder the group's list in
    // between.
    for (auto it = keptZ.cbegin(); it != keptZ.cend(); ++it)
        it.key()->setZValue(it.value());
    prepareGeometryChange();
    m_useExplicitBounds = false;
    invalidateMemberCaches();
}

// Goes down through all levels, so members of a nested group cannot be selected or moved on their
// own either.
void HV_GroupItem::disableMemberInteraction(QGraphicsItem *item)
{
    if (!item)
        return;
    item->setFlag(ItemIsSelectable, false);
    item->setFlag(ItemIsMovable, false);
    item->setSelected(false);
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *child : children)
        disableMemberInteraction(child);
}

bool HV_GroupItem::hasVisibleMember(const QGraphicsItem *item)
{
    if (!item)
        return false;
    const QList<QGraphicsItem *> children = item->childItems();
    for (const QGraphicsItem *child : children) {
        if (!child->isVisible())
            continue;
        // A nested group counts only through its own visible members, so a group holding nothing
        // but empty groups gives false.
        if (child->type() != Type || hasVisibleMember(child))
            return true;
    }
    return false;
}

QRectF HV_GroupItem::groupSceneBounds(const std::function<QRectF(QGraphicsItem *)> &memberBounds)
{
    auto unionOfMembers = [&]() {
        QRectF bounds;
        const QList<QGraphicsItem *> children = childItems();
        for (QGraphicsItem *child : children)
            bounds = bounds.united(memberBounds(child));
        return bounds;
    };
    const QTransform t = sceneTransform();
    // Under rotation or shear, and while members are being added or removed, the union is worked
    // out anew and not stored.
    if (t.type() > QTransform::TxScale || m_useExplicitBounds)
        return unionOfMembers();

    const QRectF membersRect = childrenBoundingRect();
    const int count = childItems().size();
    // The stored bounds hold while scale, member count and the members' common rectangle are
    // unchanged. A change that leaves all three alone, such as a member moved well inside the
    // group, needs invalidateSceneBounds().
    if (m_sceneBoundsValid && sameLinearPart(t, m_sceneBoundsTransform) && count == m_sceneBoundsMemberCount
        && sameRect(membersRect, m_sceneBoundsMembersRect)) {
        // Bounds stored at dx 10 and asked for at dx 25 are shifted by 15; the stored values stay
        // as they were.
        return m_sceneBounds.translated(t.dx() - m_sceneBoundsTransform.dx(), t.dy() - m_sceneBoundsTransform.dy());
    }
    m_sceneBounds = unionOfMembers();
    m_sceneBoundsMembersRect = membersRect;
    m_sceneBoundsTransform = t;
    m_sceneBoundsMemberCount = count;
    m_sceneBoundsValid = true;
    return m_sceneBounds;
}

void HV_GroupItem::invalidateSceneBounds()
{
    m_sceneBoundsValid = false;
}

void HV_GroupItem::invalidateMemberCaches()
{
    // No child count equals -1, so the next shape() call rebuilds. The outline batches are not
    // touched here, as each paint checks them against a new key.
    m_shapeMemberCount = -1;
    m_sceneBoundsValid = false;
    m_compositeValid = false;
}

QRectF HV_GroupItem::boundingRect() const
{
    if (m_useExplicitBounds)
        return m_explicitBounds;
    const QRectF members = childrenBoundingRect();
    // Only a rectangle without both width and height is passed over; a single horizontal line
    // still gives usable bounds.
    if (members.width() != 0 || members.height() != 0)
        return members;
    return QGraphicsItemGroup::boundingRect();
}

QPainterPath HV_GroupItem::shape() const
{
    const QRectF membersRect = childrenBoundingRect();
    const QList<QGraphicsItem *> children = childItems();
    if (m_shapeMemberCount != children.size() || !sameRect(membersRect, m_shapeMembersRect)) {
        QPainterPath united;
        // Under the default odd-even rule an area covered by two members would count as outside.
        united.setFillRule(Qt::WindingFill);
        for (const QGraphicsItem *child : children)
            united.addPath(child->itemTransform(this).map(child->shape()));
        m_shapeCache = united;
        m_shapeMemberCount = children.size();
        m_shapeMembersRect = membersRect;
    }
    // Without any member outline the base class answers with the bounding rectangle.
    if (m_shapeCache.isEmpty())
        return QGraphicsItemGroup::shape();
    return m_shapeCache;
}

QPainterPath HV_GroupItem::memberPaths(int renderBit) const
{
    QPainterPath result;
    const QList<QGraphicsItem *> children = childItems();
    for (const QGraphicsItem *child : children) {
        const HV_PlotObject *object = plotObjectOf(child);
        if (!object)
            continue;
        // Bit 1 selects fills and bit 2 outlines. A raster member counts as fill whatever its
        // flags say and never as outline.
        const bool included = object->isRaster() ? renderBit == 1 : (object->renderFlags & renderBit) != 0;
        if (!included)
            continue;
        const QPainterPath path = renderBit == 1 ? object->fillPath() : object->outlinePath();
        if (path.isEmpty())
            continue;
        result.addPath(child->itemTransform(this).map(path));
    }
    return result;
}

QPainterPath HV_GroupItem::fillPath() const
{
    return memberPaths(1);
}

QPainterPath HV_GroupItem::outlinePath() const
{
    return memberPaths(2);
}

void HV_GroupItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Fills come first so that the batched outlines lie on top. By default Qt paints children
    // after their parent, so what members draw themselves lands over both.
    drawCompositeFill(painter);
    drawOutlineBatches(painter);
}

void HV_GroupItem::drawCompositeFill(QPainter *painter)
{
    // The outermost group's walk already reaches the members of nested groups; painting here too
    // would lay their fills down twice.
    if (hasGroupAncestor(this))
        return;
    quint64 h = cacheKeySeed;
    QList<CompositeFillRecord> records;

    // Nested groups are only passed through: each other item is mapped straight into the
    // coordinates of the group being painted. The key is carried along with the records.
    std::function<void(QGraphicsItem *)> walk = [&](QGraphicsItem *parent) {
        const QList<QGraphicsItem *> children = parent->childItems();
        for (QGraphicsItem *child : children) {
            if (child->type() == Type)
                walk(child);
            else
                takeCompositeFill(child, child->itemTransform(this), records, h);
        }
    };
    walk(this);

    const double tolerance = displayTolerance(painterLevelOfDetail(painter));
    // The tolerance is part of the key, so zooming to another tolerance rebuilds the fill.
    h = (h ^ cacheKeyTerm(1e9 * tolerance)) * cacheKeyPrime;

    if (!m_compositeValid || m_compositeKey != h) {
        m_compositeFill = buildCompositeFill(records, tolerance);
        m_compositeKey = h;
        m_compositeValid = true;
    }

    int elements = 0;
    for (const CompositeColourFill &fill : qAsConst(m_compositeFill))
        elements += fill.path.elementCount();
    enableDeviceCacheIfHeavy(this, elements);

    paintCompositeFill(painter, m_compositeFill);
}

void HV_GroupItem::clearOutlineBatches()
{
    // Small groups come here on each paint; with nothing batched there are no member flags to
    // reset and the walk is spared.
    if (!m_batchesValid && m_batchedMembers == 0)
        return;
    const QList<QGraphicsItem *> children = childItems();
    for (QGraphicsItem *child : children) {
        if (auto *path = qgraphicsitem_cast<HV_PathItem *>(child))
            path->setOutlineBatchedByGroup(false);
    }
    m_batches.clear();
    m_batchesValid = false;
    m_batchedMembers = 0;
}

void HV_GroupItem::drawOutlineBatches(QPainter *painter)
{
    const QList<QGraphicsItem *> children = childItems();
    // A cheap first test on all children; the candidates are counted below. Of 1600 children with
    // 200 filled ones only 1400 qualify, so nothing is batched.
    if (children.size() < outlineBatchMinMembers) {
        clearOutlineBatches();
        return;
    }
    const double lod = painterLevelOfDetail(painter);
    // Batches are kept per tolerance level, so zoom steps within one level reuse them.
    const int level = displayToleranceLevel(lod);
    const quint64 P = cacheKeyPrime;
    quint64 h = cacheKeySeed ^ quint64(thinOutlines() ? 1 : 0);
    // A member with a brush, a hidden one or one with a network in force is left out of the
    // batches.
    auto isCandidate = [](const HV_PathItem *path) {
        return path->isVisible() && path->brush().style() == Qt::NoBrush && !path->hasNetworkInForce();
    };
    int candidates = 0;
    for (QGraphicsItem *child : children) {
        auto *path = qgraphicsitem_cast<HV_PathItem *>(child);
        if (!path) {
            // Children that do not qualify still mark their place in the key, so one that starts
            // or stops qualifying changes it.
            h = (h ^ 0x9E37) * P;
        } else if (isCandidate(path)) {
            h = (h ^ fillStateKey(path)) * P;
            ++candidates;
        } else {
            h = (h ^ 0x51ED) * P;
        }
    }
    if (candidates < outlineBatchMinMembers) {
        clearOutlineBatches();
        return;
    }

    if (!m_batchesValid || m_batchKey != h || m_batchLevel != level) {
        m_batches.clear();
        QHash<quint64, int> currentBatch;
        int batched = 0;
        for (QGraphicsItem *child : children) {
            auto *path = qgraphicsitem_cast<HV_PathItem *>(child);
            if (!path)
                continue;
            if (!isCandidate(path)) {
                path->setOutlineBatchedByGroup(false);
                continue;
            }
            const QPen pen = pathItemPen(path);
            const bool dashed = pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen;
            // Members share a batch when colour, width in hundredths and dashed or not agree.
            const quint64 penKey = (quint64(pen.color().rgba()) * 65536) ^ cacheKeyTerm(pen.widthF() * 100.0)
                ^ (dashed ? 0x8000 : 0);
            int index = currentBatch.value(penKey, -1);
            // The size is tested before adding, so a batch may run over: one of 250 elements still
            // takes a piece of 40, and the next member with that pen starts a new batch. The full
            // one stays in the list.
            if (index < 0 || m_batches.at(index).path.elementCount() > 255) {
                index = m_batches.size();
                m_batches.append({pen, QPainterPath()});
                currentBatch.insert(penKey, index);
            }
            const QRectF r = path->path().controlPointRect();
            QPainterPath piece;
            // A member smaller than 1.5 device pixels is reduced to the diagonal of its rectangle:
            // 12 by 5 at a level of detail of 0.1 covers 1.2 pixels.
            if (std::max(r.width(), r.height()) * lod < 1.5) {
                piece.moveTo(r.topLeft());
                piece.lineTo(r.bottomRight());
            } else {
                piece = path->displayPath(lod);
            }
            m_batches[index].path.addPath(path->itemTransform(this).map(piece));
            path->setOutlineBatchedByGroup(true);
            ++batched;
        }
        m_batchKey = h;
        m_batchLevel = level;
        m_batchedMembers = batched;
        m_batchesValid = true;
    }

    int elements = 0;
    for (const OutlineBatch &batch : qAsConst(m_batches))
        elements += batch.path.elementCount();
    // Tiny members add just two elements each, so from 3000 batched members on the threshold
    // itself is passed instead of the count.
    enableDeviceCacheIfHeavy(this, m_batchedMembers >= deviceCacheMinBatchedMembers ? deviceCacheMinElements : elements);

    painter->setBrush(Qt::NoBrush);
    for (const OutlineBatch &batch : qAsConst(m_batches)) {
        // Restyled on a copy, so the stored pen stays as it was when the batch was built.
        QPen pen = batch.pen;
        if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen)
            pen = selectionStylePen(pen);
        painter->setPen(pen);
        painter->drawPath(batch.path);
    }
}

QVariant HV_GroupItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    switch (change) {
    case ItemSelectedHasChanged:
        // Members at all depths may draw themselves differently inside a selected group, so they
        // must be repainted with it.
        updateDescendants(this);
        break;
    case ItemPositionHasChanged:
    case ItemTransformHasChanged:
        requestSelectionRefit(this);
        break;
    default:
        break;
    }
    return QGraphicsItemGroup::itemChange(change, value);
}
