#pragma once

#include "job/JobItem.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

namespace TestSupport {

// A shape as the job builder takes it: filled, cut along its outline, or both.
inline JobItem jobShape(const QPainterPath &path, int layer, bool fill, bool cut, const InfillSettings &infill,
                        const OutlineSettings &outline)
{
    JobItem entry;
    entry.paletteIndex = layer;
    entry.hasFill = fill;
    entry.hasOutline = cut;
    if (fill)
        entry.fillPath = path;
    if (cut)
        entry.outlinePath = path;
    entry.sceneBounds = path.boundingRect();
    entry.infill = infill;
    entry.outlineSettings = outline;
    return entry;
}

// A picture stretched over a scene rectangle, engraved in the given mode.
inline JobItem jobPicture(const QImage &image, const QRectF &sceneRect, int layer, int mode,
                          const InfillSettings &infill)
{
    JobItem entry;
    entry.paletteIndex = layer;
    entry.isRaster = true;
    entry.hasFill = true;
    entry.sceneBounds = sceneRect;
    entry.image = image;
    entry.imageLocalRect = QRectF(QPointF(0, 0), QSizeF(image.size()));
    entry.sceneTransform = QTransform::fromTranslate(sceneRect.x(), sceneRect.y())
                               .scale(sceneRect.width() / image.width(), sceneRect.height() / image.height());
    entry.imageSceneRect = sceneRect;
    entry.imageSize = sceneRect.size();
    entry.engrave.mode = mode;
    entry.infill = infill;
    return entry;
}

} // namespace TestSupport
