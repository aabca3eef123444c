/*
 * Declares an undo step made of a list of items and the one visibility that redo gives them.
 */
#pragma once

#include <QList>
#include <QUndoCommand>

class QGraphicsItem;

// Shows or hides items; undo does the opposite.
class SetItemsVisibleCommand : public QUndoCommand
{
public:
    SetItemsVisibleCommand(const QList<QGraphicsItem *> &items, bool visible, const QString &text,
                           QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    // Not owned: the items must still exist whenever undo or redo runs.
    QList<QGraphicsItem *> m_items;
    bool m_visible;
};
