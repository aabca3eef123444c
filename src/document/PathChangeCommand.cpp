/*
 * Swaps an item's path between two stored versions and puts back what else described the old
 * shape: the vector network of a path item or the shape kind of a drawing. The constructor reads
 * these from the item, so the command has to be built while the item still has its old shape. The
 * first redo is not skipped; pushing the command applies the new path.
 */
#include "document/PathChangeCommand.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"

PathChangeCommand::PathChangeCommand(HV_QGraphicsScene *scene, QGraphicsPathItem *item, const QPainterPath &oldPath,
                                     const QPainterPath &newPath, const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_item(item)
    , m_oldPath(oldPath)
    , m_newPath(newPath)
{
    if (!m_item)
        return;
    if (m_item->type() == HV_PathItem::Type) {
        // A copy is kept, as the item's own network may change after the edit.
        if (const VectorNetwork *network = static_cast<HV_PathItem *>(m_item)->syncedVectorNetwork())
            m_network = *network;
    } else if (m_item->type() == HV_DrawingItem::Type) {
        m_shapeKind = static_cast<HV_DrawingItem *>(m_item)->shapeKind();
    }
}

void PathChangeCommand::redo()
{
    if (!m_item)
        return;
    if (m_item->type() == HV_DrawingItem::Type)
        static_cast<HV_DrawingItem *>(m_item)->setFreehandPath(m_newPath);
    else
        m_item->setPath(m_newPath);
    // The path item's display cache follows its path by itself.
    if (m_item->type() == HV_PathItem::Type)
        HV_PathItem::updateEnclosingGroup(m_item);
    if (m_scene)
        m_scene->selectionGeometryUpdated();
}

void PathChangeCommand::undo()
{
    if (!m_item)
        return;
    m_item->setPath(m_oldPath);
    if (m_item->type() == HV_PathItem::Type) {
        auto *pathItem = static_cast<HV_PathItem *>(m_item);
        // Follows setPath, so the old path is in place when its network returns.
        if (m_network)
            pathItem->setVectorNetwork(*m_network);
        HV_PathItem::updateEnclosingGroup(m_item);
        pathItem->update();
    }
    // The kind stays at -1 for an item that is not a drawing.
    if (m_shapeKind >= 0 && m_item->type() == HV_DrawingItem::Type)
        static_cast<HV_DrawingItem *>(m_item)->setShapeKind(m_shapeKind);
    if (m_scene)
        m_scene->selectionGeometryUpdated();
}
