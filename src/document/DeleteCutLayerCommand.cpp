/*
 * Deletes a cut layer as an undoable step. The constructor only gathers: a copy of the layer, the
 * subtrees to take out and the groups that must change layer. Redo detaches the subtrees, moves
 * those groups to another layer, drops the layer's record and rebuilds the index; undo puts the
 * record and the group layers back before the items return. The subtrees belong to the command
 * between a redo and the next undo, and to the scene otherwise.
 */
#include "document/DeleteCutLayerCommand.h"

#include "document/BusyCursorScope.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "document/SceneSignalBlocker.h"
#include "document/SelectionHold.h"

#include <QHash>

namespace {

// Bit 0: something on the deleted layer, bit 1: something on another layer.
enum LayerClass { Unrelated = 0, OnDeleted = 1, OnOther = 2, Mixed = 3 };

// Sorts items by the layers found in their subtree. Results are kept by item pointer, so an
// instance is good only while the item tree and the layers do not change, as during the
// constructor that uses it.
class LayerClassifier
{
public:
    explicit LayerClassifier(int deletedIndex)
        : m_deletedIndex(deletedIndex)
    {
    }

    // A group's class is the bitwise or of its children's classes: with layer 3 deleted, members
    // on 3 and 5 give 1 | 2 = 3, Mixed. The group's own layer has no say as long as some child has
    // one.
    int classOf(QGraphicsItem *item)
    {
        const HV_PlotObject *object = plotObjectOf(item);
        if (!object)
            return Unrelated;
        // Only a group's class takes a walk to find, and only it is kept.
        if (item->type() != HV_GroupItem::Type)
            return ownClass(object);
        const auto cached = m_cache.constFind(item);
        if (cached != m_cache.cend())
            return *cached;
        int result = Unrelated;
        const QList<QGraphicsItem *> children = item->childItems();
        for (QGraphicsItem *child : children)
            result |= classOf(child);
        // An empty group, or one whose children are all on no layer, is judged by its own layer.
        if (result == Unrelated)
            result = ownClass(object);
        m_cache.insert(item, result);
        return result;
    }

    // The largest subtrees that lie wholly on the deleted layer.
    void collect(QGraphicsItem *item, QList<RemovedLayerItem> &removed)
    {
        // The walk stops at a subtree wholly on the deleted layer, so no entry lies inside
        // another. Subtrees classed Unrelated or OnOther are left alone.
        const int itemClass = classOf(item);
        if (itemClass == OnDeleted) {
            QGraphicsItem *parent = item->parentItem();
            HV_GroupItem *group = parent && parent->type() == HV_GroupItem::Type
                ? static_cast<HV_GroupItem *>(parent)
                : nullptr;
            removed.append({item, group});
        } else if (itemClass == Mixed) {
            const QList<QGraphicsItem *> children = item->childItems();
            for (QGraphicsItem *child : children)
                collect(child, removed);
        }
    }

private:
    int ownClass(const HV_PlotObject *object) const
    {
        // A negative index means the object is on no layer, so it neither leaves with the deleted
        // one nor keeps a group back.
        if (object->paletteIndex < 0)
            return Unrelated;
        return object->paletteIndex == m_deletedIndex ? OnDeleted : OnOther;
    }

    int m_deletedIndex;
    QHash<QGraphicsItem *, int> m_cache;
};

// A group inside a removed subtree leaves and returns with it, so it needs no new layer.
bool isRemovedOrInside(const QGraphicsItem *item, const QList<RemovedLayerItem> &removed)
{
    for (const RemovedLayerItem &entry : removed) {
        if (entry.item == item || entry.item->isAncestorOf(item))
            return true;
    }
    return false;
}

// The layer of the first plot object below the group that is on a layer
// other than the deleted one; nested groups are walked, never counted.
int firstOtherLayerBelow(const QGraphicsItem *item, int deletedIndex)
{
    // Depth first in child order; -1 when nothing below qualifies.
    const QList<QGraphicsItem *> children = item->childItems();
    for (const QGraphicsItem *child : children) {
        const HV_PlotObject *object = plotObjectOf(child);
        if (object && child->type() != HV_GroupItem::Type && object->paletteIndex >= 0
            && object->paletteIndex != deletedIndex)
            return object->paletteIndex;
        const int below = firstOtherLayerBelow(child, deletedIndex);
        if (below >= 0)
            return below;
    }
    return -1;
}

} // namespace

DeleteCutLayerCommand::DeleteCutLayerCommand(HV_QGraphicsScene *scene, int paletteIndex, const QString &text,
                                             QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_paletteIndex(paletteIndex)
    , m_layer(CutLayer::newLayer(0))
{
    m_activeAtConstruction = m_scene->activePalette();
    const QList<CutLayer *> &layers = m_scene->cutLayers();
    for (int i = 0; i < layers.size(); ++i) {
        if (layers[i]->paletteIndex == m_paletteIndex) {
            m_layer = *layers[i];
            m_layerPosition = i;
            // While this stays false, redo and undo both return at once and the document is left
            // as it is.
            m_layerFound = true;
            break;
        }
    }
    // The first other layer in list order is the fallback for groups and for the active palette;
    // it stays -1 when there is no other layer.
    for (const CutLayer *layer : layers) {
        if (layer->paletteIndex != m_paletteIndex) {
            m_replacementIndex = layer->paletteIndex;
            break;
        }
    }

    const QList<QGraphicsItem *> all = m_scene->plotObjects(Qt::DescendingOrder);
    LayerClassifier classifier(m_paletteIndex);
    for (QGraphicsItem *item : all) {
        // Members are reached from their top-level group by collect; starting from them as well
        // would list subtrees twice.
        if (!item->parentItem())
            classifier.collect(item, m_removed);
    }
    for (QGraphicsItem *item : all) {
        const HV_PlotObject *object = plotObjectOf(item);
        // These groups stay because of members on other layers. A group on layer 3 whose members
        // are all on 5 is one: nothing is removed from it, yet it must leave layer 3.
        if (object && item->type() == HV_GroupItem::Type && object->paletteIndex == m_paletteIndex
            && !isRemovedOrInside(item, m_removed)) {
            // Both lists grow together, so that undo can match a group with its place by position.
            m_groupsToReassign.append(item);
            m_groupPlaces.append(object->layerPlace);
        }
    }
}

DeleteCutLayerCommand::~DeleteCutLayerCommand()
{
    // After an undo the items are back in the scene and must not be deleted here.
    if (!m_ownsItems)
        return;
    QList<QGraphicsItem *> items;
    items.reserve(m_removed.size());
    for (const RemovedLayerItem &entry : qAsConst(m_removed))
        items.append(entry.item);
    deleteItemTrees(items);
}

void DeleteCutLayerCommand::redo()
{
    if (!m_layerFound)
        return;
    const BusyCursorScope busy(m_removed.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    {
        // The items leave, the groups change layers and the index follows;
        // the selection is brought up to date once, when all is done.
        SelectionHold hold(m_scene);
        hold.refreshAtEnd();
        {
            const SceneSignalBlocker blocker(m_scene);
            QList<QGraphicsItem *> items;
            items.reserve(m_removed.size());
            QHash<HV_GroupItem *, QList<QGraphicsItem *>> membersByGroup;
            for (const RemovedLayerItem &entry : qAsConst(m_removed)) {
                items.append(entry.item);
                if (entry.parentGroup)
                    membersByGroup[entry.parentGroup].append(entry.item);
            }
            // This has to come before removeMembers, which takes the items away from the siblings
            // their places are measured against.
            if (!m_placesRecorded) {
                m_places.record(*m_scene, items);
                m_placesRecorded = true;
            }
            for (auto it = membersByGroup.cbegin(); it != membersByGroup.cend(); ++it)
                it.key()->removeMembers(it.value());
            for (QGraphicsItem *item : qAsConst(items))
                item->setSelected(false);
            m_scene->removePlotItems(items);
        }
        m_ownsItems = true;

        for (QGraphicsItem *group : qAsConst(m_groupsToReassign)) {
            // Nested groups are not counted, so a group whose only other layer comes from an empty
            // group inside it gets -1 here and takes the replacement.
            const int below = firstOtherLayerBelow(group, m_paletteIndex);
            HV_PlotObject *object = plotObjectOf(group);
            object->paletteIndex = below >= 0 ? below : m_replacementIndex;
            // It joins the end of the layer it moves to, as the index is rebuilt.
            object->layerPlace = 0;
        }
        m_scene->removeCutLayerRecords(m_paletteIndex);
        // With no other layer left, the active palette keeps its number.
        if (m_scene->activePalette() == m_paletteIndex && m_replacementIndex >= 0)
            m_scene->setActivePalette(m_replacementIndex);

        // The rebuild must follow the removal and the reassignment, since it works from the layers
        // and places the objects carry by then.
        m_scene->rebuildLayerIndex();
        for (QGraphicsItem *group : qAsConst(m_groupsToReassign))
            m_scene->applyLayerToItem(plotObjectOf(group));
    }
    emit m_scene->cutLayersChanged();
}

void DeleteCutLayerCommand::undo()
{
    if (!m_layerFound)
        return;
    const BusyCursorScope busy(m_removed.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    // Nothing should have brought the layer back meanwhile; if something
    // did, the kept copy wins so the layer returns with its own settings.
    m_scene->removeCutLayerRecords(m_paletteIndex);
    m_scene->restoreCutLayers({m_layer}, {m_layerPosition});
    // Layer and place go back together, ahead of the rebuild below, so each group returns to its
    // old place instead of the end of the list.
    for (int i = 0; i < m_groupsToReassign.size(); ++i) {
        HV_PlotObject *object = plotObjectOf(m_groupsToReassign[i]);
        object->paletteIndex = m_paletteIndex;
        object->layerPlace = m_groupPlaces[i];
    }
    {
        // The selection is brought up to date once, when all are back.
        SelectionHold hold(m_scene);
        hold.refreshAtEnd();
        {
            const SceneSignalBlocker blocker(m_scene);
            QHash<HV_GroupItem *, QList<QGraphicsItem *>> membersByGroup;
            for (const RemovedLayerItem &entry : qAsConst(m_removed)) {
                // Items enter the scene first and their groups next; the stacking order comes
                // last, when the siblings are together again.
                m_scene->addItem(entry.item);
                if (entry.parentGroup)
                    membersByGroup[entry.parentGroup].append(entry.item);
            }
            for (auto it = membersByGroup.cbegin(); it != membersByGroup.cend(); ++it)
                it.key()->addMembers(it.value());
            m_places.restore(*m_scene);
        }
        m_ownsItems = false;
        m_scene->rebuildLayerIndex();
        for (QGraphicsItem *group : qAsConst(m_groupsToReassign))
            m_scene->applyLayerToItem(plotObjectOf(group));
    }
    // Set back in any case, even where redo left the active palette alone.
    m_scene->setActivePalette(m_activeAtConstruction);
    emit m_scene->cutLayersChanged();
}
