#include "document/HV_ImageItem.h"

#include "document/DocumentSceneLink.h"
#include "document/HV_QGraphicsScene.h"
#include "document/ImageLevels.h"
#include "engrave/EngravePipeline.h"

#include <QBuffer>
#include <QDataStream>
#include <QFutureWatcher>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>
#include <new>

namespace {

constexpr int processedRefreshDelayMs = 150;
constexpr int passThroughMode = 8;

double lengthOf(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

// What one render on the thread pool works from and gives back. The task
// holds its own reference, so it outlives an item deleted meanwhile.
struct HV_ImageItem::EngravingRender
{
    QString key;
    QImage source;
    QSizeF sizeMm;
    int dpi = 0;
    ImageEngraveSettings settings;
    QImage result;
    Qt::HANDLE thread = nullptr;
};

HV_ImageItem::HV_ImageItem()
{
    setFlag(ItemIsSelectable, true);
    setFlag(ItemSendsGeometryChanges, true);
    setTransformationMode(Qt::SmoothTransformation);
}

HV_ImageItem::HV_ImageItem(const QImage &image, const QString &name, const QTransform &transform,
                           QGraphicsItem *parent)
    : QGraphicsPixmapItem(parent)
    , initialImage(image)
    , sourceName(name)
    , engraveSettings(defaultEngraveSettings(image, name))
{
    setFlag(ItemIsSelectable, true);
    setFlag(ItemSendsGeometryChanges, true);
    setTransformationMode(Qt::SmoothTransformation);
    setImage(image);
    setTransform(transform);
}

// Running preview and render tasks work on their own copies; their results
// are simply dropped with the watchers.
HV_ImageItem::~HV_ImageItem()
{
    // A scene being destroyed is no document scene any more by now.
    if (auto *document = qobject_cast<HV_QGraphicsScene *>(scene()))
        document->notePictureItem(this, false);
}

bool HV_ImageItem::isRaster() const
{
    return true;
}

void HV_ImageItem::applyAppearance(const QColor &, int)
{
    // A picture takes neither colour nor render flags from its layer.
}

void HV_ImageItem::setImage(const QImage &image)
{
    // A pixmap is a second copy of the picture beside the image (for a
    // picture with alpha, or any other format than the screen's, a converted
    // one): over the threshold every picture is drawn from the image alone,
    // and takes the bounding rectangle as its shape.
    const bool large = qint64(image.width()) * qint64(image.height()) > largeImageMaxPixmapPixels;
    const ShapeMode mode = image.hasAlphaChannel() && !large ? MaskShape : BoundingRectShape;

    if (!large && !m_largeImage) {
        m_currentImage = image;
        m_largeImage = false;
        m_canvasPreview = QImage();
        setFlag(ItemUsesExtendedStyleOption, false);
        setShapeMode(mode);
        setPixmap(QPixmap::fromImage(image));
        requestProcessedImage();
        update();
        return;
    }

    prepareGeometryChange();
    m_currentImage = image;
    m_largeImage = large;
    m_canvasPreview = QImage();
    // Large pictures are drawn from the exposed rectangle only.
    setFlag(ItemUsesExtendedStyleOption, large);
    setShapeMode(mode);
    if (!large) {
        setPixmap(QPixmap::fromImage(image));
        requestProcessedImage();
        update();
        return;
    }
    if (!pixmap().isNull())
        setPixmap(QPixmap());
    startCanvasPreview();
    requestProcessedImage();
    update();
}

void HV_ImageItem::setImage(const QImage &image, const QImage &engraving, int dpi)
{
    m_renderedEngraving = engraving;
    m_renderedEngravingDpi = dpi;
    setImage(image);
    m_renderedEngraving = QImage();
}

void HV_ImageItem::revertToOriginal()
{
    setImage(initialImage);
}

bool HV_ImageItem::cropToSceneRect(const QRectF &sceneRect)
{
    if (m_currentImage.isNull())
        return false;
    const QRect whole(0, 0, m_currentImage.width(), m_currentImage.height());
    const QRect rect = mapRectFromScene(sceneRect).toAlignedRect().intersected(whole);
    if (rect.isEmpty() || rect == whole)
        return false;
    const QPointF o = mapToParent(QPointF(0, 0));
    const QPointF p = mapToParent(QPointF(rect.x(), rect.y()));
    const QPointF oldPos = pos();
    setImage(m_currentImage.copy(rect));
    setPos(oldPos + (p - o));
    return true;
}

void HV_ImageItem::setEngraveSettings(const ImageEngraveSettings &settings)
{
    engraveSettings = settings;
    requestProcessedImage();
    update();
}

QImage HV_ImageItem::engraveImage()
{
    if (!processingApplies())
        return m_currentImage;
    refreshProcessedImage();
    return m_processedImage.isNull() ? m_currentImage : m_processedImage;
}

int HV_ImageItem::engraveDpi() const
{
    const PlotProperties *properties = plotProperties();
    return engraveDpiFor(properties ? properties->infill.scanlinesPerInch : 0);
}

int HV_ImageItem::engraveDpiFor(int scanlinesPerInch)
{
    return scanlinesPerInch >= 50 && scanlinesPerInch <= 1200 ? scanlinesPerInch : 254;
}

QSizeF HV_ImageItem::sceneCorner() const
{
    const QRectF r = boundingRect();
    const QTransform t = sceneTransform();
    const QPointF origin = t.map(r.topLeft());
    const double width = lengthOf(t.map(QPointF(r.x() + r.width(), r.y())) - origin);
    const double height = lengthOf(t.map(QPointF(r.x(), r.y() + r.height())) - origin);
    return QSizeF(width, height);
}

QTransform HV_ImageItem::sceneOrientation() const
{
    const QTransform t = sceneTransform();
    const QPointF o = t.map(QPointF(0, 0));
    QPointF xAxis = t.map(QPointF(1, 0)) - o;
    QPointF yAxis = t.map(QPointF(0, 1)) - o;
    const double xLength = lengthOf(xAxis);
    const double yLength = lengthOf(yAxis);
    xAxis = xLength > 1e-9 ? xAxis / xLength : QPointF();
    yAxis = yLength > 1e-9 ? yAxis / yLength : QPointF();
    if (xLength <= 1e-9 && yLength <= 1e-9)
        return QTransform();
    return QTransform(xAxis.x(), xAxis.y(), yAxis.x(), yAxis.y(), 0, 0);
}

bool HV_ImageItem::processingApplies() const
{
    return processingAppliesTo(engraveSettings, m_currentImage);
}

bool HV_ImageItem::processingAppliesTo(const ImageEngraveSettings &settings, const QImage &picture)
{
    if (!settings.adjusted)
        return false;
    const bool untouchedBlackWhite =
        settings.mode == passThroughMode && !settings.invert && isPureBlackWhiteImage(picture);
    return !untouchedBlackWhite;
}

QString HV_ImageItem::processedImageKey() const
{
    return processedImageKeyAt(engraveDpi());
}

QString HV_ImageItem::processedImageKeyAt(int dpi) const
{
    const QSizeF size = sceneCorner();
    QByteArray settingsBytes;
    {
        QDataStream stream(&settingsBytes, QIODevice::WriteOnly);
        stream << engraveSettings;
    }
    return QStringLiteral("%1|%2x%3|%4|%5")
        .arg(m_currentImage.cacheKey())
        .arg(mmToPixels(size.width(), dpi))
        .arg(mmToPixels(size.height(), dpi))
        .arg(dpi)
        .arg(QString::fromLatin1(settingsBytes.toHex()));
}

void HV_ImageItem::dropProcessedImage()
{
    m_processedImage = QImage();
    m_processedKey.clear();
    m_processedRenderThread = nullptr;
}

bool HV_ImageItem::takeRenderedEngraving()
{
    if (m_renderedEngraving.isNull())
        return false;
    m_processedImage = m_renderedEngraving;
    m_processedKey = processedImageKeyAt(m_renderedEngravingDpi);
    m_processedRenderThread = nullptr;
    m_renderedEngraving = QImage();
    return true;
}

void HV_ImageItem::refreshProcessedImage()
{
    if (m_processedRefreshTimer)
        m_processedRefreshTimer->stop();
    if (!processingApplies()) {
        dropProcessedImage();
        return;
    }
    if (takeRenderedEngraving())
        return;
    const QString key = processedImageKey();
    if (key == m_processedKey && !m_processedImage.isNull())
        return;
    // A render in flight for the same key would come no sooner than this
    // one: its result is dropped when it lands.
    m_processedImage = renderEngraveImage(m_currentImage, QTransform(), sceneCorner(), engraveDpi(), engraveSettings);
    m_processedKey = key;
    m_processedRenderThread = QThread::currentThreadId();
}

void HV_ImageItem::requestProcessedImage()
{
    if (!processingApplies()) {
        if (m_processedRefreshTimer)
            m_processedRefreshTimer->stop();
        dropProcessedImage();
        return;
    }
    if (takeRenderedEngraving())
        return;
    if (processedImageKey() == m_processedKey && !m_processedImage.isNull())
        return;
    // On the next turn of the event loop, when the edit that asked has
    // placed and sized the item as it will stay.
    scheduleProcessedRefresh(0);
}

void HV_ImageItem::scheduleProcessedRefresh(int delayMs)
{
    if (!m_processedRefreshTimer) {
        m_processedRefreshTimer = std::make_unique<QTimer>();
        m_processedRefreshTimer->setSingleShot(true);
        QObject::connect(m_processedRefreshTimer.get(), &QTimer::timeout, m_processedRefreshTimer.get(),
                         [this]() { startProcessedRender(); });
    }
    // A repaint's wait does not put off a render already asked for.
    if (delayMs > 0 && m_processedRefreshTimer->isActive() && m_processedRefreshTimer->interval() == 0)
        return;
    m_processedRefreshTimer->start(delayMs);
}

void HV_ImageItem::startProcessedRender()
{
    if (!processingApplies()) {
        dropProcessedImage();
        update();
        return;
    }
    const QString key = processedImageKey();
    // A key already shown, or one whose render gave nothing (no size, or
    // no memory), is not rendered again for the screen.
    if (key == m_processedKey)
        return;
    // One render at a time: its finish handler starts the next one when
    // the item has moved on meanwhile.
    if (m_processedRender)
        return;
    if (!m_processedWatcher) {
        m_processedWatcher = std::make_unique<QFutureWatcher<void>>();
        QObject::connect(m_processedWatcher.get(), &QFutureWatcherBase::finished, m_processedWatcher.get(),
                         [this]() { processedRenderFinished(); });
    }
    auto render = std::make_shared<EngravingRender>();
    render->key = key;
    render->source = m_currentImage;
    render->sizeMm = sceneCorner();
    render->dpi = engraveDpi();
    render->settings = engraveSettings;
    m_processedRender = render;
    m_processedWatcher->setFuture(QtConcurrent::run([render]() {
        render->thread = QThread::currentThreadId();
        try {
            render->result =
                renderEngraveImage(render->source, QTransform(), render->sizeMm, render->dpi, render->settings);
        } catch (const std::bad_alloc &) {
            // Nothing to show: the item draws its picture as it is.
            render->result = QImage();
        }
        render->source = QImage();
    }));
}

void HV_ImageItem::processedRenderFinished()
{
    if (!m_processedRender || !m_processedWatcher->isFinished())
        return;
    const std::shared_ptr<EngravingRender> render = std::move(m_processedRender);
    const bool current = processingApplies() && render->key == processedImageKey();
    if (current && render->key != m_processedKey) {
        m_processedImage = render->result;
        m_processedKey = render->key;
        m_processedRenderThread = render->thread;
        update();
    } else if (!current && processingApplies() && processedImageKey() != m_processedKey) {
        // A newer request came while this one ran: its result is dropped.
        scheduleProcessedRefresh(0);
    }
}

QImage HV_ImageItem::makeCanvasPreview(const QImage &image)
{
    if (image.isNull())
        return QImage();
    const QSize target = image.size().scaled(canvasPreviewSide, canvasPreviewSide, Qt::KeepAspectRatio);
    if (target.isEmpty())
        return QImage();
    // Smooth scaling works on these formats in place; any other it first
    // converts whole, a second picture as large as the first or larger.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    default:
        break;
    }

    // The others are reduced in bands, so that only a slice is ever
    // converted; 1-bit pictures come out opaque, as they are drawn.
    const bool alpha = image.depth() != 1 && image.hasAlphaChannel();
    QImage result(target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull())
        return QImage();
    if (alpha)
        result.fill(Qt::transparent);
    const qint64 sourceHeight = image.height();
    QPainter painter(&result);
    for (int y0 = 0; y0 < target.height(); y0 += 16) {
        const int y1 = std::min(y0 + 16, target.height());
        const int top = int(qint64(y0) * sourceHeight / target.height());
        const int bottom = int(qint64(y1) * sourceHeight / target.height()) - 1;
        if (bottom < top)
            continue;
        const QImage band = image.copy(0, top, image.width(), bottom - top + 1)
                                .scaled(target.width(), y1 - y0, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(0, y0, band);
    }
    painter.end();
    return result;
}

void HV_ImageItem::startCanvasPreview()
{
    if (!m_largeImage)
        return;
    if (m_canvasPreviewWatcher && m_canvasPreviewWatcher->isRunning())
        return; // its finish handler notices the replaced picture
    if (!m_canvasPreviewWatcher) {
        m_canvasPreviewWatcher = std::make_unique<QFutureWatcher<QImage>>();
        QObject::connect(m_canvasPreviewWatcher.get(), &QFutureWatcherBase::finished, m_canvasPreviewWatcher.get(),
                         [this]() { canvasPreviewFinished(); });
    }
    const QImage copy = m_currentImage;
    m_canvasPreviewSourceKey = copy.cacheKey();
    m_canvasPreviewWatcher->setFuture(QtConcurrent::run(&HV_ImageItem::makeCanvasPreview, copy));
}

void HV_ImageItem::canvasPreviewFinished()
{
    if (!m_largeImage || m_canvasPreviewWatcher->isRunning())
        return;
    if (m_currentImage.cacheKey() == m_canvasPreviewSourceKey) {
        m_canvasPreview = m_canvasPreviewWatcher->result();
        update();
    } else {
        startCanvasPreview();
    }
}

int HV_ImageItem::scaledCacheWidth(int target, int w)
{
    if (2 * target > 64 && w > 64) {
        int c = 64;
        int c2 = 2 * c;
        for (;;) {
            c2 = 2 * c;
            if (c2 >= w || target <= c)
                break;
            c = c2;
        }
        return std::min(c2, w);
    }
    return std::min(64, w);
}

ImageLevels &HV_ImageItem::levels()
{
    if (!m_levels)
        m_levels = std::make_unique<ImageLevels>([this]() { update(); });
    return *m_levels;
}

bool HV_ImageItem::reductionPending() const
{
    return m_levels && m_levels->pending();
}

qint64 HV_ImageItem::reductionBytes() const
{
    return m_levels ? m_levels->bytes() : 0;
}

void HV_ImageItem::paintReduced(QPainter *painter, const QImage &image, bool inView)
{
    const QRectF r = boundingRect();
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const int w = image.width();
    if (w <= 0 || image.height() <= 0)
        return;
    const int target = std::max(1, int(std::ceil(lod * r.width())));
    const int width = scaledCacheWidth(target, w);
    const QImage level = inView ? levels().level(image, width) : levels().levelNow(image, width);
    painter->save();
    if (level.isNull()) {
        // Nothing reduced yet: drawn unfiltered, which costs no more than
        // the pixels it covers, until the reduction lands.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(r, image);
    } else {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(r, level);
    }
    painter->restore();
}

void HV_ImageItem::paintLargeImage(QPainter *painter, const QRectF &exposedRect, qreal lod)
{
    const QRectF r = boundingRect();
    if (lod < 0.5) {
        if (!m_canvasPreview.isNull()) {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawImage(r, m_canvasPreview);
            painter->restore();
        }
        return;
    }
    const qreal dpr = m_currentImage.devicePixelRatio();
    // Only what reaches the device is copied out: an exposed rectangle can
    // be the whole item (a scene rendered without a view), and a copy of the
    // whole picture would hold it twice.
    QRectF e = exposedRect.intersected(r);
    if (painter->hasClipping())
        e = e.intersected(painter->clipBoundingRect());
    if (const QPaintDevice *device = painter->device()) {
        bool invertible = false;
        const QTransform toItem = painter->worldTransform().inverted(&invertible);
        if (invertible)
            e = e.intersected(toItem.mapRect(QRectF(0, 0, device->width(), device->height())));
    }
    const QRect source = QRectF((e.x() - r.x()) * dpr, (e.y() - r.y()) * dpr, e.width() * dpr, e.height() * dpr)
                             .toAlignedRect()
                             .intersected(m_currentImage.rect());
    if (source.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, lod < 1);
    painter->drawImage(QRectF(source.x() / dpr + r.x(), source.y() / dpr + r.y(), source.width() / dpr,
                              source.height() / dpr),
                       m_currentImage.copy(source));
    painter->restore();
}

void HV_ImageItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~QStyle::State_Selected;

    // The picture is shown as it is until the one rendered for what
    // changed arrives: at once when there is none yet, else 150 ms after
    // the last repaint that found it stale.
    if (processingApplies() && processedImageKey() != m_processedKey)
        scheduleProcessedRefresh(m_processedImage.isNull() ? 0 : processedRefreshDelayMs);

    const qreal lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const QRectF r = boundingRect();
    // A scene drawn without a view (an export, a preview) is drawn as it
    // must be at once; a view waits for what the pool makes.
    const bool inView = widget != nullptr;

    if (engraveSettings.adjusted && !m_processedImage.isNull()) {
        const double s = lod * r.width() / m_processedImage.width();
        if (s < 0.5) {
            paintReduced(painter, m_processedImage, inView);
        } else {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, s < 1);
            painter->drawImage(r, m_processedImage);
            painter->restore();
        }
    } else if (m_largeImage) {
        if (widget || !scene() || isDocumentScene(scene())) {
            paintLargeImage(painter, plain.exposedRect, lod / m_currentImage.devicePixelRatio());
        } else {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawImage(r, m_currentImage);
            painter->restore();
        }
    } else if (pixmap().isNull()) {
        QGraphicsPixmapItem::paint(painter, &plain, widget);
    } else {
        const double s = lod * r.width() / pixmap().width();
        if (s < 0.5)
            paintReduced(painter, m_currentImage, inView);
        else
            QGraphicsPixmapItem::paint(painter, &plain, widget);
    }

    if (isSelectedOrInSelectedGroup(this)) {
        QPen pen(QColor(70, 70, 70), 1, Qt::CustomDashLine, Qt::SquareCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        pen.setDashPattern({5.0, 3.0});
        pen.setDashOffset(0);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
    }
}

QRectF HV_ImageItem::boundingRect() const
{
    if (m_largeImage) {
        const qreal dpr = m_currentImage.devicePixelRatio();
        return QRectF(offset(), QSizeF(m_currentImage.size()) / dpr);
    }
    const QPixmap pm = pixmap();
    if (pm.isNull())
        return QRectF();
    return QRectF(offset(), QSizeF(pm.size()) / pm.devicePixelRatio());
}

QPainterPath HV_ImageItem::shape() const
{
    if (m_largeImage) {
        QPainterPath path;
        path.addRect(boundingRect());
        return path;
    }
    return QGraphicsPixmapItem::shape();
}

QPainterPath HV_ImageItem::opaqueArea() const
{
    if (!m_largeImage)
        return QGraphicsPixmapItem::opaqueArea();
    // What shows through a picture with alpha is not covered by it.
    return m_canvasPreview.isNull() || m_currentImage.hasAlphaChannel() ? QPainterPath() : shape();
}

QVariant HV_ImageItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged || change == ItemTransformHasChanged)
        requestSelectionRefit(this);
    // The document counts its pictures without walking all its items.
    if (change == ItemSceneChange) {
        if (auto *document = qobject_cast<HV_QGraphicsScene *>(scene()))
            document->notePictureItem(this, false);
    } else if (change == ItemSceneHasChanged) {
        if (auto *document = qobject_cast<HV_QGraphicsScene *>(value.value<QGraphicsScene *>()))
            document->notePictureItem(this, true);
    }
    return QGraphicsPixmapItem::itemChange(change, value);
}
