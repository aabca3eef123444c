/*
 * Applies one visibility to a whole list of items under a single selection hold; redo and undo
 * pass opposite values to the same helper.
 */
#include "document/SetItemsVisibleCommand.h"

#include "document/HV_QGraphicsScene.h"
#include "document/SelectionHold.h"

#include <QGraphicsItem>

SetItemsVisibleCommand::SetItemsVisibleCommand(const QList<QGraphicsItem *> &items, bool visible,
                                               const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_items(items)
    , m_visible(visible)
{
}

namespace {

// Items that are hidden leave the selection together.
void setAllVisible(const QList<QGraphicsItem *> &items, bool visible)
{
    // The first item's scene stands for all of them. An empty list or a scene of another class
    // gives null, and the hold then does nothing.
    auto *scene = items.isEmpty() ? nullptr : qobject_cast<HV_QGraphicsScene *>(items.first()->scene());
    const SelectionHold hold(scene);
    for (QGraphicsItem *item : items)
        item->setVisible(visible);
}

} // namespace

void SetItemsVisibleCommand::redo()
{
    setAllVisible(m_items, m_visible);
}

void SetItemsVisibleCommand::undo()
{
    setAllVisible(m_items, !m_visible);
}
