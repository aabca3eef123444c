#pragma once

#include <QGraphicsItem>
#include <QRectF>

class HV_SelectionBox;

// One handle of the selection frame: roles 0 to 7 scale or rotate from the
// frame's corners and edge middles, role 8 is the movable pivot. Handles
// keep their size in device pixels at every zoom.
class HV_SelectionHandle : public QGraphicsItem
{
public:
    enum { Type = UserType + 2 };

    HV_SelectionHandle(int role, HV_SelectionBox *frame);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    int role() const { return m_role; }
    void updateCursor();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    HV_SelectionBox *m_frame;
    int m_role;
    bool m_hovered = false;
    bool m_rotating = false;
    bool m_pivotDrag = false;
    QRectF m_pressFrame;
    QPointF m_pressAnchor;
    QPointF m_pressPosition;
    QPointF m_pressPivot;
    QPointF m_grabOffset;
};
