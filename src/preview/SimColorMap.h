#pragma once

#include <QtGlobal>

#include <array>

class QColor;

// One colour-table entry: red, green, blue.
struct ColorMapRgb
{
    quint8 r;
    quint8 g;
    quint8 b;
};

// 256 entries; entry 0 stands for the value 0 and entry 255 for the value 1.
using ColorMapTable = std::array<ColorMapRgb, 256>;

// The table of a colour-map type: 1 Viridis, 2 Turbo, 3 Inferno, 4 Plasma;
// 0 and every other value Rainbow. The tables are built once and never change,
// so the reference stays valid for the life of the program.
const ColorMapTable &colorMapTable(int type);

// The opaque colour of the entry for v: entry 0 below 0 (and for NaN), entry
// 255 above 1, otherwise entry ⌊v × 255⌋. Truncated, not rounded: 0.5 gives
// entry 127, and only 1 itself gives entry 255.
QColor colorMapColor(const ColorMapTable &table, double v);
