/*
 * Draws a severity as a white symbol on a coloured disc, in a widget whose side is fixed at
 * construction from the DPI-scaled size. Painting goes from back to front: the disc, an extra ring
 * for Important, then the symbol. The colour comes from severityAccent and the symbol from the
 * switch, both chosen by m_severity.
 */
#include "help/SeverityBadge.h"

#include "app/DpiScaling.h"
#include "help/Notification.h"
#include "help/NotificationVisuals.h"

#include <QPainter>

SeverityBadge::SeverityBadge(int severity, int size, QWidget *parent)
    : QWidget(parent)
    , m_severity(severity)
{
    const int side = scaledForDpi(this, size);
    setFixedSize(side, side);
}

void SeverityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor accent = severityAccent(m_severity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(disc);
    if (m_severity == Notification::Important) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent.lighter(150), 1.2));
        painter.drawEllipse(disc.adjusted(-0.5, -0.5, 0.5, 0.5));
    }

    // One unit of the 24-unit grid the symbols use: a 24 pixel badge has a 22 pixel disc, so u is
    // about 0.92.
    const double u = disc.width() / 24.0;
    const QPointF c = disc.center();
    painter.setPen(QPen(Qt::white, 2.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Turns the pen off and leaves it off, so a case must draw its line before calling this.
    const auto dot = [&painter, u](const QPointF &centre) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, 1.5 * u, 1.5 * u);
    };
    switch (m_severity) {
    case Notification::Success: {
        const QPointF points[] = {c + QPointF(-5 * u, 0.5 * u), c + QPointF(-1.5 * u, 4 * u),
                                  c + QPointF(5.5 * u, -4 * u)};
        painter.drawPolyline(points, 3);
        break;
    }
    case Notification::Warning:
    case Notification::Important:
        painter.drawLine(c + QPointF(0, -5.5 * u), c + QPointF(0, 1.5 * u));
        dot(c + QPointF(0, 5 * u));
        break;
    case Notification::Problem:
        painter.drawLine(c + QPointF(-4 * u, -4 * u), c + QPointF(4 * u, 4 * u));
        painter.drawLine(c + QPointF(4 * u, -4 * u), c + QPointF(-4 * u, 4 * u));
        break;
    default:
        painter.drawLine(c + QPointF(0, -u), c + QPointF(0, 5.5 * u));
        dot(c + QPointF(0, -5 * u));
        break;
    }
}
