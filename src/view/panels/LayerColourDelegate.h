#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Paints a cut layer's cell: an outlined chip with the layer's "C" number,
// a swatch of the layer colour with its two-digit number, and a badge with
// the count of objects hidden one by one. Items without a colour are
// painted the usual way.
class LayerColourDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Data roles the cut-layer table fills.
    static constexpr int colourRole = Qt::UserRole + 1;
    static constexpr int chipTextRole = Qt::UserRole + 2;
    static constexpr int hiddenCountRole = Qt::UserRole + 3;

    // The background of a selected layer row, shared with the table's style.
    static QColor selectionColour();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
