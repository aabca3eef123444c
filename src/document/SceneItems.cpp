/*
 * Helpers that work on any graphics item, from a single path to nested groups. They classify
 * items, measure and hit-test them, list them in paint order, and change their visibility, parent
 * or position, or delete them. Measuring, hit testing and listing recurse through child items.
 * Groups keep scene bounds of their own, which is why changing a member's visibility also has to
 * invalidate the groups above it.
 */
#include "document/SceneItems.h"

#include "document/HV_GroupItem.h"
#include "document/HV_TextItem.h"

#include <QGraphicsPathItem>
#include <QGraphicsTransform>
#include <QGraphicsTextItem>
#include <QLineF>
#include <QMatrix4x4>
#include <QPainterPath>
#include <QSet>

bool isOverlayItem(const QGraphicsItem *item)
{
    // An item without this key gives an invalid QVariant, which reads as false.
    return item && item->data(overlayItemDataKey).toBool();
}

bool isSceneFurniture(const QGraphicsItem *item)
{
    return item
        && (isOverlayItem(item) || item->type() == selectionBoxItemType
            || item->type() == selectionHandleItemType);
}

bool isVectorItem(const QGraphicsItem *item)
{
    if (!item)
        return false;
    const int type = item->type();
    return type == QGraphicsItem::UserType + 6 || type == QGraphicsItem::UserType + 8
        || type == QGraphicsItem::UserType + 9;
}

QRectF trueSceneBounds(const QGraphicsItem *item)
{
    if (!item || !item->isVisible())
        return QRectF();
    const QTransform transform = item->sceneTransform();
    // Beyond scaling, mapping a rectangle gives the bounds of the turned rectangle, not of the
    // shape. A circle 20 wide turned by 45 degrees would measure about 28.3, so the outline itself
    // is mapped instead.
    const bool rotates = transform.type() > QTransform::TxScale;
    // The document's path kinds by their type; a search of the class tree
    // for each item of a large selection only for the other kinds.
    const int type = item->type();
    const bool pathKind = type == QGraphicsItem::UserType + 9 || type == QGraphicsItem::UserType + 6;
    const auto *pathItem = pathKind ? static_cast<const QGraphicsPathItem *>(item)
        : type == HV_GroupItem::Type || type == HV_TextItem::Type ? nullptr
                                                                    : dynamic_cast<const QGraphicsPathItem *>(item);
    if (pathItem) {
        if (rotates)
            return transform.map(pathItem->path()).boundingRect();
        return transform.mapRect(pathItem->path().boundingRect());
    }
    if (item->type() == HV_TextItem::Type) {
        const auto *text = static_cast<const HV_TextItem *>(item);
        if (!rotates || text->isEditing())
            return transform.mapRect(text->boundingRect());
        return transform.map(text->glyphOutlinePath()).boundingRect();
    }
    if (item->type() == QGraphicsTextItem::Type)
        return transform.mapRect(item->boundingRect());
    if (!item->childItems().isEmpty()) {
        if (item->type() == HV_GroupItem::Type) {
            auto *group = const_cast<HV_GroupItem *>(static_cast<const HV_GroupItem *>(item));
            // Members are measured through this same function, so nested groups and hidden members
            // follow the same rules.
            return group->groupSceneBounds([](QGraphicsItem *member) { return trueSceneBounds(member); });
        }
        QRectF bounds;
        // A hidden child returns a null rectangle, which united() ignores.
        for (const QGraphicsItem *child : item->childItems())
            bounds = bounds.united(trueSceneBounds(child));
        return bounds;
    }
    return transform.mapRect(item->boundingRect());
}

namespace {

bool rectsOverlap(const QRectF &a, const QRectF &b)
{
    // Touching edges count, so zero-width bounds of straight lines still hit.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom()
        && b.top() <= a.bottom();
}

bool segmentCrossesRect(const QLineF &segment, const QRectF &rect)
{
    // Normalized because the segment may run leftwards or upwards, which would give a negative
    // size.
    const QRectF box = QRectF(segment.p1(), segment.p2()).normalized();
    if (!rectsOverlap(box, rect))
        return false;
    // Needed besides the edge test below, since a segment wholly inside crosses no edge.
    if (rect.contains(segment.p1()) || rect.contains(segment.p2()))
        return true;
    const QLineF edges[4] = {
        QLineF(rect.topLeft(), rect.topRight()),
        QLineF(rect.topRight(), rect.bottomRight()),
        QLineF(rect.bottomRight(), rect.bottomLeft()),
        QLineF(rect.bottomLeft(), rect.topLeft()),
    };
    // Catches a segment passing right through: from (-5, 5) to (15, 5) both ends lie outside a
    // rectangle of 0 to 10, yet it crosses the left edge.
    for (const QLineF &edge : edges) {
        if (segment.intersects(edge, nullptr) == QLineF::BoundedIntersection)
            return true;
    }
    return false;
}

// Compares in device coordinates, with the curves flattened there. The result is 2 or 0, never 1:
// a rectangle inside the outline without touching it is a miss.
int hitTestOutlineOnly(const QGraphicsItem *item, const QRectF &sceneRect, const QTransform &viewportTransform)
{
    const QRectF deviceRect = viewportTransform.mapRect(sceneRect);
    const QTransform deviceTransform = item->deviceTransform(viewportTransform);
    const QList<QPolygonF> polygons = item->shape().toSubpathPolygons(deviceTransform);
    for (const QPolygonF &polygon : polygons) {
        for (int i = 1; i < polygon.size(); ++i) {
            if (segmentCrossesRect(QLineF(polygon[i - 1], polygon[i]), deviceRect))
                return 2;
        }
    }
    return 0;
}

} // namespace

// Returns 0 for a miss, 1 when the rectangle lies wholly within the item's shape and 2 when it
// only partly overlaps it. Hidden and disabled items are missed.
int hitTestItem(const QGraphicsItem *item, const QRectF &sceneRect, const QTransform &viewportTransform)
{
    if (!item || !item->isVisible() || !item->isEnabled()
        || !rectsOverlap(item->sceneBoundingRect(), sceneRect))
        return 0;
    const int type = item->type();
    if (type == HV_GroupItem::Type) {
        // Members count like an odd-even fill. With two nested circles, a rectangle between them
        // is inside one and hits; in the inner circle it is inside both, and 2 % 2 gives a miss. A
        // member hit with 2 settles it at once.
        int insideCount = 0;
        for (const QGraphicsItem *member : item->childItems()) {
            const int hit = hitTestItem(member, sceneRect, viewportTransform);
            if (hit == 2)
                return 2;
            if (hit == 1)
                ++insideCount;
        }
        return insideCount % 2 == 1 ? 1 : 0;
    }
    if (type == QGraphicsItem::UserType + 6 || type == QGraphicsItem::UserType + 9) {
        const HV_PlotObject *object = plotObjectOf(item);
        if (object && object->renderFlags == 2)
            return hitTestOutlineOnly(item, sceneRect, viewportTransform);
    }
    QPainterPath probe;
    // Mapping to the item gives a polygon, as the rectangle may be turned there.
    probe.addPolygon(item->mapFromScene(sceneRect));
    probe.closeSubpath();
    const QPainterPath shape = item->shape();
    if (!shape.intersects(probe))
        return 0;
    return shape.contains(probe) ? 1 : 2;
}

void appendInPaintOrder(QGraphicsItem *item, QList<QGraphicsItem *> &list)
{
    if (!item)
        return;
    const QList<QGraphicsItem *> children = item->childItems();
    const auto stacksBehind = [](const QGraphicsItem *child) {
        return child->zValue() < 0 || (child->flags() & QGraphicsItem::ItemStacksBehindParent);
    };
    // childItems() comes in stacking order and both passes keep it. Children with z -1 and 0 end
    // up before and after their parent.
    for (QGraphicsItem *child : children) {
        if (stacksBehind(child))
            appendInPaintOrder(child, list);
    }
    list.append(item);
    for (QGraphicsItem *child : children) {
        if (!stacksBehind(child))
            appendInPaintOrder(child, list);
    }
}

void setItemVisible(QGraphicsItem *item, bool visible)
{
    if (!item)
        return;
    // Goes all the way up, because a nested group's bounds are also part of the outer groups'
    // bounds.
    for (QGraphicsItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->type() == HV_GroupItem::Type)
            static_cast<HV_GroupItem *>(ancestor)->invalidateSceneBounds();
    }
    item->setVisible(visible);
}

void setItemSelectable(QGraphicsItem *item, bool selectable)
{
    if (item && bool(item->flags() & QGraphicsItem::ItemIsSelectable) != selectable)
        item->setFlag(QGraphicsItem::ItemIsSelectable, selectable);
}

// The position is where the item's origin lies in the new parent, and the
// transform is what is left of its transform to that parent once the
// position, the rotation and scale about the transform origin and the extra
// transformations are taken out.
void reparentKeepingSceneGeometry(QGraphicsItem *item, QGraphicsItem *newParent)
{
    // This and the origin are taken before the parent changes; afterwards the item would be
    // measured against its new parent.
    QTransform toParent = newParent ? item->itemTransform(newParent) : item->sceneTransform();
    const QPointF origin = item->mapToItem(newParent, 0, 0);
    item->setParentItem(newParent);
    item->setPos(origin);
    // Multiplying on the right undoes the step applied last, and the position is the last one on
    // the way to the parent.
    if (!item->pos().isNull())
        toParent *= QTransform::fromTranslate(-item->x(), -item->y());
    const QList<QGraphicsTransform *> extra = item->transformations();
    if (!extra.isEmpty()) {
        QMatrix4x4 m;
        for (const QGraphicsTransform *transform : extra)
            transform->applyTo(&m);
        toParent *= m.toTransform().inverted();
    }
    const QPointF pivot = item->transformOriginPoint();
    // These calls act before the matrix in hand, on the item's side. With a total scale of 6 and
    // an item scale of 2, a scale of 3 is left for the transform. The scale must not be 0, since
    // it is divided by.
    toParent.translate(pivot.x(), pivot.y());
    toParent.rotate(-item->rotation());
    toParent.scale(1 / item->scale(), 1 / item->scale());
    toParent.translate(-pivot.x(), -pivot.y());
    item->setTransform(toParent);
}

void moveItemBy(QGraphicsItem *item, const QPointF &offset)
{
    if (!item)
        return;
    QGraphicsItem *parent = item->parentItem();
    if (!parent) {
        item->setPos(item->pos() + offset);
        return;
    }
    // When the parent's transform has no inverse, inverted() gives the identity and the offset is
    // applied as it is.
    const QTransform toParent = parent->sceneTransform().inverted();
    // The offset is in scene units. Subtracting the mapped origin removes the parent's own
    // translation: under a parent at (100, 0) scaled by 2, (10, 0) maps to -45 and the origin to
    // -50, so the item moves by 5.
    item->setPos(item->pos() + toParent.map(offset) - toParent.map(QPointF(0, 0)));
}

// Deleting an item deletes its children too, so only listed items without a listed ancestor are
// deleted. For a group listed with its two members, that is the group alone.
void deleteItemTrees(const QList<QGraphicsItem *> &items)
{
    const QSet<QGraphicsItem *> listed(items.cbegin(), items.cend());
    QList<QGraphicsItem *> roots;
    QSet<QGraphicsItem *> rooted;
    for (QGraphicsItem *item : items) {
        // Looked up in a set: a command of a whole sheet lists every item.
        if (!item || rooted.contains(item))
            continue;
        bool below = false;
        // Checks every ancestor, as the listed one may be several levels up.
        for (QGraphicsItem *a = item->parentItem(); a && !below; a = a->parentItem())
            below = listed.contains(a);
        if (!below) {
            roots.append(item);
            rooted.insert(item);
        }
    }
    // Deleted only after the loop, which still follows the parents of listed items.
    qDeleteAll(roots);
}
