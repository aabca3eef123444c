/*
 * Paints a tool button by hand: the style draws an empty frame, then icon and text go on top as
 * one group. paintEvent asks fitLabel what the present width allows and centres the result. Both
 * measure with the widget's font and iconGap, so a change to one sum must be made in the other.
 */
#include "machine/panels/CenteredActionButton.h"

#include "app/DpiScaling.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

CenteredActionButton::CenteredActionButton(QWidget *parent)
    : QToolButton(parent)
{
}

int CenteredActionButton::iconGap() const
{
    return scaledForDpi(this, 7);
}

CenteredActionButton::Fit CenteredActionButton::fitLabel() const
{
    const QFontMetrics metrics(font());
    const int iconWidth = iconSize().width();
    const int gap = iconGap();
    // In unscaled pixels, a 100 wide button leaves 88 here; with a 24 icon and a gap of 7, text up
    // to 57 wide stays whole.
    const int available = qMax(0, width() - 2 * scaledForDpi(this, 6));
    const int needed = metrics.horizontalAdvance(text()) + gap + iconWidth;
    Fit fit;
    fit.text = text();
    if (available >= needed)
        return fit;
    fit.text = metrics.elidedText(text(), Qt::ElideRight, qMax(0, available - iconWidth - gap));
    // The ellipsis counts as a character, so one letter plus ellipsis has size 2 and gives up the
    // icon for more text.
    if (fit.text.size() < 3) {
        fit.withIcon = false;
        fit.text = metrics.elidedText(text(), Qt::ElideRight, available);
    }
    return fit;
}

void CenteredActionButton::paintFrame(QStylePainter &painter)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Text and icon are emptied so that the style doesn't draw its own label under the group.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

bool CenteredActionButton::isHovered() const
{
    return isEnabled() && underMouse();
}

QPixmap CenteredActionButton::statePixmap() const
{
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : isHovered() ? QIcon::Active : QIcon::Normal;
    return icon().pixmap(iconSize(), mode, QIcon::Off);
}

void CenteredActionButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    paintFrame(painter);

    QColor textColour(0x1C, 0x2C, 0x5C);
    if (!isEnabled())
        textColour = QColor(0x9A, 0xA3, 0xAF);
    else if (isHovered() || isDown())
        textColour = QColor(0x1F, 0x56, 0xC4);
    painter.setPen(textColour);
    painter.setFont(font());

    const Fit fit = fitLabel();
    if (!fit.withIcon) {
        painter.drawText(rect(), Qt::AlignCenter, fit.text);
        return;
    }
    const QPixmap pixmap = statePixmap();
    const int textWidth = QFontMetrics(font()).horizontalAdvance(fit.text);
    const int iconWidth = iconSize().width();
    const int x = (width() - (textWidth + iconGap() + iconWidth)) / 2;
    // Pixmap height is in device pixels; at a ratio of 2, 48 of them cover 24 on the widget.
    const int pixmapHeight = qRound(pixmap.height() / pixmap.devicePixelRatio());
    painter.drawPixmap(x, (height() - pixmapHeight) / 2, pixmap);
    painter.drawText(QRect(x + iconWidth + iconGap(), 0, textWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, fit.text);
}
