#pragma once

#include <QList>

class HV_QGraphicsScene;
class QGraphicsItem;
class QImage;

// Pixels per millimetre of an exported picture: 300 per inch.
constexpr double exportPicturePixelsPerMm = 300.0 / 25.4;
// Larger renderings are refused rather than allocated.
constexpr double exportPictureMaxPixels = 64000000.0;

// The picture of the items (topmost first, as visibleExportItems gives
// them): one image turned by quarter turns at most is the image itself at
// its own resolution; anything else is rendered on white at 300 pixels per
// inch, each object in its layer's colour. Null when it cannot be made.
QImage exportPictureOf(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items);

// The rendering alone, whatever the items are.
QImage renderExportPicture(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items);
