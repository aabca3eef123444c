#pragma once

#include <QPointF>
#include <QString>

// The bed (reachable area) of each machine model, in mm, as the user may
// override it in the preferences. Stored under "MachineBed/<model>/width" and
// "MachineBed/<model>/height"; values outside 50..5000 mm are ignored.

struct BedSize
{
    double width = 0;
    double height = 0;
};

// The bed a model has until the user sets another: 1300 x 920 mm for model 2,
// 1500 x 2600 mm for model 3, 610 x 458 mm for every other id.
BedSize factoryBedSize(int model);

QString bedSizeKey(int model, const QString &dimension);
double readBedDimension(int model, const QString &dimension, double defaultValue);
double bedWidthForModel(int model);
double bedHeightForModel(int model);
// Stores both sizes, or nothing (false) when either lies outside 50..5000.
bool setBedSize(int model, double widthMm, double heightMm);
// Removes both sizes of a model so that its defaults apply again.
void clearBedSize(int model);

// The point of the infinite line through a and b nearest to p; a when a and b coincide.
QPointF closestPointOnLine(const QPointF &a, const QPointF &b, const QPointF &p);
