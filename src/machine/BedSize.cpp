/*
 * Keeps a bed size per machine model in QSettings and falls back to the factory size when the
 * stored one is missing or out of range. Writing and reading apply the same range check and build
 * their keys through bedSizeKey, so they meet at the same entries. A separate helper projects a
 * point onto a line.
 */
#include "machine/BedSize.h"

#include <QSettings>

namespace {

constexpr double minimumBedSize = 50.0;
constexpr double maximumBedSize = 5000.0;

// Both limits are accepted, and a NaN fails the comparisons.
bool validBedSize(double value)
{
    return value >= minimumBedSize && value <= maximumBedSize;
}

} // namespace

BedSize factoryBedSize(int model)
{
    switch (model) {
    case 2:
        return {1300.0, 920.0};
    case 3:
        return {1500.0, 2600.0};
    default:
        return {610.0, 458.0};
    }
}

QString bedSizeKey(int model, const QString &dimension)
{
    return QStringLiteral("MachineBed/%1/%2").arg(model).arg(dimension);
}

// Text that is no number converts to 0 and so yields the default too. The default itself is
// returned unchecked.
double readBedDimension(int model, const QString &dimension, double defaultValue)
{
    const double value = QSettings().value(bedSizeKey(model, dimension), defaultValue).toDouble();
    return validBedSize(value) ? value : defaultValue;
}

double bedWidthForModel(int model)
{
    return readBedDimension(model, QStringLiteral("width"), factoryBedSize(model).width);
}

double bedHeightForModel(int model)
{
    return readBedDimension(model, QStringLiteral("height"), factoryBedSize(model).height);
}

bool setBedSize(int model, double widthMm, double heightMm)
{
    // Both sizes are checked before either is written, so a refused pair leaves the stored one
    // whole.
    if (!validBedSize(widthMm) || !validBedSize(heightMm))
        return false;
    QSettings settings;
    settings.setValue(bedSizeKey(model, QStringLiteral("width")), widthMm);
    settings.setValue(bedSizeKey(model, QStringLiteral("height")), heightMm);
    return true;
}

void clearBedSize(int model)
{
    QSettings settings;
    settings.remove(bedSizeKey(model, QStringLiteral("width")));
    settings.remove(bedSizeKey(model, QStringLiteral("height")));
}

QPointF closestPointOnLine(const QPointF &a, const QPointF &b, const QPointF &p)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double g = dx * dx + dy * dy;
    // g is the squared length, so points less than 0.0001 apart count as one, which avoids
    // dividing by almost zero.
    if (g < 1e-8)
        return a;
    // t is not clamped to 0..1: with a (0,0), b (10,0) and p (15,5) it is 1.5, giving (15,0),
    // beyond b.
    const double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / g;
    return QPointF(a.x() + t * dx, a.y() + t * dy);
}
