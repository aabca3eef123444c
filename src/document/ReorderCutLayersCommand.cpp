/*
 * Redo moves the layer and undo makes the same call with the two positions swapped, so the command
 * holds positions and no layer.
 */
#include "document/ReorderCutLayersCommand.h"

#include "document/HV_QGraphicsScene.h"

ReorderCutLayersCommand::ReorderCutLayersCommand(HV_QGraphicsScene *scene, int from, int to, const QString &text,
                                                 QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_from(from)
    , m_to(to)
{
}

void ReorderCutLayersCommand::redo()
{
    m_scene->moveCutLayer(m_from, m_to);
}

void ReorderCutLayersCommand::undo()
{
    m_scene->moveCutLayer(m_to, m_from);
}
