#pragma once

#include "document/CutLayer.h"

#include <QList>
#include <QUndoCommand>

class HV_QGraphicsScene;
class QGraphicsItem;

// Items the caller has already added. Undo takes them out (the command then
// owns them) and drops the layers they leave empty; redo puts both back.
class AddItemsCommand : public QUndoCommand
{
public:
    AddItemsCommand(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items, const QString &text,
                    QUndoCommand *parent = nullptr);
    ~AddItemsCommand() override;

    void undo() override;
    void redo() override;

private:
    HV_QGraphicsScene *m_scene;
    QList<QGraphicsItem *> m_items;
    // Layers listed and empty as the items came: the undo keeps them, and
    // takes away only those the added items made or were alone on.
    QList<int> m_emptyBefore;
    int m_itemCount = 0; // counted up to the size that shows the busy cursor
    bool m_ownsItems = false;
    bool m_firstRedoSeen = false;
    QList<CutLayer> m_removedLayers;
    QList<int> m_removedLayerPositions;
};
