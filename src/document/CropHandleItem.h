#pragma once

#include <QGraphicsRectItem>

class CropBoxItem;

// One corner handle of a crop box (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left); dragging it with the left button resizes the box.
class CropHandleItem : public QGraphicsRectItem
{
public:
    CropHandleItem(int corner, QGraphicsItem *parent);

    int corner() const { return m_corner; }
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    CropBoxItem *m_box;
    int m_corner;
    bool m_dragging = false;
};
