#pragma once

#include <QStringList>

class QImage;
class QRectF;
struct InfillSettings;

// The widest raster a block can carry, in pixels.
constexpr int maxRasterBlockWidth = 8000;

// The engraving speed of the layer as the rows carry it: truncated toward
// zero, held to the int range (NaN gives 0).
int engraveSpeedInteger(const InfillSettings &infill);

// The raster block of a picture already rendered for engraving (grey, 0
// black to 255 white) lying on the scene rectangle: its header, for every row
// with a dark pixel (below 240) its row header and pixels, then "Q". Rows run
// bottom up for the bottom-up draw patterns. Empty for a null picture or one
// wider than maxRasterBlockWidth.
QStringList encodeRasterBlock(const QImage &image, const QRectF &sceneRect, const InfillSettings &infill);
