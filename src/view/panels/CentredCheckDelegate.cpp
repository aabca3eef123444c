/*
 * Splits the drawing of a cell in two: the base class paints background and text with the check
 * indicator removed by initStyleOption(), then paint() adds its own box in the centre.
 */
#include "view/panels/CentredCheckDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>

void CentredCheckDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
}

bool CentredCheckDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Returning true marks the event as handled, so the base class never sees it.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void CentredCheckDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant state = index.data(Qt::CheckStateRole);
    // An item without a check state gets no box.
    if (!state.isValid())
        return;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionButton check;
    // A partially checked item is drawn like an unchecked one.
    check.state = QStyle::State_Enabled | (state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    check.direction = option.direction;
    // The style is asked just for the size of the box; the position comes from the cell.
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &check, option.widget);
    check.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, indicator.size(), option.rect);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);
}
