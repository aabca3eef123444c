/*
 * Paints one table cell by hand when its item carries a valid colour, and hands the cell to the
 * base delegate otherwise. From left to right it draws an outlined chip with text, a filled swatch
 * with a number on it, and a count badge over the swatch's top-right corner. All content comes
 * from the item's data roles at paint time; the delegate keeps no state.
 */
#include "view/panels/LayerColourDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor chipColour(0x1A, 0x73, 0xE8);
const QColor badgeColour(120, 120, 128);

} // namespace

QColor LayerColourDelegate::selectionColour()
{
    return QColor(0xEA, 0xF2, 0xFE);
}

void LayerColourDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QVariant colourData = index.data(colourRole);
    const QColor colour = colourData.canConvert<QColor>() ? colourData.value<QColor>() : QColor();
    if (!colour.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    const QRect r = option.rect;
    // The base class is not called on this path, so the selection background has to be filled
    // here.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(r, selectionColour());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Leaves 5 pixels above and below, up to a height of 28. A 30-pixel row gives h = 20 at top +
    // 5; a 40-pixel row gives h = 28 at top + 6.
    const int h = std::min(r.height() - 10, 28);
    const int t = r.top() + (r.height() - h) / 2;
    const QRect chip(r.left() + 6, t, 42, h);
    const QRect swatch(r.left() + 56, t, 32, h);

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(chipColour, 1.2));
    // Insetting by half the 1.2 pen width keeps the whole stroke inside the chip.
    painter->drawRoundedRect(QRectF(chip).adjusted(0.6, 0.6, -0.6, -0.6), 5, 5);
    painter->setPen(chipColour);
    painter->drawText(chip, Qt::AlignCenter, index.data(chipTextRole).toString());

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(swatch, 5, 5);

    const QString number = index.data(Qt::DisplayRole).toString();
    if (!number.isEmpty()) {
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        // White on dark colours, black on light ones: (0, 0, 128) has a lightness near 64 and gets
        // white.
        painter->setPen(colour.lightness() < 128 ? Qt::white : Qt::black);
        painter->drawText(swatch, Qt::AlignCenter, number);
    }

    const int hidden = index.data(hiddenCountRole).toInt();
    if (hidden > 0) {
        QFont badgeFont = option.font;
        badgeFont.setBold(true);
        // pixelSize() is -1 for a font set in points, hence the fallback to 11. A 13-pixel font
        // gives 11, a 9-pixel one stops at 8.
        badgeFont.setPixelSize(option.font.pixelSize() > 0 ? std::max(option.font.pixelSize() - 2, 8) : 11);
        const QFontMetrics metrics(badgeFont);
        const QString text = hidden <= 9 ? QString::number(hidden) : QStringLiteral("9+");
        const int d = std::max(metrics.horizontalAdvance(text) + 6, metrics.height());
        // Centres the badge on the swatch's right edge and lifts it a quarter of its size above
        // the top.
        const QRect badge(swatch.right() - d / 2, swatch.top() - d / 4, d, d);
        painter->setFont(badgeFont);
        painter->setPen(QPen(option.palette.base().color(), 1.5));
        painter->setBrush(badgeColour);
        painter->drawEllipse(badge);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
    }
    painter->restore();
}
