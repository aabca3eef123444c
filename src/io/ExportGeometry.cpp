/*
 * Gathers what an export takes from a scene. visibleExportItems picks the items, narrowed to the
 * selection if there is one, and collectExportPaths turns a list of items into scene-coordinate
 * paths with render flags from their layers. Groups are opened by recursion and add no path of
 * their own. Pictures and texts give no path either; containsRasterOrText and the leftOut count
 * let a caller find out about them.
 */
#include "io/ExportGeometry.h"

#include "document/CutLayer.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"

#include <QSet>

#include <algorithm>

namespace {

bool isRasterOrText(const QGraphicsItem *item)
{
    return item->type() == HV_ImageItem::Type || item->type() == HV_TextItem::Type;
}

// Members of an unselected group that are selected on their own, topmost
// first; a selected member group comes whole.
void appendSelectedMembers(const QGraphicsItem *group, const QSet<const QGraphicsItem *> &selected,
                           QList<QGraphicsItem *> &items)
{
    // childItems() lists the members bottom first, hence the reversal.
    QList<QGraphicsItem *> members = group->childItems();
    std::reverse(members.begin(), members.end());
    for (QGraphicsItem *member : qAsConst(members)) {
        if (!member->isVisible() || !plotObjectOf(member))
            continue;
        // A selected member is not searched further, so nothing inside it can be listed a second
        // time.
        if (selected.contains(member))
            items.append(member);
        else if (member->type() == HV_GroupItem::Type)
            appendSelectedMembers(member, selected, items);
    }
}

} // namespace

// Falls back to 2, cut, wherever no layer can be found: without a scene or object, with a negative
// palette index, or when the scene has no layer at that index.
int renderFlagsForLayer(const HV_QGraphicsScene *scene, const HV_PlotObject *object)
{
    if (!scene || !object || object->paletteIndex < 0)
        return 2;
    const CutLayer *layer = scene->cutLayer(object->paletteIndex);
    return layer ? cutLayerRenderFlags(layer->mode) : 2;
}

void collectExportPaths(const HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items,
                        QList<ExportPath> &output, int *leftOut)
{
    for (QGraphicsItem *item : items) {
        if (!item || !item->isVisible())
            continue;
        switch (item->type()) {
        case HV_DrawingItem::Type: {
            const auto *drawing = static_cast<const HV_DrawingItem *>(item);
            // mapToScene includes the transforms of the groups around the item, so a nested path
            // lands where the scene shows it.
            output.append({drawing->mapToScene(drawing->path()), renderFlagsForLayer(scene, drawing), false});
            break;
        }
        case HV_GroupItem::Type:
            collectExportPaths(scene, item->childItems(), output, leftOut);
            break;
        case HV_PathItem::Type: {
            const auto *pathItem = static_cast<const HV_PathItem *>(item);
            const int flags = renderFlagsForLayer(scene, pathItem);
            // With flags 3 a network gives two entries, its regions with 1 and its strokes with 2.
            // The true on the strokes lets prepareDxfOutlines keep them out of the union.
            if (pathItem->syncedVectorNetwork()) {
                // A network is engraved by its regions and cut along its strokes.
                if (flags & 1)
                    output.append({pathItem->mapToScene(pathItem->fillPath()), 1, false});
                if (flags & 2)
                    output.append({pathItem->mapToScene(pathItem->outlinePath()), 2, true});
            } else {
                output.append({pathItem->mapToScene(pathItem->path()), flags, false});
            }
            break;
        }
        case HV_ImageItem::Type:
        case HV_TextItem::Type:
            // Added to and never reset, also through nested groups, so the caller sets the
            // starting value.
            if (leftOut)
                ++*leftOut;
            break;
        default:
            break;
        }
    }
}

QList<QGraphicsItem *> visibleExportItems(const HV_QGraphicsScene *scene)
{
    QList<QGraphicsItem *> items;
    if (!scene)
        return items;
    const QList<QGraphicsItem *> &selection = scene->selectionCache();
    const QSet<const QGraphicsItem *> selected(selection.cbegin(), selection.cend());
    const QList<QGraphicsItem *> topLevel = scene->topLevelItems();
    for (QGraphicsItem *item : topLevel) {
        if (!item->isVisible() || !plotObjectOf(item))
            continue;
        // Without a selection, each visible plot object at top level is taken. If only hidden
        // items are selected the list stays empty; it does not fall back to the whole scene.
        if (selected.isEmpty() || selected.contains(item))
            items.append(item);
        else if (item->type() == HV_GroupItem::Type)
            appendSelectedMembers(item, selected, items);
    }
    return items;
}

bool containsRasterOrText(const QList<QGraphicsItem *> &items)
{
    for (const QGraphicsItem *item : items) {
        if (!item || !item->isVisible())
            continue;
        if (isRasterOrText(item))
            return true;
        // A hidden group was passed over above, so its members are not looked at.
        if (item->type() == HV_GroupItem::Type && containsRasterOrText(item->childItems()))
            return true;
    }
    return false;
}
