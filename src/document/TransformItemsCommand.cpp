/*
 * Switches items between two recorded placements and tells the scene once, after the whole batch,
 * that the selection's geometry has changed.
 */
#include "document/TransformItemsCommand.h"

#include "document/HV_QGraphicsScene.h"

#include <QGraphicsItem>

TransformItemsCommand::TransformItemsCommand(HV_QGraphicsScene *scene, const QList<ItemTransformChange> &changes,
                                             const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_changes(changes)
{
}

void TransformItemsCommand::redo()
{
    // QUndoStack calls redo as the command is pushed, when the items already stand at their new
    // places. That call is used up here; later ones apply the changes.
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    for (const ItemTransformChange &change : qAsConst(m_changes)) {
        change.item->setPos(change.newPos);
        change.item->setTransform(change.newTransform);
    }
    m_scene->selectionGeometryUpdated();
}

void TransformItemsCommand::undo()
{
    for (const ItemTransformChange &change : qAsConst(m_changes)) {
        change.item->setPos(change.oldPos);
        change.item->setTransform(change.oldTransform);
    }
    m_scene->selectionGeometryUpdated();
}
