#pragma once

#include "document/CutLayer.h"

#include <QHash>
#include <QList>
#include <QUndoCommand>

class HV_QGraphicsScene;
class QGraphicsItem;

// Takes items out of the scene (group members out of their groups first)
// and drops the layers left empty; while the items are out the command owns
// them. Undo returns them to their groups at their places in the stacking
// order, selected, and the layers to their places in the list.
class DeleteItemsCommand : public QUndoCommand
{
public:
    DeleteItemsCommand(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items, const QString &text,
                       QUndoCommand *parent = nullptr);
    ~DeleteItemsCommand() override;

    void undo() override;
    void redo() override;

private:
    HV_QGraphicsScene *m_scene;
    QList<QGraphicsItem *> m_items;
    bool m_ownsItems = false;
    QList<QGraphicsItem *> m_parentGroups;
    // Each group's members bottom first from before its items left, so
    // that undo puts them back at their places in its stacking order.
    QHash<QGraphicsItem *, QList<QGraphicsItem *>> m_memberOrders;
    QList<CutLayer> m_removedLayers;
    QList<int> m_removedLayerPositions;
    bool m_layersCaptured = false;
};
