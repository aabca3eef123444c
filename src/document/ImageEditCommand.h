#pragma once

#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QUndoCommand>

class HV_ImageItem;
class HV_QGraphicsScene;

// A picture edit the caller has already applied; the new picture, position
// and transform are read from the item when the command is made.
class ImageEditCommand : public QUndoCommand
{
public:
    ImageEditCommand(HV_QGraphicsScene *scene, HV_ImageItem *item, const QImage &previousImage,
                     const QPointF &previousPos, const QTransform &previousTransform, const QString &text,
                     QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    void apply(const QImage &image, const QPointF &pos, const QTransform &transform);

    HV_QGraphicsScene *m_scene;
    HV_ImageItem *m_item;
    QImage m_previousImage;
    QPointF m_previousPos;
    QTransform m_previousTransform;
    QImage m_newImage;
    QPointF m_newPos;
    QTransform m_newTransform;
    bool m_skipFirstRedo = true;
};
