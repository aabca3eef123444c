#pragma once

#include <QUndoCommand>

class HV_QGraphicsScene;

// Moves a layer to another place in the scene's layer list, which is the
// order the job processes layers in. Positions out of range do nothing.
class ReorderCutLayersCommand : public QUndoCommand
{
public:
    ReorderCutLayersCommand(HV_QGraphicsScene *scene, int from, int to, const QString &text,
                            QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    HV_QGraphicsScene *m_scene;
    int m_from;
    int m_to;
};
