/*
 * Draws the pop-up card and brings it on screen in two rounds of measuring and placing. Showing
 * settles styles and layout first, because the position is worked out from the window's final
 * width and height. The 12 and 10 pixel insets used for painting are used again for placement, so
 * the two must change together.
 */
#include "machine/panels/PopupSurface.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace {

// Style sheets can change fonts and padding, so the whole tree is polished before any size hint is
// read.
void polishPopupTree(QWidget *widget)
{
    widget->ensurePolished();
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->ensurePolished();
}

int popupScaledAgainst(const QWidget *parent, int px)
{
    return parent ? scaledForDpi(parent, px) : px;
}

} // namespace

PopupSurface::PopupSurface(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFrameShape(QFrame::NoFrame);
}

void PopupSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(12, 10, width() - 24, height() - 24);
    painter.setPen(Qt::NoPen);
    // Ten overlapping passes, outermost and faintest first, heavier below.
    for (int n = 10; n >= 1; --n) {
        // The 3 pixel drop keeps the shadow inside the window: at n = 10 the band starts 2 from
        // the left and 3 from the top, and ends 1 short of the bottom.
        const QRectF band(card.x() - n, card.y() + 3 - n, card.width() + 2 * n, card.height() + 2 * n);
        // Alpha runs from 4 at the outermost pass to 13 at the innermost, adding up where passes
        // overlap.
        painter.setBrush(QColor(16, 24, 40, 14 - n));
        painter.drawRoundedRect(band, 12 + n, 12 + n);
    }
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter.setPen(QPen(QColor(0xE4, 0xE7, 0xEC), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(card, 12, 12);
}

void PopupSurface::placeAt(const QPoint &anchor)
{
    // Undoes the card's inset: a 224 wide window anchored at 500 starts at 288, so its card spans
    // 300 to 500.
    int x = anchor.x() - width() + 12;
    int y = anchor.y() - 10;
    // An anchor on no screen leaves the position unclamped.
    if (QScreen *screen = QGuiApplication::screenAt(anchor)) {
        // QRect's right() and bottom() are the last pixel inside, hence the + 1 below.
        const QRect area = screen->availableGeometry();
        // Left and top last: a pop-up larger than the area keeps its top-left corner in it.
        x = std::max(std::min(x, area.right() - width() + 1), area.left());
        y = std::max(std::min(y, area.bottom() - height() + 1), area.top());
    }
    move(x, y);
    show();
}

void PopupSurface::showAt(const QPoint &anchor)
{
    polishPopupTree(this);
    if (QLayout *box = layout()) {
        box->invalidate();
        box->activate();
    }
    adjustSize();
    placeAt(anchor);
    // The size may only settle once the window is shown.
    if (QLayout *box = layout())
        box->activate();
    adjustSize();
    placeAt(anchor);
}

QToolButton *PopupSurface::makeIconButton(int glyph, const QString &toolTip, QWidget *parent, const QColor &colour,
                                          int size)
{
    auto *button = new QToolButton(parent);
    const int iconSide = popupScaledAgainst(parent, size);
    button->setIcon(Glyphs::icon(glyph, colour, iconSide));
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    const int side = popupScaledAgainst(parent, size + 14);
    // Half the side makes the hover background a circle: size 18 gives side 32 and radius 16
    // before scaling.
    const int radius = popupScaledAgainst(parent, (size + 14) / 2);
    button->setFixedSize(side, side);
    button->setStyleSheet(QStringLiteral("QToolButton{border:0px;border-radius:%1px;background:transparent;}"
                                         "QToolButton:hover{background:#EEF1F5;}"
                                         "QToolButton:pressed{background:#E1E6ED;}")
                              .arg(radius));
    return button;
}

QPixmap popupGlyphPixmap(int glyph, const QColor &colour, int size)
{
    return Glyphs::icon(glyph, colour, size).pixmap(size, size, QIcon::Normal, QIcon::Off);
}
