/*
 * Draws a library card from its model index: the decoration role gives the picture, Qt::UserRole +
 * 1 the name and Qt::UserRole + 2 the size text. Painting goes from back to front, first the
 * rounded background, then the picture, then the two text lines. sizeHint and paint both branch on
 * listMode, and paint's fixed pixel offsets are fitted to the sizes sizeHint returns, so the two
 * have to be changed together.
 */
#include "library/CardDelegate.h"

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QStyle>

CardDelegate::CardDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // After paint's 4 px margin a tile leaves a card of 150 × 142: the picture area is then 134 ×
    // 92 and ends 4 px above the title.
    return listMode ? QSize(300, 64) : QSize(158, 150);
}

void CardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    const QRect card = option.rect.adjusted(4, 4, -4, -4);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // Selection wins over hovering. In list mode hovering changes the fill but not the outline.
    const QColor fill(selected ? QStringLiteral("#EEF5FE") : hovered ? QStringLiteral("#F7FAFF")
                                                                     : QStringLiteral("#FFFFFF"));
    QColor outline(QStringLiteral("#E4E7EC"));
    qreal outlineWidth = 1;
    if (selected) {
        outline = QColor(QStringLiteral("#1A73E8"));
        outlineWidth = 2;
    } else if (hovered && !listMode) {
        outline = QColor(QStringLiteral("#9DBFEF"));
    }
    const qreal radius = listMode ? 8 : 10;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), radius, radius);
    painter->fillPath(shape, fill);
    painter->setPen(QPen(outline, outlineWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QSize iconSize = listMode ? QSize(52, 42) : QSize(132, 96);
    const QPixmap picture = icon.isNull() ? QPixmap() : icon.pixmap(iconSize, QIcon::Normal, QIcon::Off);
    if (!picture.isNull()) {
        if (listMode) {
            painter->drawPixmap(QRect(card.left() + 8, card.top() + 5, 52, 42), picture);
        } else {
            const QRect area(card.left() + 8, card.top() + 8, card.width() - 16, card.height() - 50);
            // The pixmap's size is in device pixels, the card's in logical ones: 264 × 192 at
            // ratio 2 counts as 132 × 96, which is then fitted into 134 × 92 as 126 × 92.
            const QSize logical = (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
            const QSize fitted = logical.scaled(area.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(0, 0), fitted);
            target.moveCenter(area.center());
            painter->drawPixmap(target, picture);
        }
    }

    const QFont base = option.widget ? option.widget->font() : option.font;
    QFont titleFont = base;
    titleFont.setBold(true);
    titleFont.setPixelSize(12);
    QFont subtitleFont = base;
    subtitleFont.setPixelSize(11);
    const QString name = index.data(Qt::UserRole + 1).toString();
    const QString size = index.data(Qt::UserRole + 2).toString();
    // Not card.bottom(), which for a QRect is one pixel less than top plus height.
    const int bottom = card.top() + card.height();

    QRect titleRect;
    QRect subtitleRect;
    Qt::Alignment alignment;
    QString subtitle = size;
    if (listMode) {
        titleRect = QRect(card.left() + 70, card.top() + 9, card.width() - 78, 18);
        subtitleRect = QRect(card.left() + 70, card.top() + 31, card.width() - 78, 16);
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else {
        titleRect = QRect(card.left() + 8, bottom - 38, card.width() - 16, 16);
        subtitleRect = QRect(card.left() + 8, bottom - 22, card.width() - 16, 14);
        alignment = Qt::AlignCenter;
        // A tile shows dots while the size is unknown; a list row leaves the line empty.
        if (subtitle.isEmpty())
            subtitle = QStringLiteral("...");
    }
    painter->setFont(titleFont);
    painter->setPen(QColor(QStringLiteral("#1F2937")));
    painter->drawText(titleRect, alignment, QFontMetrics(titleFont).elidedText(name, Qt::ElideRight, titleRect.width()));
    painter->setFont(subtitleFont);
    painter->setPen(QColor(QStringLiteral("#3C4450")));
    painter->drawText(subtitleRect, alignment, subtitle);

    painter->restore();
}
