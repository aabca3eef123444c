#include "document/HV_QGraphicsTextItem.h"

#include "document/HV_TextItem.h"

#include <QKeyEvent>
#include <QGraphicsSceneMouseEvent>
#include <QStyleOptionGraphicsItem>

HV_QGraphicsTextItem::HV_QGraphicsTextItem(QGraphicsItem *parent)
    : QGraphicsTextItem(QString(), parent)
{
    setDefaultTextColor(QColor(215, 75, 65));
    setFlag(ItemIsSelectable, false);
    setFlag(ItemIsMovable, false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAcceptedMouseButtons(Qt::NoButton);
}

void HV_QGraphicsTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (auto *text = dynamic_cast<HV_TextItem *>(parentItem()))
        text->refreshTextColour();
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);
}

void HV_QGraphicsTextItem::focusOutEvent(QFocusEvent *event)
{
    QGraphicsTextItem::focusOutEvent(event);
    if (!editSessionOpen)
        return;
    if (auto *text = dynamic_cast<HV_TextItem *>(parentItem())) {
        text->endEditing();
        emit text->editingFinished();
    }
}

void HV_QGraphicsTextItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (auto *text = dynamic_cast<HV_TextItem *>(parentItem())) {
            text->endEditing();
            emit text->editingFinished();
        }
        event->accept();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void HV_QGraphicsTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    auto *text = dynamic_cast<HV_TextItem *>(parentItem());
    if (text && !text->isEditing()) {
        text->beginEditing(event);
        event->accept();
        return;
    }
    QGraphicsTextItem::mouseDoubleClickEvent(event);
}
