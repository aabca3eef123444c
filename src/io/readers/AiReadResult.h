#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>

// The artwork read from an Illustrator file, in the file's own units
// (points, y growing upwards). Colours, widths and layers are not kept.
struct AiReadResult
{
    QList<QPainterPath> outlines; // painted by a stroking operator
    QList<QPainterPath> fills;    // painted by a fill-only operator
    QRectF bounds;
    int textCount = 0;
    int pictureCount = 0;
    int clipCount = 0; // clipping masks, left out
    int leftOut = 0;   // shapes past GeometryBound, measured from the page
    bool cancelled = false;
    QStringList notes;
};
