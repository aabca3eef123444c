/*
 * Paints a bell button with a count badge and opens the notice list on a click. The count is read
 * from the notification centre at each paint and is not cached here; the centre's changed signal
 * schedules the repaint. A click marks the notices read before the panel is shown.
 */
#include "help/NotificationBell.h"

#include "app/DpiScaling.h"
#include "help/NotificationCenter.h"
#include "help/NotificationPanel.h"
#include "help/NotificationVisuals.h"

#include <QPainter>

// The centre must be non-null and outlive the button, because painting and clicking dereference it
// without a check.
NotificationBell::NotificationBell(NotificationCenter *centre, QWidget *parent)
    : QToolButton(parent)
    , m_centre(centre)
{
    setObjectName(QStringLiteral("notificationBell"));
    setFixedSize(38, 38);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Notifications"));
    setAccessibleName(tr("Notifications"));
    setAutoRaise(true);
    m_panel = new NotificationPanel(m_centre, this);
    connect(this, &QToolButton::clicked, this, &NotificationBell::openPanel);
    connect(m_centre, &NotificationCenter::changed, this, QOverload<>::of(&QWidget::update));
}

QString NotificationBell::badgeText() const
{
    const int count = m_centre->unreadWarningCount();
    if (count <= 0)
        return QString();
    // Nine unread warnings give "9" and ten give "9+", so the badge text stays within two
    // characters.
    return count >= 10 ? QStringLiteral("9+") : QString::number(count);
}

void NotificationBell::openPanel()
{
    // When notices were unread, this emits changed, which schedules the repaint that drops the
    // badge. A hidden panel ignores that signal and is filled by popupAt instead.
    m_centre->markAllRead();
    m_panel->popupAt(mapToGlobal(QPoint(width(), height() + 2)));
}

void NotificationBell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#EEF1F5")));
        painter.drawRoundedRect(QRectF(2, 2, width() - 4, height() - 4), 10, 10);
    }
    const double side = 0.62 * height();
    // At a height of 38 the side is 23.56, which leaves 7.22 on each side and centres the glyph.
    drawBellGlyph(&painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                  QColor(QStringLiteral("#1F2937")));
    const QString badge = badgeText();
    if (badge.isEmpty())
        return;
    const int d = scaledForDpi(this, 16);
    const int m = scaledForDpi(this, 3);
    const QRect disc(width() - d - m, m, d, d);
    painter.setPen(QPen(QColor(QStringLiteral("#FFFFFF")), 1.5));
    painter.setBrush(QColor(QStringLiteral("#D93025")));
    painter.drawEllipse(disc);
    QFont badgeFont = font();
    badgeFont.setPixelSize(scaledForDpi(this, 10));
    badgeFont.setWeight(75);
    painter.setFont(badgeFont);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, badge);
}
