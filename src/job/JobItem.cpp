/*
 * Turns the scene's output objects into self-contained records of paths, bounds, settings and
 * picture, and maps such a list through a further transform. takeJobSnapshot reads the live scene
 * and bakes each item's scene transform into its paths. mapJobSnapshot needs only the records and
 * returns new ones. Both fill the bounds caches of the paths they map before storing them.
 */
#include "job/JobItem.h"

#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"

#include <QGraphicsItem>

#include <algorithm>
#include <cmath>

namespace {

// A path caches its bounds on first use, even through const calls. Filling
// the caches here, while the path has a single owner, keeps the copies that
// other threads read free of writes.
QPainterPath sharable(QPainterPath path)
{
    // The two rectangles are cached separately, so both are asked for and the results dropped.
    path.boundingRect();
    path.controlPointRect();
    return path;
}

// Upright box around the four mapped corners, so a turned rectangle grows: 10 x 10 at 45 degrees
// gives about 14.14 x 14.14.
QRectF mappedCornerBounds(const QRectF &rect, const QTransform &transform)
{
    const QPointF corners[] = {transform.map(rect.topLeft()), transform.map(rect.topRight()),
                               transform.map(rect.bottomRight()), transform.map(rect.bottomLeft())};
    double left = corners[0].x();
    double right = left;
    double top = corners[0].y();
    double bottom = top;
    for (const QPointF &corner : corners) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        top = std::min(top, corner.y());
        bottom = std::max(bottom, corner.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The linear part of the transform with both axes scaled to unit length.
QTransform unitAxes(const QTransform &transform)
{
    // Dividing by a length keeps the signs, so mirroring survives: a quarter turn at scale 2 has
    // the row (0, 2), which becomes (0, 1).
    const double a = std::hypot(transform.m11(), transform.m12());
    const double b = std::hypot(transform.m21(), transform.m22());
    // Written as negated comparisons so that NaN also ends in the identity, as does an axis
    // collapsed to nothing.
    if (!(a > 1e-9) || !(b > 1e-9))
        return QTransform();
    return QTransform(transform.m11() / a, transform.m12() / a, transform.m21() / b, transform.m22() / b, 0, 0);
}

const QGraphicsItem *outermostGroup(const QGraphicsItem *item)
{
    const QGraphicsItem *group = nullptr;
    // Runs up to the root and overwrites the match, so the last group found is the outermost;
    // parents of other types are stepped over.
    for (const QGraphicsItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->type() == HV_GroupItem::Type)
            group = parent;
    }
    return group;
}

} // namespace

QList<JobItem> takeJobSnapshot(const HV_QGraphicsScene &scene)
{
    QList<JobItem> snapshot;
    const QList<HV_PlotObject *> objects = scene.outputPlotObjects();
    snapshot.reserve(objects.size());
    for (HV_PlotObject *object : objects) {
        const QGraphicsItem *item = graphicsItemOf(object);
        if (!item || !item->isVisible() || item->type() == HV_GroupItem::Type)
            continue;
        JobItem entry;
        entry.paletteIndex = std::max(object->paletteIndex, -1);
        if (const PlotProperties *properties = object->plotProperties()) {
            entry.infill = properties->infill;
            entry.outlineSettings = properties->outline;
        }
        entry.isRaster = object->isRaster();
        // Bit 1 is fill and bit 2 outline. With both set, a raster object still gets the fill
        // alone.
        entry.hasFill = (object->renderFlags & 1) != 0 || entry.isRaster;
        entry.hasOutline = (object->renderFlags & 2) != 0 && !entry.isRaster;
        const QTransform toScene = item->sceneTransform();
        if (entry.hasFill)
            entry.fillPath = sharable(toScene.map(object->fillPath()));
        if (entry.hasOutline)
            entry.outlinePath = sharable(toScene.map(object->outlinePath()));
        entry.sceneBounds = scene.itemSceneBounds(item);
        entry.topGroup = outermostGroup(item);

        if (item->type() == HV_ImageItem::Type) {
            const auto *image = static_cast<const HV_ImageItem *>(item);
            if (image->currentImage().isNull())
                continue;
            entry.image = image->currentImage();
            entry.orientation = image->sceneOrientation();
            entry.imageLocalRect = image->boundingRect();
            entry.sceneTransform = toScene;
            entry.imageSceneRect = mappedCornerBounds(entry.imageLocalRect, toScene);
            entry.imageSize = entry.imageSceneRect.size();
            entry.engrave = image->engraveSettings;
        } else if (entry.fillPath.isEmpty() && entry.outlinePath.isEmpty()) {
            continue;
        }
        snapshot.append(entry);
    }
    return snapshot;
}

QList<JobItem> mapJobSnapshot(const QList<JobItem> &snapshot, const QTransform &transform)
{
    QList<JobItem> mapped;
    mapped.reserve(snapshot.size());
    for (JobItem entry : snapshot) {
        if (!entry.fillPath.isEmpty())
            entry.fillPath = sharable(transform.map(entry.fillPath));
        if (!entry.outlinePath.isEmpty())
            entry.outlinePath = sharable(transform.map(entry.outlinePath));
        // An entry without any extent keeps its rectangle; one flat in a single direction, such as
        // a level line, is still mapped.
        if (entry.sceneBounds.width() != 0.0 || entry.sceneBounds.height() != 0.0)
            entry.sceneBounds = mappedCornerBounds(entry.sceneBounds, transform);
        if (entry.isRaster && !entry.image.isNull()) {
            // QTransform products apply from left to right: item to scene first, then the move of
            // the design.
            const QTransform placement = entry.sceneTransform * transform;
            // Starts from the local rectangle, since boxing a box adds size: 10 x 10 turned by 45
            // degrees and back stays 10 x 10, but would become 20 x 20 from the earlier scene box.
            entry.imageSceneRect = mappedCornerBounds(entry.imageLocalRect, placement);
            entry.imageSize = entry.imageSceneRect.size();
            entry.orientation = unitAxes(placement);
        }
        mapped.append(entry);
    }
    return mapped;
}
