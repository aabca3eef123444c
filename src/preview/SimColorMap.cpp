/*
 * Builds five 256-entry colour tables on first use and maps a value to a colour from one of them.
 * The rainbow is computed by formula; the others are interpolated between nine anchor colours.
 */
#include "preview/SimColorMap.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

using ColorMapAnchors = std::array<ColorMapRgb, 9>;

// Blue, cyan, green, yellow, red in four equal ramps that meet between
// entries 63/64, 127/128 and 191/192, not on them.
ColorMapTable buildRainbowColorMap()
{
    ColorMapTable table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        int g = 0;
        int b = 0;
        // At the first joint, entry 63 is (0, 252, 255) and entry 64 is (0, 255, 254), so pure
        // cyan is skipped. The constants keep each channel within 0 to 255, which the narrowing to
        // quint8 relies on.
        if (i < 64) {
            g = 4 * i;
            b = 255;
        } else if (i < 128) {
            g = 255;
            b = 510 - 4 * i;
        } else if (i < 192) {
            r = 4 * i - 510;
            g = 255;
        } else {
            r = 255;
            g = 1020 - 4 * i;
        }
        table[std::size_t(i)] = {quint8(r), quint8(g), quint8(b)};
    }
    return table;
}

// Viridis red runs from 68 to 72 over 32 entries: entry 4 is 68.5 and becomes 68, while entry 12
// is 69.5 and becomes 70.
quint8 interpolateColorMapChannel(int from, int to, int step, int length)
{
    // The product is an integer, so an exact half stays exact and
    // nearbyint's default mode takes it to the even neighbour.
    const double value = from + double((to - from) * step) / length;
    return quint8(std::nearbyint(value));
}

ColorMapTable buildAnchoredColorMap(const ColorMapAnchors &anchors)
{
    // The last span has 31 steps instead of 32, so that the final anchor falls on entry 255.
    static constexpr int anchorEntries[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
    ColorMapTable table{};
    for (int k = 0; k < 8; ++k) {
        const int a = anchorEntries[k];
        const int b = anchorEntries[k + 1];
        const ColorMapRgb &low = anchors[std::size_t(k)];
        const ColorMapRgb &high = anchors[std::size_t(k + 1)];
        // Both ends are included, so an inner anchor entry is written twice. The two writes agree,
        // since a full step gives the upper colour exactly and step 0 gives the lower one.
        for (int i = a; i <= b; ++i) {
            table[std::size_t(i)] = {interpolateColorMapChannel(low.r, high.r, i - a, b - a),
                                     interpolateColorMapChannel(low.g, high.g, i - a, b - a),
                                     interpolateColorMapChannel(low.b, high.b, i - a, b - a)};
        }
    }
    return table;
}

// The member initialisers do the building, so constructing one object fills the five tables.
struct ColorMapTables
{
    ColorMapTable rainbow = buildRainbowColorMap();
    ColorMapTable viridis = buildAnchoredColorMap({{{68, 1, 84}, {72, 40, 120}, {62, 74, 137},
                                                    {49, 104, 142}, {38, 130, 142}, {31, 158, 137},
                                                    {53, 183, 121}, {109, 205, 89}, {253, 231, 37}}});
    ColorMapTable turbo = buildAnchoredColorMap({{{48, 18, 59}, {69, 91, 205}, {56, 156, 247},
                                                  {18, 209, 204}, {66, 243, 100}, {163, 243, 39},
                                                  {232, 207, 19}, {249, 136, 9}, {122, 4, 3}}});
    ColorMapTable inferno = buildAnchoredColorMap({{{0, 0, 4}, {26, 11, 64}, {80, 18, 123},
                                                    {137, 27, 118}, {188, 55, 84}, {227, 97, 49},
                                                    {249, 149, 21}, {249, 205, 46}, {252, 255, 164}}});
    ColorMapTable plasma = buildAnchoredColorMap({{{13, 8, 135}, {75, 3, 161}, {137, 8, 165},
                                                   {186, 24, 143}, {220, 55, 119}, {244, 100, 75},
                                                   {254, 153, 41}, {240, 205, 34}, {240, 249, 33}}});
};

const ColorMapTables &colorMapTables()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together.
    static const ColorMapTables tables;
    return tables;
}

} // namespace

const ColorMapTable &colorMapTable(int type)
{
    const ColorMapTables &tables = colorMapTables();
    switch (type) {
    case 1:
        return tables.viridis;
    case 2:
        return tables.turbo;
    case 3:
        return tables.inferno;
    case 4:
        return tables.plasma;
    default:
        return tables.rainbow;
    }
}

QColor colorMapColor(const ColorMapTable &table, double v)
{
    // Negative values and NaN fail both tests and keep entry 0. They must not reach the conversion
    // below, which is undefined for them.
    std::size_t entry = 0;
    if (v > 1.0)
        entry = 255;
    else if (v > 0.0)
        entry = std::size_t(std::min(std::floor(v * 255.0), 255.0));
    const ColorMapRgb &rgb = table[entry];
    return QColor(rgb.r, rgb.g, rgb.b);
}
