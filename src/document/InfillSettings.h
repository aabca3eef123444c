#pragma once

#include <QList>
#include <QtGlobal>

class QDataStream;

// How an area or an image is engraved row by row. The field order is the
// order of the stream form stored in documents and preset files.
struct InfillSettings
{
    double engraveSpeed = 500.0;      // mm/s
    double infillTravelSpeed = 300.0; // mm/s
    double infillPower = 4.0;         // percent
    qint32 infillFrequency = 20000;   // Hz
    qint32 dotTime = 100;             // microseconds per image dot
    qint32 scanlinesPerInch = 264;
    qint32 endToEnd = 2;              // check state
    qint32 drawPattern = 2;           // 0..5, see drawPatternName()
    double reverseOffset = 0.3;       // mm, may be negative
    qint32 bandSelection = 2;         // check state
    qint32 airAssist = 2;             // check state

    bool operator==(const InfillSettings &other) const;
    bool operator!=(const InfillSettings &other) const { return !(*this == other); }
};

// Writes all eleven fields (60 bytes). Does not check the stream's status.
QDataStream &operator<<(QDataStream &stream, const InfillSettings &settings);

// Reads the fields as stored; the last field only while the preset stream
// version is not 0 (otherwise it becomes 2 and nothing is consumed).
QDataStream &operator>>(QDataStream &stream, InfillSettings &settings);

// One record for several objects: fields that differ become "mixed".
InfillSettings combineInfillSettings(QList<InfillSettings> settings);

// The display name of a draw pattern index ("TD - Both" ...); empty when out of range.
QString drawPatternName(int pattern);
