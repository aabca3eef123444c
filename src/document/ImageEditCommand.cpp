/*
 * Undoes and redoes a picture edit by swapping image, position and transform together as one
 * snapshot. The constructor takes the old state from the caller and reads the new one off the
 * item, so the edit must be in place before construction; undo and redo then both go through
 * apply.
 */
#include "document/ImageEditCommand.h"

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"

ImageEditCommand::ImageEditCommand(HV_QGraphicsScene *scene, HV_ImageItem *item, const QImage &previousImage,
                                   const QPointF &previousPos, const QTransform &previousTransform,
                                   const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_item(item)
    , m_previousImage(previousImage)
    , m_previousPos(previousPos)
    , m_previousTransform(previousTransform)
{
    if (m_item) {
        m_newImage = m_item->currentImage();
        m_newPos = m_item->pos();
        m_newTransform = m_item->transform();
    }
}

void ImageEditCommand::apply(const QImage &image, const QPointF &pos, const QTransform &transform)
{
    if (!m_item)
        return;
    m_item->setImage(image);
    m_item->setPos(pos);
    m_item->setTransform(transform);
    if (m_scene)
        m_scene->selectionGeometryUpdated();
}

void ImageEditCommand::redo()
{
    // QUndoStack::push calls redo at once, while the edit already shows, so that first call only
    // clears the flag.
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    apply(m_newImage, m_newPos, m_newTransform);
}

void ImageEditCommand::undo()
{
    apply(m_previousImage, m_previousPos, m_previousTransform);
}
