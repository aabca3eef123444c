/*
 * Builds the text of the commands sent over the serial line and works out how long to wait for the
 * answer to one of them. The builders keep no state and only format their arguments. ackWaitMs
 * goes the other way: it recognises a command by its text, takes speed and distances back out of
 * it and turns them into a wait. The patterns there and the formats of the move and frame builders
 * therefore have to change together, or a long motion falls through to a wait of a few seconds.
 */
#include "machine/SerialProtocol.h"

#include <QPointF>
#include <QRectF>
#include <QRegularExpression>
#include <QString>

#include <cmath>

namespace {

// Fixed notation has no exponent, which the digits-and-point patterns in ackWaitMs could not
// match.
QString serialFixed2(double value)
{
    return QString::number(value, 'f', 2); // C locale whatever the user's
}

// Truncated to whole milliseconds after clamping, so that a huge distance
// cannot overflow the integer.
int clampedWait(double ms, double low, double high)
{
    return int(std::trunc(qBound(low, ms, high)));
}

} // namespace

namespace SerialProtocol {

int ackWaitMs(const QString &head)
{
    if (head.isEmpty())
        return 2000;

    // Matching is case-sensitive: small x, y, s mark an absolute move, capitals a relative one.
    static const QRegularExpression absoluteMove(QStringLiteral("^x(-?[\\d.]+)y(-?[\\d.]+)s([\\d.]+)e$"));
    static const QRegularExpression relativeMove(QStringLiteral("^X(-?[\\d.]+)Y(-?[\\d.]+)S([\\d.]+)e$"));
    // Not anchored at the end, since the head may be cut off after the "l".
    static const QRegularExpression frame(
        QStringLiteral("^B(-?[\\d.]+)y(-?[\\d.]+)w([\\d.]+)h([\\d.]+)s([\\d.]+)l"));

    QRegularExpressionMatch match = absoluteMove.match(head);
    if (match.hasMatch()) {
        const double speed = match.captured(3).toDouble();
        // The firmware does not say how far the head is from the target, so
        // the wait assumes a long travel.
        const double ms = speed > 1 ? 2000.0 / speed * 1500.0 + 5000.0 : 600000.0;
        return clampedWait(ms, 10000, 600000);
    }
    match = relativeMove.match(head);
    if (match.hasMatch()) {
        const double distance = std::hypot(match.captured(1).toDouble(), match.captured(2).toDouble());
        const double speed = match.captured(3).toDouble();
        // "X300.00Y400.00S50e" covers 500, so 500 / 50 * 1500 + 5000 = 20000 ms. A speed of 1 or
        // less is not divided by, which also keeps out zero.
        const double ms = (speed > 1 ? distance / speed : distance) * 1500.0 + 5000.0;
        return clampedWait(ms, 10000, 600000);
    }
    match = frame.match(head);
    if (match.hasMatch()) {
        const double perimeter = 2.0 * (match.captured(3).toDouble() + match.captured(4).toDouble());
        const double speed = match.captured(5).toDouble();
        // A 100 by 50 frame at speed 10 gives 300 / 10 * 1500 + 10000 = 55000 ms, which the lower
        // bound raises to 300000.
        const double ms = (speed > 1 ? perimeter / speed : perimeter) * 1500.0 + 10000.0;
        return clampedWait(ms, 300000, 900000);
    }

    switch (head.at(0).unicode()) {
    case 'M':
    case 'N':
        return 5000;
    case 'V':
    case 'W':
        return 3000;
    case 'Z':
        return 20000;
    default:
        return 2000;
    }
}

QString speedCommand(int speed)
{
    return QStringLiteral("S%1e").arg(speed);
}

// The power travels as one character and not as digits: 65 gives "LAe".
QString laserPowerCommand(int power)
{
    return QLatin1Char('L') + QChar(ushort(power & 0xFF)) + QLatin1Char('e');
}

QString rotaryCommand(bool enabled)
{
    return enabled ? QStringLiteral("R1e") : QStringLiteral("R0e");
}

QString relativeMoveCommand(const QPointF &distance, int speed)
{
    return QStringLiteral("X%1Y%2S%3e").arg(serialFixed2(distance.x()), serialFixed2(distance.y()), QString::number(speed));
}

QString absoluteMoveCommand(const QPointF &target, int speed)
{
    return QStringLiteral("x%1y%2s%3e").arg(serialFixed2(target.x()), serialFixed2(target.y()), QString::number(speed));
}

QString zMoveCommand(double distance)
{
    return QStringLiteral("Z%1e").arg(serialFixed2(distance));
}

QString frameCommand(const QRectF &rect, double speed, double power)
{
    return QStringLiteral("B%1y%2w%3h%4s%5l%6e")
        .arg(serialFixed2(rect.x()), serialFixed2(rect.y()), serialFixed2(rect.width()), serialFixed2(rect.height()),
             serialFixed2(speed), serialFixed2(power));
}

QString runJobHeader(int length)
{
    return QStringLiteral("M%1e").arg(length);
}

// The length becomes a string first because the arg overload that fills all places in one pass
// takes only strings.
QString storeJobHeader(int length, const QRectF &outline)
{
    return QStringLiteral("N%1x%2y%3w%4h%5e")
        .arg(QString::number(length), serialFixed2(outline.x()), serialFixed2(outline.y()), serialFixed2(outline.width()),
             serialFixed2(outline.height()));
}

} // namespace SerialProtocol
