/*
 * Turns a severity number into accent, fill and border colours, and paints a bell in a colour the
 * caller picks. The three colour functions share one lookup, so a number picks the same table row
 * in each. The bell is laid out in fixed units and fitted to its target by the painter's
 * transform.
 */
#include "help/NotificationVisuals.h"

#include <QPainter>
#include <QPainterPath>

namespace {

struct SeverityColours
{
    const char *accent;
    const char *fill;
    const char *border;
};

const SeverityColours &severityColours(int severity)
{
    static const SeverityColours table[] = {
        {"#1A73E8", "#EAF2FE", "#C9DDFB"}, {"#1E8E3E", "#E8F7EE", "#B9E4CB"}, {"#E8890C", "#FFF4DC", "#F6DFA4"},
        {"#D93025", "#FDECEA", "#F4BDB7"}, {"#B3261E", "#FBE2DF", "#EBA9A2"},
    };
    return table[severity >= 0 && severity <= 4 ? severity : 0];
}

} // namespace

QColor severityAccent(int severity)
{
    return QColor(QLatin1String(severityColours(severity).accent));
}

QColor severityFill(int severity)
{
    return QColor(QLatin1String(severityColours(severity).fill));
}

QColor severityBorder(int severity)
{
    return QColor(QLatin1String(severityColours(severity).border));
}

void drawBellGlyph(QPainter *painter, const QRectF &target, const QColor &colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(target.topLeft());
    // Scales the pen too: in a 48 by 48 target the factor is 2 and the 1.6 outline comes out 3.2
    // wide. A target that is not square stretches the bell.
    painter->scale(target.width() / 24.0, target.height() / 24.0);
    QPainterPath body(QPointF(12, 3));
    body.cubicTo(QPointF(8, 3), QPointF(5.5, 6), QPointF(5.5, 10));
    body.lineTo(5.5, 14.5);
    body.lineTo(3.5, 17.5);
    body.lineTo(20.5, 17.5);
    body.lineTo(18.5, 14.5);
    body.lineTo(18.5, 10);
    body.cubicTo(QPointF(18.5, 6), QPointF(16, 3), QPointF(12, 3));
    body.closeSubpath();
    const QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(colour.lighter(300));
    painter->drawPath(body);
    painter->setBrush(colour);
    painter->drawEllipse(QRectF(9.8, 18, 4.4, 4));
    painter->restore();
}
