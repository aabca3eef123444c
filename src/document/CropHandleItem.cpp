/*
 * Draws a 3 by 3 square centred on its own origin, so that placing it at a corner centres it
 * there, and turns left-button drags into resizes of the parent frame. It never moves itself: the
 * frame repositions it after each accepted resize.
 */
#include "document/CropHandleItem.h"

#include "document/CropBoxItem.h"

#include <QBrush>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPen>

CropHandleItem::CropHandleItem(int corner, QGraphicsItem *parent)
    : QGraphicsRectItem(QRectF(-1.5, -1.5, 3.0, 3.0), parent)
    , m_box(static_cast<CropBoxItem *>(parent))
    , m_corner(corner)
{
    QPen pen(CropBoxItem::cropFrameColour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    setPen(pen);
    setBrush(Qt::white);
    setFlag(ItemIsMovable, false);
    setFlag(ItemIsSelectable, false);
    setCursor(corner == 0 || corner == 2 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
}

void CropHandleItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The base class would ignore this press, as the handle is neither movable nor selectable,
        // and the moves would then not reach it.
        event->accept();
        return;
    }
    QGraphicsRectItem::mousePressEvent(event);
}

void CropHandleItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_dragging && m_box) {
        m_box->resizeFromCorner(m_corner, event->scenePos());
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseMoveEvent(event);
}

void CropHandleItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    m_dragging = false;
    QGraphicsRectItem::mouseReleaseEvent(event);
}
