/*
 * Raises a row's height to the minimum and leaves its width alone: with a minimum of 30, 22
 * becomes 30 and 36 stays.
 */
#include "view/panels/ComboPopupDelegate.h"

ComboPopupDelegate::ComboPopupDelegate(int minimumHeight, QObject *parent)
    : QStyledItemDelegate(parent), m_minimumHeight(minimumHeight)
{
}

QSize ComboPopupDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (size.height() < m_minimumHeight)
        size.setHeight(m_minimumHeight);
    return size;
}
