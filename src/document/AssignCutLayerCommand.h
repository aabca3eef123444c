#pragma once

#include "document/CutLayer.h"

#include <QHash>
#include <QList>
#include <QUndoCommand>

class HV_PlotObject;
class HV_QGraphicsScene;

// Moves objects, with everything below them, to another layer and makes it
// the active one. Layers the move leaves empty disappear; undo brings them
// back with their own settings at their places in the list and returns each
// object and member to the layer it had.
class AssignCutLayerCommand : public QUndoCommand
{
public:
    AssignCutLayerCommand(HV_QGraphicsScene *scene, const QList<HV_PlotObject *> &objects, int paletteIndex,
                          const QString &text, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    void restoreIndex(HV_PlotObject *object, int paletteIndex, quint64 place);

    // How an object without a layer (a group made by grouping) looked before
    // the move gave it one, as no layer's settings can bring it back.
    struct UnlayeredState
    {
        bool selectable;
        bool visible;
    };

    HV_QGraphicsScene *m_scene;
    QList<HV_PlotObject *> m_objects;
    QList<int> m_oldIndices;
    // Their places on their layers' lists (HV_PlotObject::layerPlace).
    QList<quint64> m_oldPlaces;
    QList<HV_PlotObject *> m_members;
    QList<int> m_memberOldIndices;
    QList<quint64> m_memberOldPlaces;
    QHash<const HV_PlotObject *, UnlayeredState> m_unlayered;
    int m_paletteIndex;
    QList<CutLayer> m_removedLayers;
    QList<int> m_removedLayerPositions;
    bool m_layersCaptured = false;
    int m_activeAtConstruction = 0;
    // The layers listed before the move: its undo ends with these, an
    // active layer the move made for its target going again.
    QList<int> m_layersAtConstruction;
};
