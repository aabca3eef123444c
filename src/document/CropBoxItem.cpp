/*
 * Keeps a crop frame whose size lives in its local rectangle and whose place lives in the item's
 * position. A corner drag arrives as a scene point, is turned into local coordinates and rewrites
 * the rectangle, after which the four child handles are set on the new corners. Handles are
 * numbered clockwise from the top-left, and the switch, the corner table and the handle array all
 * rely on that order.
 */
#include "document/CropBoxItem.h"

#include "document/CropHandleItem.h"

#include <QBrush>
#include <QCursor>
#include <QPen>

const QColor CropBoxItem::cropFrameColour(QStringLiteral("#3D8BFD"));

CropBoxItem::CropBoxItem(const QRectF &rect, QGraphicsItem *parent)
    : QGraphicsRectItem(QRectF(0, 0, rect.width(), rect.height()), parent)
{
    // The offset goes into the position alone: a rect at (10, 20) sized 30 by 40 becomes local (0,
    // 0, 30, 40).
    setPos(rect.topLeft());
    QPen pen(cropFrameColour, 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    setPen(pen);
    setBrush(Qt::NoBrush);
    setFlag(ItemIsMovable, true);
    setFlag(ItemIsSelectable, false);
    setFlag(ItemSendsGeometryChanges, true);
    setZValue(1001);
    setCursor(Qt::SizeAllCursor);
    for (int corner = 0; corner < 4; ++corner)
        m_handles[size_t(corner)] = new CropHandleItem(corner, this);
    updateHandles();
}

QRectF CropBoxItem::sceneRect() const
{
    return mapRectToScene(rect());
}

void CropBoxItem::resizeFromCorner(int corner, const QPointF &scenePos)
{
    const QPointF p = mapFromScene(scenePos);
    QRectF r = rect();
    switch (corner) {
    case 0: r.setLeft(p.x()); r.setTop(p.y()); break;
    case 1: r.setRight(p.x()); r.setTop(p.y()); break;
    case 2: r.setRight(p.x()); r.setBottom(p.y()); break;
    case 3: r.setLeft(p.x()); r.setBottom(p.y()); break;
    default: return;
    }
    // A corner dragged past its opposite gives a negative size: left 0 with right -5 becomes left
    // -5, width 5, so the size test below sees positive numbers.
    r = r.normalized();
    if (r.width() < 1.0 || r.height() < 1.0)
        return;
    setRect(r);
    updateHandles();
}

void CropBoxItem::updateHandles()
{
    const QRectF r = rect();
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    for (int i = 0; i < 4; ++i) {
        if (m_handles[size_t(i)])
            m_handles[size_t(i)]->setPos(corners[i]);
    }
}

CropHandleItem *CropBoxItem::handle(int corner) const
{
    return corner >= 0 && corner < 4 ? m_handles[size_t(corner)] : nullptr;
}

QVariant CropBoxItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged)
        updateHandles();
    return QGraphicsRectItem::itemChange(change, value);
}
