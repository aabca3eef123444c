#pragma once

#include <QColor>
#include <QString>
#include <QTransform>

// One placed copy of a DXF block, recorded where its INSERT was read and
// expanded into paths once every block is known.
struct BlockInsert
{
    QString blockName;
    QTransform placement; // block coordinates to the owning set's coordinates
    QColor colour;        // the INSERT's own colour, for BYBLOCK/undefined paths
};
