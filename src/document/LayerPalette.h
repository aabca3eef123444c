#pragma once

#include <QColor>
#include <QList>
#include <QString>

// The 30 layer colours and the mapping of outside colours onto them.

constexpr int paletteSize = 30;

// The palette colour of an index; opaque black outside 0..29.
QColor layerColor(int paletteIndex);

// "00" to "29"; "00" outside 0..29.
QString layerName(int paletteIndex);

// The palette index whose colour is nearest; greys only match grey palette
// colours. 0 for an invalid colour.
int nearestLayerIndex(const QColor &colour);

// One palette index per colour, spreading colours that share a nearest
// palette colour over distinct free indices while any is free.
QList<int> assignLayersByColour(const QList<QColor> &colours);

// The colour of a DXF colour index; black outside 1..255.
QColor dxfColorIndexToColor(int index);

// The weighted colour distance used to match colours to the palette.
int paletteColourDistance(const QColor &a, const QColor &b);
