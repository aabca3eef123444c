#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QTransform>

// The resolved paint and geometry state of one element, copied from its parent.
struct SvgStyle
{
    QTransform transform;           // user units to millimetres
    QColor colour = Qt::black;      // the colour shapes are sorted by
    bool fillNone = false;
    bool hasFill = true;
    bool hasStroke = false;
    // Under an element that declared fill and stroke none, and given no
    // paint of its own since: a shape here paints nothing.
    bool noPaint = false;
    Qt::FillRule fillRule = Qt::WindingFill;
    bool fromUse = false;           // drawn through a use element
    bool textGlyphs = false;        // text or glyph content
    double fontSize = -1.0;         // pixels at 96 per inch; -1 when unset
    bool hasClip = false;
    QPainterPath clip;              // millimetres
    int depth = 0;
    QString groupKey;
};
