/*
 * Turns a list of scene items into one QImage for export, by one of two paths. A lone image item
 * lying square to the axes gives its engraving pixels directly, tagged with the resolution that
 * matches its size on the bed. Other selections are cloned into a temporary scene, styled from the
 * document's cut layers and painted there, so the document's own items are not restyled. The union
 * of the items' padded bounds sets both the pixel size and the area painted.
 */
#include "io/PictureExport.h"

#include "document/CutLayer.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "engrave/ImageEngraveMode.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Two pixels at 300 per inch around every object, so antialiased edges stay whole.
constexpr double renderMarginMm = 2.0 * 25.4 / 300.0;

// Looks only at which matrix entries vanish, so mirrored or scaled axis-aligned transforms pass
// too; a 45 degree turn has four nonzero entries and fails.
bool isQuarterTurn(const QTransform &o)
{
    const auto zero = [](double v) { return std::abs(v) <= 1e-12; };
    return (zero(o.m12()) && zero(o.m21())) || (zero(o.m11()) && zero(o.m22()));
}

// The length must be above zero, which the caller checks first. 300 pixels over 25.4 mm give
// 11811; the clamp keeps the conversion to int in range.
int dotsPerMetre(int pixels, double millimetres)
{
    const double dots = std::round(pixels * 1000.0 / millimetres);
    return int(std::clamp(dots, 1.0, 2147483647.0));
}

// The image as it is engraved, turned as it lies on the bed, at the
// resolution that gives its size there; null when the item is not upright.
QImage uprightImagePicture(HV_ImageItem *item, bool *upright)
{
    *upright = false;
    const QTransform o = item->sceneOrientation();
    const QRectF r = item->sceneBoundingRect();
    if (!(r.width() > 0 && r.height() > 0) || !isQuarterTurn(o))
        return QImage();
    *upright = true;
    QImage image = item->engraveImage();
    // A one-bit source that comes back deeper is reduced to one bit again, index 0 white and 1
    // black, by threshold so that no dither pattern is added.
    if (image.depth() != 1 && item->currentImage().depth() == 1 && item->engraveSettings.mode == EngravePassThrough)
        image = image.convertToFormat(QImage::Format_Mono, {0xffffffff, 0xff000000},
                                      Qt::MonoOnly | Qt::ThresholdDither);
    const QTransform turn(std::round(o.m11()), std::round(o.m12()), std::round(o.m21()), std::round(o.m22()), 0, 0);
    if (!turn.isIdentity())
        image = image.transformed(turn, Qt::FastTransformation);
    if (!image.isNull()) {
        // Set after the turn, because a quarter turn swaps the pixel sides and the scene rectangle
        // is already the turned one.
        image.setDotsPerMeterX(dotsPerMetre(image.width(), r.width()));
        image.setDotsPerMeterY(dotsPerMetre(image.height(), r.height()));
    }
    return image;
}

} // namespace

QImage renderExportPicture(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items)
{
    if (!scene)
        return QImage();
    QGraphicsScene canvas;
    QRectF source;
    // Clones carry no z: added bottom-most first, upper objects cover lower ones.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        const QGraphicsItem *item = *it;
        QGraphicsItem *clone = HV_QGraphicsScene::cloneItem(item, true);
        if (!clone)
            continue;
        // The scene transform already includes the item's position; keeping the clone's own would
        // shift it twice.
        clone->setPos(0, 0);
        clone->setTransform(item->sceneTransform());
        clone->setOpacity(item->effectiveOpacity());
        canvas.addItem(clone);
        source = source | scene->itemSceneBounds(item).adjusted(-renderMarginMm, -renderMarginMm, renderMarginMm,
                                                                renderMarginMm);
    }
    // This list includes children, so the members of a cloned group get their layer's look as
    // well.
    const QList<QGraphicsItem *> drawn = canvas.items();
    for (QGraphicsItem *item : drawn) {
        // The canvas is drawn at once: a copy's engraving picture cannot
        // wait for the thread pool.
        if (item->type() == HV_ImageItem::Type)
            static_cast<HV_ImageItem *>(item)->refreshProcessedImage();
        HV_PlotObject *object = plotObjectOf(item);
        const CutLayer *layer = object ? scene->cutLayer(object->paletteIndex) : nullptr;
        if (!layer)
            continue;
        // A clone starts as an outline; its layer decides whether it is filled solid.
        const int flags = cutLayerRenderFlags(layer->mode);
        if (!object->isRaster())
            object->renderFlags = flags;
        object->applyAppearance(layerColor(layer->paletteIndex), flags);
    }

    if (!(source.width() > 0) || !(source.height() > 0))
        return QImage();
    // Kept as doubles until the limits are checked, so an enormous extent cannot overflow an int.
    // 10 mm is 118.11 pixels, rounded up to 119.
    const double width = std::ceil(source.width() * exportPicturePixelsPerMm);
    const double height = std::ceil(source.height() * exportPicturePixelsPerMm);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0
        || width * height > exportPictureMaxPixels)
        return QImage();
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    if (picture.isNull())
        return picture;
    picture.fill(Qt::white);
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(11811);
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The target keeps the unrounded size, so the scale is the same both ways; the leftover
    // fraction of a pixel stays white.
    canvas.render(&painter,
                  QRectF(0, 0, source.width() * exportPicturePixelsPerMm, source.height() * exportPicturePixelsPerMm),
                  source, Qt::IgnoreAspectRatio);
    return picture;
}

QImage exportPictureOf(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items)
{
    if (items.size() == 1 && items.first()->type() == HV_ImageItem::Type) {
        bool upright = false;
        QImage image = uprightImagePicture(static_cast<HV_ImageItem *>(items.first()), &upright);
        // An upright item's picture is returned even when null; only one that is not upright falls
        // through to rendering.
        if (upright)
            return image;
    }
    return renderExportPicture(scene, items);
}
