#pragma once

#include "document/CutLayer.h"
#include "document/SiblingPlaces.h"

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
    // Where the items stood among the top-level items and in their groups
    // at the first redo: every later redo starts from the same document.
    SiblingPlaces m_places;
    bool m_placesRecorded = false;
    QList<CutLayer> m_removedLayers;
    QList<int> m_removedLayerPositions;
    bool m_layersCaptured = false;
};
