/*
 * Hands the whole object list to the scene in one call, with the stored flag on redo and its
 * opposite on undo.
 */
#include "document/ShowHiddenMembersCommand.h"

#include "document/HV_QGraphicsScene.h"

ShowHiddenMembersCommand::ShowHiddenMembersCommand(HV_QGraphicsScene *scene, const QList<HV_PlotObject *> &objects,
                                                   bool hidden, const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_objects(objects)
    , m_hidden(hidden)
{
}

void ShowHiddenMembersCommand::redo()
{
    m_scene->setMembersHidden(m_objects, m_hidden);
}

void ShowHiddenMembersCommand::undo()
{
    m_scene->setMembersHidden(m_objects, !m_hidden);
}
