/*
 * Takes a given list of items out of the scene and puts them back on undo, together with the
 * layers this left empty. The parent groups are noted at construction, one slot for each item, and
 * the loops below pair the two lists by position. Stacking places and emptied layers are recorded
 * during the first redo and reused after that. Scene signals are held back while items move, and
 * the selection is refreshed once afterwards.
 */
#include "document/DeleteItemsCommand.h"

#include "document/BusyCursorScope.h"
#include "document/HV_GroupItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "document/SceneSignalBlocker.h"

#include <QHash>

DeleteItemsCommand::DeleteItemsCommand(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items,
                                       const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_items(items)
{
    m_parentGroups.reserve(m_items.size());
    for (QGraphicsItem *item : qAsConst(m_items)) {
        QGraphicsItem *parentItem = item ? item->parentItem() : nullptr;
        // A null slot stands for a top-level item, a null item or a parent that is not a group,
        // which keeps the positions aligned.
        m_parentGroups.append(parentItem && parentItem->type() == HV_GroupItem::Type ? parentItem : nullptr);
    }
}

DeleteItemsCommand::~DeleteItemsCommand()
{
    // The command owns the items only after a redo that has not been undone.
    if (m_ownsItems)
        deleteItemTrees(m_items);
}

void DeleteItemsCommand::redo()
{
    const BusyCursorScope busy(m_items.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    {
        const SceneSignalBlocker blocker(m_scene);
        if (!m_placesRecorded) {
            m_places.record(*m_scene, m_items);
            m_placesRecorded = true;
        }
        QHash<QGraphicsItem *, QList<QGraphicsItem *>> membersByGroup;
        for (int i = 0; i < m_items.size(); ++i) {
            QGraphicsItem *group = m_parentGroups[i];
            // Members are gathered by group, so each group gives them up in one call.
            if (group && m_items[i] && m_items[i]->parentItem() == group)
                membersByGroup[group].append(m_items[i]);
        }
        for (auto it = membersByGroup.cbegin(); it != membersByGroup.cend(); ++it)
            static_cast<HV_GroupItem *>(it.key())->removeMembers(it.value());
        for (QGraphicsItem *item : qAsConst(m_items)) {
            if (item)
                item->setSelected(false);
        }
        m_scene->removePlotItems(m_items);
    }
    m_ownsItems = true;
    m_scene->refreshSelection();
    // The capture must run after the items are out, when their layers are empty, and before the
    // prune below drops those layers.
    if (!m_layersCaptured) {
        m_removedLayers.clear();
        m_removedLayerPositions.clear();
        m_scene->captureEmptyCutLayers(-1, m_removedLayers, m_removedLayerPositions);
        m_layersCaptured = true;
    }
    m_scene->pruneEmptyCutLayers(-1, false);
    emit m_scene->cutLayersChanged();
}

void DeleteItemsCommand::undo()
{
    const BusyCursorScope busy(m_items.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    {
        const SceneSignalBlocker blocker(m_scene);
        QHash<QGraphicsItem *, QList<QGraphicsItem *>> membersByGroup;
        for (int i = 0; i < m_items.size(); ++i) {
            QGraphicsItem *item = m_items[i];
            if (!item)
                continue;
            // Every item joins the scene before its group takes it in, and the places are restored
            // after both.
            m_scene->addItem(item);
            if (QGraphicsItem *group = m_parentGroups[i])
                membersByGroup[group].append(item);
        }
        for (auto it = membersByGroup.cbegin(); it != membersByGroup.cend(); ++it)
            static_cast<HV_GroupItem *>(it.key())->addMembers(it.value());
        m_places.restore(*m_scene);
        for (int i = 0; i < m_items.size(); ++i) {
            QGraphicsItem *item = m_items[i];
            if (!item)
                continue;
            // A member is selectable only while it is selected on its own.
            if (m_parentGroups[i])
                m_scene->makeMemberSelectable(item);
            item->setSelected(true);
        }
    }
    // The layers return before the index is rebuilt, so the rebuild finds a record for the
    // returning items' layers.
    m_scene->restoreCutLayers(m_removedLayers, m_removedLayerPositions);
    m_scene->rebuildLayerIndex();
    emit m_scene->cutLayersChanged();
    m_ownsItems = false;
    m_scene->refreshSelection();
}
