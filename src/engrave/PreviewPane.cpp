/*
 * Shows a picture fitted into a frame, taking a large one through a reduced copy. setImage starts
 * the copy on a worker thread, copyFinished takes the result on the GUI thread, and paintEvent
 * shows a loading text until then. One copy runs at a time, and a cache key tells whether its
 * result still fits the current picture.
 */
#include "engrave/PreviewPane.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

QImage previewPaneCopy(const QImage &image)
{
    // Smoothing would blend the dots of a 1-bit picture into greys, so its pixels are picked, not
    // averaged.
    const Qt::TransformationMode mode = image.depth() == 1 ? Qt::FastTransformation : Qt::SmoothTransformation;
    return image.scaled(PreviewPane::copySide, PreviewPane::copySide, Qt::KeepAspectRatio, mode);
}

} // namespace

PreviewPane::PreviewPane(const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
{
    setMinimumSize(225, 240);
    connect(&m_copyWatcher, &QFutureWatcherBase::finished, this, &PreviewPane::copyFinished);
}

// A running copy is not waited for: the watcher drops its result.
PreviewPane::~PreviewPane() = default;

bool PreviewPane::isLarge(const QImage &image)
{
    // Widened before multiplying: 50000 x 50000 is past the range of int.
    return qint64(image.width()) * qint64(image.height()) > largeImagePixels;
}

void PreviewPane::setImage(const QImage &image)
{
    m_image = image;
    m_scaledCopy = QImage();
    m_displayCopy = QImage();
    // While an older copy runs none is started here; copyFinished sees the changed key and starts
    // it.
    if (isLarge(m_image) && !m_copyWatcher.isRunning())
        startPreview();
    update();
}

void PreviewPane::startPreview()
{
    m_copyKey = m_image.cacheKey();
    m_copyWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), previewPaneCopy, m_image));
}

void PreviewPane::copyFinished()
{
    if (m_copyWatcher.isRunning())
        return;
    // Equal also when the same picture was set again in the meantime; the copy is then still good.
    if (m_copyKey == m_image.cacheKey()) {
        m_scaledCopy = m_copyWatcher.result();
        update();
        return;
    }
    // The image was replaced while the copy was made.
    if (isLarge(m_image) && !m_copyWatcher.isRunning())
        startPreview();
}

void PreviewPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 8, 8);
    painter.setPen(QColor(0xE4, 0xE7, 0xEC));
    painter.fillPath(frame, QColor(0xF7, 0xF8, 0xFA));
    painter.drawPath(frame);

    const QRect content = rect().adjusted(14, 14, -14, -14);
    painter.setPen(QColor(0x3C, 0x44, 0x50));
    if (m_image.isNull()) {
        painter.drawText(content, Qt::AlignCenter, m_caption);
        return;
    }
    const bool large = isLarge(m_image);
    if (large && m_scaledCopy.isNull()) {
        painter.drawText(content, Qt::AlignCenter, QCoreApplication::translate("PreviewPane", "Loading preview…"));
        return;
    }
    const QImage &source = large ? m_scaledCopy : m_image;
    // Fitted from the full picture's size, not the copy's: 4000 x 3000 in a 197 x 212 content box
    // gives 197 x 147.
    const QSize size = m_image.size().scaled(content.size(), Qt::KeepAspectRatio);
    const QRect target((content.left() + content.right()) / 2 - size.width() / 2,
                       (content.top() + content.bottom()) / 2 - size.height() / 2, size.width(), size.height());
    painter.fillRect(target, Qt::white);
    const bool oneBit = m_image.depth() == 1;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !oneBit);
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize physical(int(std::lround(target.width() * ratio)), int(std::lround(target.height() * ratio)));
    if (oneBit || physical.width() >= source.width()) {
        painter.drawImage(target, source);
        return;
    }
    // Kept between paints until the size in device pixels changes; setImage clears it, since a new
    // picture may need the same size.
    if (m_displayCopy.size() != physical)
        m_displayCopy = source.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, m_displayCopy);
}
