#pragma once

#include "geometry/VectorNetwork.h"

#include <QPainterPath>
#include <QUndoCommand>

#include <optional>

class HV_QGraphicsScene;
class QGraphicsPathItem;

// Replaces an item's path; undo restores the old path together with the
// vector network that drove it, so pen edits continue from there.
class PathChangeCommand : public QUndoCommand
{
public:
    PathChangeCommand(HV_QGraphicsScene *scene, QGraphicsPathItem *item, const QPainterPath &oldPath,
                      const QPainterPath &newPath, const QString &text, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    HV_QGraphicsScene *m_scene;
    QGraphicsPathItem *m_item;
    QPainterPath m_oldPath;
    QPainterPath m_newPath;
    std::optional<VectorNetwork> m_network;
    int m_shapeKind = -1;
};
