/*
 * Shifts a fixed list of items by an offset on redo and back by its negative on undo, then tells
 * the scene that the selection's geometry changed. The items are moved before the command is
 * pushed, so the redo that QUndoStack runs on pushing is passed over once.
 */
#include "document/MoveItemsCommand.h"

#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"

#include <cmath>

MoveItemsCommand::MoveItemsCommand(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items,
                                   const QPointF &offset, const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_items(items)
    , m_offset(offset)
{
}

void MoveItemsCommand::redo()
{
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    for (QGraphicsItem *item : qAsConst(m_items))
        moveItemBy(item, m_offset);
    m_scene->selectionGeometryUpdated();
}

void MoveItemsCommand::undo()
{
    for (QGraphicsItem *item : qAsConst(m_items))
        moveItemBy(item, -m_offset);
    m_scene->selectionGeometryUpdated();
}

bool MoveItemsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *move = dynamic_cast<const MoveItemsCommand *>(other);
    // The lists must match in order too.
    if (!move || move->m_items != m_items)
        return false;
    // Only the newly pushed move is measured, not the sum: 300 mm and then 800 mm merge into 1100
    // mm.
    if (std::hypot(move->m_offset.x(), move->m_offset.y()) > maxMergedMoveMm)
        return false;
    m_offset += move->m_offset;
    return true;
}
