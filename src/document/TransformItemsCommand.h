#pragma once

#include "document/ItemTransformChange.h"

#include <QList>
#include <QUndoCommand>

class HV_QGraphicsScene;

// Positions and transforms the caller has already applied; undo and redo
// set the old or new ones again.
class TransformItemsCommand : public QUndoCommand
{
public:
    TransformItemsCommand(HV_QGraphicsScene *scene, const QList<ItemTransformChange> &changes,
                          const QString &text, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    HV_QGraphicsScene *m_scene;
    QList<ItemTransformChange> m_changes;
    bool m_skipFirstRedo = true;
};
