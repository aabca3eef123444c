#include "document/SetItemsVisibleCommand.h"

#include <QGraphicsItem>

SetItemsVisibleCommand::SetItemsVisibleCommand(const QList<QGraphicsItem *> &items, bool visible,
                                               const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_items(items)
    , m_visible(visible)
{
}

void SetItemsVisibleCommand::redo()
{
    for (QGraphicsItem *item : qAsConst(m_items))
        item->setVisible(m_visible);
}

void SetItemsVisibleCommand::undo()
{
    for (QGraphicsItem *item : qAsConst(m_items))
        item->setVisible(!m_visible);
}
