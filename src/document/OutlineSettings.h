#pragma once

#include <QList>
#include <QtGlobal>

class QDataStream;

// How a contour is cut. The field order is the order of the stream form.
struct OutlineSettings
{
    double cutSpeed = 30.0;            // mm/s
    double outlineTravelSpeed = 300.0; // mm/s
    double maxPower = 4.0;             // percent at full speed
    double minPower = 4.0;             // percent at slower speed
    qint32 outlineFrequency = 20000;   // Hz
    qint32 passes = 1;
    double zStepPerPass = 0.0;         // mm

    bool operator==(const OutlineSettings &other) const;
    bool operator!=(const OutlineSettings &other) const { return !(*this == other); }
};

// Writes the 48-byte form. Does not check the stream's status.
QDataStream &operator<<(QDataStream &stream, const OutlineSettings &settings);
QDataStream &operator>>(QDataStream &stream, OutlineSettings &settings);

// One record for several objects; an empty list gives a record of zeros.
OutlineSettings combineOutlineSettings(QList<OutlineSettings> settings);
