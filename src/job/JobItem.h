#pragma once

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"
#include "engrave/ImageEngraveSettings.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

class HV_QGraphicsScene;
class QGraphicsItem;

// One object of the document as the job builder sees it, in scene
// millimetres. Paths and picture are implicitly shared and only read once
// taken, so a copy is cheap and may be read on another thread.
struct JobItem
{
    bool hasFill = false;    // filled, or a raster item
    bool hasOutline = false; // cut along its outline; never for raster items
    QPainterPath fillPath;   // empty unless hasFill
    QPainterPath outlinePath; // empty unless hasOutline
    QRectF sceneBounds;      // the item's visible bounds
    InfillSettings infill;
    OutlineSettings outlineSettings;
    int paletteIndex = -1;   // cut layer, -1 for none
    bool isRaster = false;

    // Image items only.
    QImage image;
    QTransform orientation;  // rotation and mirroring on the bed, unit axes
    QRectF imageSceneRect;   // the bounding rectangle on the scene
    QSizeF imageSize = QSizeF(-1, -1); // imageSceneRect's size
    QRectF imageLocalRect;   // the bounding rectangle in item coordinates
    QTransform sceneTransform;
    ImageEngraveSettings engrave;

    // The outermost group above the item, or null; compared, never followed.
    const QGraphicsItem *topGroup = nullptr;
};

// The visible objects of the output layers, layer by layer in the layer
// list's order; groups and images without a picture are left out. Call it
// on the scene's thread.
QList<JobItem> takeJobSnapshot(const HV_QGraphicsScene &scene);

// The snapshot as it lies after the design is moved by the transform (the
// design registered to marks on the material).
QList<JobItem> mapJobSnapshot(const QList<JobItem> &snapshot, const QTransform &transform);
