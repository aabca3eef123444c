#include "document/ItemCloning.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "document/SceneItems.h"

#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>

namespace {

void copyPlacement(const QGraphicsItem *from, QGraphicsItem *to)
{
    to->setPos(from->pos());
    // Qt gives an item a record of its own for any transform it is set,
    // the identity too: a copy of a whole sheet placed by positions alone
    // makes none.
    const QTransform transform = from->transform();
    if (transform != to->transform())
        to->setTransform(transform);
}

QGraphicsItem *cloneDrawing(const HV_DrawingItem *source)
{
    auto *clone = new HV_DrawingItem(source->shapeKind(), source->startPoint());
    clone->setPolygonSides(source->polygonSides());
    clone->setCornerRadius(source->cornerRadius());
    copyPlacement(source, clone);
    clone->setPen(source->pen());
    clone->setBrush(source->brush());
    copyPlotAttributes(source, clone);
    if (source->shapeKind() == HV_DrawingItem::Pen) {
        clone->setFreehandPath(source->path());
    } else {
        // The end point is taken as a scene position; the clone is parentless,
        // so its own placement maps the item point there and back unchanged.
        clone->setEndPoint(clone->sceneTransform().map(source->endPoint()));
    }
    return clone;
}

QGraphicsItem *cloneText(const HV_TextItem *source)
{
    auto *clone = new HV_TextItem(source->pos());
    clone->setStorageHtml(source->storageHtml(), source->fontSize());
    clone->setTransform(source->transform());
    copyPlotAttributes(source, clone);
    return clone;
}

QGraphicsItem *clonePath(const HV_PathItem *source)
{
    auto *clone = new HV_PathItem(source->path());
    // A network no longer in force is stale; the clone is then a plain path.
    if (const VectorNetwork *network = source->syncedVectorNetwork())
        clone->setVectorNetwork(*network);
    clone->setPen(source->pen());
    clone->setBrush(source->brush());
    copyPlacement(source, clone);
    setItemSelectable(clone, source->flags() & QGraphicsItem::ItemIsSelectable);
    copyPlotAttributes(source, clone);
    return clone;
}

QGraphicsItem *cloneImage(const HV_ImageItem *source)
{
    auto *clone = new HV_ImageItem;
    clone->initialImage = source->initialImage;
    clone->sourceName = source->sourceName;
    clone->engraveSettings = source->engraveSettings;
    clone->setImage(source->currentImage());
    copyPlacement(source, clone);
    setItemSelectable(clone, source->flags() & QGraphicsItem::ItemIsSelectable);
    copyPlotAttributes(source, clone);
    return clone;
}

QGraphicsItem *cloneGroup(const HV_GroupItem *source, bool skipInvisible)
{
    auto *clone = new HV_GroupItem;
    copyPlacement(source, clone);
    copyPlotAttributes(source, clone);
    const QList<QGraphicsItem *> children = source->childItems();
    for (const QGraphicsItem *child : children) {
        QGraphicsItem *member = deepCopyItem(child, skipInvisible);
        if (!member)
            continue;
        // Placed relative to the source group, the member keeps its place
        // under the clone, which carries the group's own placement.
        member->setFlag(QGraphicsItem::ItemIsSelectable, false);
        member->setParentItem(clone);
    }
    if (skipInvisible && clone->childItems().isEmpty()) {
        delete clone;
        return nullptr;
    }
    return clone;
}

QGraphicsItem *clonePlainPath(const QGraphicsPathItem *source)
{
    auto *clone = new QGraphicsPathItem(source->path());
    clone->setPen(source->pen());
    clone->setBrush(source->brush());
    copyPlacement(source, clone);
    setItemSelectable(clone, source->flags() & QGraphicsItem::ItemIsSelectable);
    return clone;
}

QGraphicsItem *clonePixmap(const QGraphicsPixmapItem *source)
{
    auto *clone = new QGraphicsPixmapItem(source->pixmap());
    copyPlacement(source, clone);
    setItemSelectable(clone, source->flags() & QGraphicsItem::ItemIsSelectable);
    return clone;
}

} // namespace

QGraphicsItem *deepCopyItem(const QGraphicsItem *item, bool skipInvisible)
{
    if (!item || (skipInvisible && !item->isVisible()))
        return nullptr;
    switch (item->type()) {
    case HV_DrawingItem::Type:
        return cloneDrawing(static_cast<const HV_DrawingItem *>(item));
    case HV_TextItem::Type:
        return cloneText(static_cast<const HV_TextItem *>(item));
    case HV_PathItem::Type:
        return clonePath(static_cast<const HV_PathItem *>(item));
    case HV_ImageItem::Type:
        return cloneImage(static_cast<const HV_ImageItem *>(item));
    case HV_GroupItem::Type:
        return cloneGroup(static_cast<const HV_GroupItem *>(item), skipInvisible);
    case QGraphicsPathItem::Type:
        return clonePlainPath(static_cast<const QGraphicsPathItem *>(item));
    case QGraphicsPixmapItem::Type:
        return clonePixmap(static_cast<const QGraphicsPixmapItem *>(item));
    default:
        return nullptr;
    }
}
