/*
 * Makes the adding of items that are already in the scene undoable. Undo takes them out and holds
 * them, together with the layers left empty, and redo puts both back. Ownership moves with them,
 * which the destructor relies on.
 */
#include "document/AddItemsCommand.h"

#include "document/BusyCursorScope.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "document/SceneSignalBlocker.h"

#include <QGraphicsItem>

AddItemsCommand::AddItemsCommand(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items,
                                 const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_items(items)
{
    // The items are on their layers already, whichever road placed them.
    for (const CutLayer *layer : m_scene->cutLayers()) {
        // A layer still empty with the new items in place was empty without them, so undo must not
        // remove it.
        if (m_scene->itemsOnLayer(layer->paletteIndex).isEmpty())
            m_emptyBefore.append(layer->paletteIndex);
    }
    // An import adds one group of all it holds.
    QList<const QGraphicsItem *> pending(items.cbegin(), items.cend());
    // Counts nested members without recursion and stops at the threshold, since the count only
    // decides whether the busy cursor shows.
    while (!pending.isEmpty() && m_itemCount < HV_QGraphicsScene::busyGroupEditMembers) {
        const QGraphicsItem *item = pending.takeLast();
        if (!item)
            continue;
        ++m_itemCount;
        const QList<QGraphicsItem *> children = item->childItems();
        for (const QGraphicsItem *child : children)
            pending.append(child);
    }
}

AddItemsCommand::~AddItemsCommand()
{
    // An undone command dropped from the stack is the last holder of its items.
    if (m_ownsItems)
        deleteItemTrees(m_items);
}

void AddItemsCommand::redo()
{
    // Pushing a command on a QUndoStack calls redo() at once, when the items are already in place.
    if (!m_firstRedoSeen) {
        m_firstRedoSeen = true;
        return;
    }
    const BusyCursorScope busy(m_itemCount >= HV_QGraphicsScene::busyGroupEditMembers);
    {
        const SceneSignalBlocker blocker(m_scene);
        for (QGraphicsItem *item : qAsConst(m_items))
            m_scene->addItem(item);
    }
    m_ownsItems = false;
    m_scene->refreshSelection();
    m_scene->restoreCutLayers(m_removedLayers, m_removedLayerPositions);
    m_scene->rebuildLayerIndex();
    emit m_scene->cutLayersChanged();
}

void AddItemsCommand::undo()
{
    const BusyCursorScope busy(m_itemCount >= HV_QGraphicsScene::busyGroupEditMembers);
    {
        const SceneSignalBlocker blocker(m_scene);
        m_scene->removePlotItems(m_items);
    }
    m_ownsItems = true;
    m_scene->refreshSelection();
    // Each undo captures afresh, and before pruning, while the empty layers still exist.
    m_removedLayers.clear();
    m_removedLayerPositions.clear();
    // Kept layers are skipped when the redo puts these back.
    m_scene->captureEmptyCutLayers(-1, m_removedLayers, m_removedLayerPositions);
    m_scene->pruneEmptyCutLayers(-1, false, m_emptyBefore);
    emit m_scene->cutLayersChanged();
}
