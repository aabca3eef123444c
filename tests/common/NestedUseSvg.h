#pragma once

#include <QByteArray>
#include <QPointF>
#include <QtGlobal>

// How far the copies of a level's ten <use> lie apart: levels 1, 3, 5 ...
// along x, 2, 4 ... along y, each pair ten times as far as the one below.
// No two ends of paths come within the 0.1 units at which the reader joins
// open paths.
inline double nestedUseStep(int level)
{
    double step = 0.2;
    for (int pair = 1; pair < (level + 1) / 2; ++pair)
        step *= 10;
    return step;
}

// A drawing a few hundred bytes long whose definitions hold one two-point
// path and `levels` groups, each of ten <use> of the group below (the first
// of the path), with the one group of the top level used once: 10^levels
// paths in (10^levels - 1) / 9 groups nested `levels` deep. Each <use> of a
// level moves its copy along one axis, so every path lies at a place of its
// own: nestedUsePathOrigin of its number in the file's order.
inline QByteArray nestedUseSvg(int levels)
{
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"400mm\" height=\"400mm\" viewBox=\"0 0 400 400\">\n<defs>\n"
                     "<path id=\"n0\" d=\"M0,0 L0.05,0.05\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.1\"/>\n";
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id=\"n" + QByteArray::number(level) + "\">";
        const char *axis = level % 2 ? "x" : "y";
        for (int i = 0; i < 10; ++i) {
            svg += "<use xlink:href=\"#n" + QByteArray::number(level - 1) + "\" " + axis + "=\""
                + QByteArray::number(i * nestedUseStep(level)) + "\"/>";
        }
        svg += "</g>\n";
    }
    return svg + "</defs>\n<use xlink:href=\"#n" + QByteArray::number(levels) + "\"/>\n</svg>\n";
}

// Where path `number` (in the file's order, from 0) of nestedUseSvg begins,
// in the drawing's units.
inline QPointF nestedUsePathOrigin(int number, int levels)
{
    QPointF origin;
    for (int level = 1; level <= levels; ++level) {
        const int digit = number % 10;
        number /= 10;
        if (level % 2)
            origin.rx() += digit * nestedUseStep(level);
        else
            origin.ry() += digit * nestedUseStep(level);
    }
    return origin;
}
