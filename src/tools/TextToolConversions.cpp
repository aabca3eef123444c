// Text becomes material the machine can run: a greyscale engraving image per
// text, or the united outlines of all the texts as one vector path.

#include "tools/TextToolController.h"

#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "engrave/ImageEngraveSettings.h"
#include "geometry/HV_Clipper.h"
#include "geometry/PathFlattening.h"
#include "tools/TextToolBar.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFutureWatcher>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <exception>

namespace {

// Ink around the glyphs that the crop keeps, in the text's own units.
constexpr double textImageCropMargin = 0.5;

// The text in black on white at the raster scale, the whole editor area.
QImage renderTextImage(HV_TextItem *text, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        qWarning("convertSelectionToImage: failed to allocate %dx%d", size.width(), size.height());
        return image;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!painter.isActive())
        return QImage();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(TextToolController::rasterScale, TextToolController::rasterScale);
    // The editor sits at the text's origin: document and text coordinates agree.
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto colourGroup = QPalette::ColorGroup(group);
        context.palette.setColor(colourGroup, QPalette::Text, Qt::black);
        context.palette.setColor(colourGroup, QPalette::Base, Qt::transparent);
        context.palette.setColor(colourGroup, QPalette::Window, Qt::transparent);
    }
    text->document()->documentLayout()->draw(&painter, context);
    painter.end();
    return image;
}

// The pixels of the ink and its margin, within the text's bounds and the image.
QRect textInkCrop(HV_TextItem *text, const QRectF &bounds, const QRect &imageRect)
{
    const double scale = TextToolController::rasterScale;
    const QRectF ink = text->glyphOutlinePath()
                           .boundingRect()
                           .adjusted(-textImageCropMargin, -textImageCropMargin, textImageCropMargin,
                                     textImageCropMargin)
                           .intersected(bounds);
    const QRectF scaled(ink.x() * scale, ink.y() * scale, ink.width() * scale, ink.height() * scale);
    const QRect crop = scaled.toAlignedRect().intersected(imageRect);
    return crop.isEmpty() ? imageRect : crop;
}

HV_ImageItem *makeTextImageItem(HV_TextItem *text)
{
    if (text->isEditing())
        text->endEditing();
    QTextDocument *document = text->document();
    if (!document)
        return nullptr;
    const double scale = TextToolController::rasterScale;
    const QRectF bounds = text->textBoundingRect();
    const QSize size(int(std::lround(bounds.width() * scale)), int(std::lround(bounds.height() * scale)));
    if (size.width() <= 0 || size.height() <= 0)
        return nullptr;
    const QImage full = renderTextImage(text, size);
    if (full.isNull())
        return nullptr;
    const QRect crop = textInkCrop(text, bounds, full.rect());
    const QImage grey = full.copy(crop).convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return nullptr;
    // Pixels to text units, shifted to the crop, then placed like the text.
    const QTransform placement = QTransform::fromScale(1.0 / scale, 1.0 / scale)
        * QTransform::fromTranslate(crop.left() / scale, crop.top() / scale) * text->sceneTransform();
    auto *image = new HV_ImageItem(grey, document->toPlainText(), placement);
    // Without a file name the picture is never a black-and-white scan: Threshold.
    image->setEngraveSettings(defaultEngraveSettings(grey, QString()));
    return image;
}

} // namespace

void TextToolController::convertSelectionToImage()
{
    if (!scene)
        return;
    const QList<HV_TextItem *> targets = conversionTargets();
    QList<QGraphicsItem *> images;
    for (HV_TextItem *text : targets) {
        if (HV_ImageItem *image = makeTextImageItem(text))
            images.append(image);
    }
    if (images.isEmpty())
        return;
    // Asked before anything changes: the texts leave the canvas with no
    // step of their own to bring them back.
    if (!DocumentPictureTotal::roomFor(scene, images)) {
        qDeleteAll(images);
        emit scene->picturesPastTotal(tr("Text to Image"), DocumentPicture::tooManyText(tr("The converted text")));
        return;
    }
    for (QGraphicsItem *image : qAsConst(images)) {
        scene->addItem(image);
        scene->assignItemToLayer(static_cast<HV_ImageItem *>(image), scene->imageLayerForNewImages());
    }
    scene->addItemsWithUndo(images, tr("Text to Image"));
    moveToTextLayer(targets);
    const bool blocked = scene->blockSignals(true);
    scene->clearSelection();
    for (QGraphicsItem *image : qAsConst(images))
        image->setSelected(true);
    scene->blockSignals(blocked);
    scene->refreshSelection();
}

void TextToolController::convertSelectionToVector()
{
    if (busy || !scene)
        return;
    const QList<HV_TextItem *> targets = conversionTargets();
    QList<QPainterPath> outlines;
    for (HV_TextItem *text : targets) {
        if (text->isEditing())
            text->endEditing();
        const QPainterPath outline = text->sceneTransform().map(text->glyphOutlinePath());
        if (!outline.isEmpty())
            outlines.append(outline);
    }
    if (outlines.isEmpty())
        return;

    busy = true;
    if (toolBar)
        toolBar->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    QList<QPointer<HV_TextItem>> guarded;
    for (HV_TextItem *text : targets)
        guarded.append(text);
    vectorWatcher = new QFutureWatcher<VectorConversionResult>(this);
    QFutureWatcher<VectorConversionResult> *watcher = vectorWatcher;
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, guarded] { onVectorConversionFinished(watcher, guarded); });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &TextToolController::vectorizeTextPaths,
                                         outlines));
}

TextToolController::VectorConversionResult TextToolController::vectorizeTextPaths(const QList<QPainterPath> &paths)
{
    VectorConversionResult result;
    // Out of Clipper's integer range, or out of memory: no result rather
    // than an escaped exception on a pool thread.
    try {
        QList<QPolygonF> flattened;
        for (const QPainterPath &path : paths)
            flattened += flattenPathAdaptive(path);
        const HV_Clipper clipper;
        ClipperLib::Clipper united;
        united.AddPaths(clipper.toPaths(flattened), ClipperLib::ptSubject, true);
        ClipperLib::Paths solution;
        united.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        QList<QPolygonF> polygons = clipper.toPolygons(solution);
        if (polygons.isEmpty())
            polygons = flattened;
        const QList<QPolygonF> cleaned = clipper.cleanPolygons(polygons, false);
        result.polygons = cleaned.isEmpty() ? polygons : cleaned;
    } catch (const std::exception &error) {
        qWarning("TextToolController: text to vector failed: %s", error.what());
        result.polygons.clear();
    } catch (...) {
        qWarning("TextToolController: text to vector failed");
        result.polygons.clear();
    }
    return result;
}

void TextToolController::onVectorConversionFinished(QFutureWatcher<VectorConversionResult> *watcher,
                                                    const QList<QPointer<HV_TextItem>> &targets)
{
    const VectorConversionResult result = watcher->result();
    watcher->deleteLater();
    if (watcher == vectorWatcher)
        vectorWatcher = nullptr;
    busy = false;
    QApplication::restoreOverrideCursor();
    if (toolBar)
        toolBar->setEnabled(true);
    QList<HV_TextItem *> sources;
    for (const QPointer<HV_TextItem> &text : targets) {
        // A text deleted meanwhile may live on in its undo step, off the
        // scene: it is no source any more.
        if (text && scene && text->scene() == scene)
            sources.append(text);
    }
    commitVectorResult(result.polygons, sources);
}

void TextToolController::commitVectorResult(const QList<QPolygonF> &polygons, const QList<HV_TextItem *> &sources)
{
    if (polygons.isEmpty() || !scene)
        return;
    // The default odd-even rule keeps the union's holes open.
    QPainterPath path;
    for (const QPolygonF &polygon : polygons)
        path.addPolygon(polygon);
    auto *item = new HV_PathItem(path);
    scene->addItem(item);
    scene->assignItemToLayer(item, scene->vectorLayerFor(scene->activePalette()));
    scene->addItemsWithUndo({item}, tr("Text to Vector"));
    moveToTextLayer(sources);
    scene->clearSelection();
    item->setSelected(true);
    scene->refreshSelection();
}
