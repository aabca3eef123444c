#pragma once

#include <QList>
#include <QMetaType>
#include <QPolygonF>

// One block of a previewed job as the preview draws it, in block order:
// the scan lines of an engraving or the outlines of a cut, in mm on the bed.
struct JobPass
{
    // One scan line: its stretch and the burn intervals on it.
    struct Row
    {
        double y = 0.0;
        double xFrom = 0.0; // the lower end, whatever the direction
        double xTo = 0.0;
        QList<double> spans; // from and to of each burn interval, in turn
    };

    qint32 kind = 0;  // 2 cut, 1 image, 0 fill
    qint32 layer = -1; // the block's cut layer, -1 when unknown
    double speed = 0.0;       // mm/s, as the block asks
    double travelSpeed = 0.0; // mm/s
    double power = 0.0;       // percent, the block's maximum
    qint32 direction = 0;     // engravings: 0 left to right, 1 right to left, 2 or more alternate
    bool overscan = false;    // engravings: lines run up beyond their ends
    double reverseOffset = 0.0; // engravings, alternating lines: mm
    QList<Row> rows;          // engravings
    QList<QPolygonF> outlines; // cuts, each in cutting order
};

Q_DECLARE_METATYPE(JobPass)
