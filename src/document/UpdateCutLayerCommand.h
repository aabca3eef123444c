#pragma once

#include "document/CutLayer.h"

#include <QUndoCommand>

class HV_QGraphicsScene;

// Replaces one layer's record (settings, mode, flags) and re-applies it to
// the layer's objects. Mergeable edits of the same layer collapse into one
// undo step that still returns to the record before the first of them.
class UpdateCutLayerCommand : public QUndoCommand
{
public:
    static constexpr int mergeId = 1002;

    UpdateCutLayerCommand(HV_QGraphicsScene *scene, int paletteIndex, const CutLayer &newLayer,
                          const QString &text, bool mergeable, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    HV_QGraphicsScene *m_scene;
    int m_paletteIndex;
    CutLayer m_oldLayer;
    CutLayer m_newLayer;
    bool m_mergeable;
};
