#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QString>

// Paths of one colour, kind and group, in millimetres.
struct SvgPathGroup
{
    enum Kind {
        Outline = 0,  // the shape has a visible stroke
        Filled = 1,   // fill without outline
        Text = 2,     // fill without outline from text or a glyph symbol
        Gradient = 3, // a merged gradient
    };

    QColor colour;          // invalid when the shape had no colour
    QList<QPainterPath> paths;
    QString groupKey;       // "/3/7": enclosing g elements, outermost first
    int kind = Outline;
};
