#pragma once

#include <QStyledItemDelegate>

// Gives the rows of a combo box's popup list a comfortable minimum height, so
// that the entries are easy to hit whatever the style's natural row height.
class ComboPopupDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ComboPopupDelegate(int minimumHeight, QObject *parent = nullptr);

    int minimumHeight() const { return m_minimumHeight; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_minimumHeight;
};
