#pragma once

#include <QList>
#include <QPointF>
#include <QUndoCommand>

class HV_QGraphicsScene;
class QGraphicsItem;

// Items the caller has already moved by an offset in scene millimetres.
// Consecutive moves of the same items merge into one step unless a single
// move is longer than a metre.
class MoveItemsCommand : public QUndoCommand
{
public:
    static constexpr int commandId = 1001;
    static constexpr double maxMergedMoveMm = 1000.0;

    MoveItemsCommand(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items, const QPointF &offset,
                     const QString &text, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return commandId; }
    bool mergeWith(const QUndoCommand *other) override;

    QPointF offset() const { return m_offset; }

private:
    HV_QGraphicsScene *m_scene;
    QList<QGraphicsItem *> m_items;
    QPointF m_offset;
    bool m_skipFirstRedo = true;
};
