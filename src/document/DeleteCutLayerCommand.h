#pragma once

#include "document/CutLayer.h"
#include "document/RemovedLayerItem.h"
#include "document/SiblingPlaces.h"

#include <QList>
#include <QUndoCommand>

class HV_GroupItem;
class HV_QGraphicsScene;
class QGraphicsItem;

// Deletes a layer with everything on it. Only the largest subtrees lying
// wholly on the layer leave the scene (the command owns them while they are
// out); a group holding members of other layers stays with those members,
// and a group that itself was on the layer takes the layer of its first
// remaining member. Undo puts the layer back at its place in the list and
// the members back at their places in their groups' stacking order.
class DeleteCutLayerCommand : public QUndoCommand
{
public:
    DeleteCutLayerCommand(HV_QGraphicsScene *scene, int paletteIndex, const QString &text,
                          QUndoCommand *parent = nullptr);
    ~DeleteCutLayerCommand() override;

    void undo() override;
    void redo() override;

private:
    HV_QGraphicsScene *m_scene;
    int m_paletteIndex;
    CutLayer m_layer;
    int m_layerPosition = -1;
    QList<RemovedLayerItem> m_removed;
    QList<QGraphicsItem *> m_groupsToReassign;
    // Their places on the deleted layer's list, which the undo gives back.
    QList<quint64> m_groupPlaces;
    // Where the removed items stood at the first redo, among the top-level
    // items and in their groups.
    SiblingPlaces m_places;
    bool m_placesRecorded = false;
    bool m_ownsItems = false;
    int m_replacementIndex = -1;
    int m_activeAtConstruction = 0;
    bool m_layerFound = false;
};
