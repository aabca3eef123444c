#pragma once

#include <QStyledItemDelegate>

// Paints the library's cards: a rounded card with the preview, the name and
// the size, as tiles or as list rows.
class CardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CardDelegate(QObject *parent = nullptr);

    bool listMode = false;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
