/*
 * Turns palette indices into colours and names, and outside colours into palette indices by a
 * weighted distance. Both matching functions rest on one search, nearestIndex, whose filter says
 * which indices may be chosen. nearestLayerIndex asks it for a single colour; assignLayersByColour
 * starts from that answer and searches again among the indices still free when two colours want
 * the same one. DXF colour indices are computed apart from the palette. Nothing is remembered
 * between calls.
 */
#include "document/LayerPalette.h"

#include <QSet>

namespace {

const QRgb paletteRgb[paletteSize] = {
    0x000000, 0x0000FF, 0xFF0000, 0x00E000, 0xD0D000, 0xFF8000, 0x00E0E0, 0xFF00FF, 0xB4B4B4, 0x0000A0,
    0xA00000, 0x00A000, 0xA0A000, 0xC08000, 0x00A0FF, 0xA000A0, 0x808080, 0x7D87B9, 0xBB7784, 0x4A6FE3,
    0xD33F6A, 0x8CD78C, 0xF0B98D, 0xF6C4E1, 0xFA9ED4, 0x500A78, 0xB45A00, 0x004754, 0x86FA88, 0xFFDB66,
};

// Saturation runs from 0 to 255, so faintly tinted colours count as grey too. In the palette this
// holds for indices 0, 8 and 16.
bool isGrey(const QColor &colour)
{
    return colour.hsvSaturation() <= 40;
}

// The nearest palette index among those that pass the filter; -1 when none does.
template<typename Filter>
int nearestIndex(const QColor &colour, Filter accept)
{
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < paletteSize; ++i) {
        if (!accept(i))
            continue;
        const int d = paletteColourDistance(colour, layerColor(i));
        // The strict comparison keeps the lower index when two are equally near.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

QColor layerColor(int paletteIndex)
{
    if (paletteIndex < 0 || paletteIndex >= paletteSize)
        return QColor(Qt::black);
    // The table entries have no alpha bits; this QColor constructor ignores alpha and gives an
    // opaque colour.
    return QColor(paletteRgb[paletteIndex]);
}

QString layerName(int paletteIndex)
{
    if (paletteIndex < 0 || paletteIndex >= paletteSize)
        paletteIndex = 0;
    return QStringLiteral("%1").arg(paletteIndex, 2, 10, QLatin1Char('0'));
}

int paletteColourDistance(const QColor &a, const QColor &b)
{
    // The mean red shifts weight between red and blue: the redder the pair, the more a red
    // difference counts and the less a blue one. The result is a squared measure, fit for
    // comparing but not a length.
    const int rmean = (a.red() + b.red()) / 2;
    const int dr = a.red() - b.red();
    const int dg = a.green() - b.green();
    const int db = a.blue() - b.blue();
    return 4 * dg * dg + (((512 + rmean) * dr * dr) >> 8) + (((767 - rmean) * db * db) >> 8);
}

int nearestLayerIndex(const QColor &colour)
{
    if (!colour.isValid())
        return 0;
    const bool grey = isGrey(colour);
    return nearestIndex(colour, [grey](int i) { return !grey || isGrey(layerColor(i)); });
}

QList<int> assignLayersByColour(const QList<QColor> &colours)
{
    QList<int> result;
    result.reserve(colours.size());
    for (int i = 0; i < colours.size(); ++i)
        result << 0;

    // The first colour to want an index gets it; later ones wait until all first claims are
    // settled. Two pure reds thus get 2 and then 10, the nearest index still free. An invalid
    // colour keeps 0 without taking it.
    QSet<int> used;
    QList<int> waiting;
    for (int i = 0; i < colours.size(); ++i) {
        const QColor &c = colours.at(i);
        if (!c.isValid())
            continue;
        const int n = nearestLayerIndex(c);
        if (!used.contains(n)) {
            result[i] = n;
            used.insert(n);
        } else {
            waiting << i;
        }
    }

    for (int i : waiting) {
        const QColor &c = colours.at(i);
        const auto isFree = [&used](int index) { return !used.contains(index); };
        int chosen = -1;
        if (isGrey(c))
            chosen = nearestIndex(c, [&](int index) { return isFree(index) && isGrey(layerColor(index)); });
        // With the free greys used up, a grey takes any free colour.
        if (chosen < 0)
            chosen = nearestIndex(c, isFree);
        if (chosen < 0) {
            result[i] = nearestLayerIndex(c);
        } else {
            result[i] = chosen;
            used.insert(chosen);
        }
    }
    return result;
}

QColor dxfColorIndexToColor(int index)
{
    static const QRgb basic[9] = {
        0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0,
    };
    static const QRgb greys[6] = {0x333333, 0x5B5B5B, 0x848484, 0xADADAD, 0xD6D6D6, 0xFFFFFF};

    if (index < 1 || index > 255)
        return QColor(Qt::black);
    if (index <= 9)
        return QColor(basic[index - 1]);
    if (index >= 250)
        return QColor(greys[index - 250]);
    // From 10 on, each ten indices share a hue, odd ones are half saturated and each pair is
    // darker. Index 16 gives k = 6: hue 0, saturation 255, value 255 - 40 * 3 = 135.
    const int k = index - 10;
    const int hue = (k / 10) * 15;
    const int saturation = k % 2 == 0 ? 255 : 128;
    const int value = 255 - 40 * ((k % 10) / 2);
    return QColor::fromHsv(hue, saturation, value, 255);
}
