#include "document/ImageLevels.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <cmath>
#include <new>

ImageLevels::ImageLevels(std::function<void()> landed)
    : m_landed(std::move(landed))
{
}

// A reduction still running works on its own copy; its result is dropped
// with the watcher.
ImageLevels::~ImageLevels() = default;

int ImageLevels::heightFor(const QSize &source, int width)
{
    if (source.width() <= 0)
        return 1;
    return std::max(1, int(std::lround(double(width) * source.height() / source.width())));
}

QImage ImageLevels::reduce(const QImage &source, int width)
{
    if (source.isNull() || width <= 0)
        return QImage();
    // Kept in the format Qt's smooth scaling gives: drawn filtered, a grey
    // reduction would come out up to four levels off what it draws.
    try {
        return source.scaled(width, heightFor(source.size(), width), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } catch (const std::bad_alloc &) {
        return QImage();
    }
}

bool ImageLevels::holds(qint64 sourceKey, int width) const
{
    return !m_kept.isNull() && m_keptKey == sourceKey && m_kept.width() == width;
}

QImage ImageLevels::level(const QImage &source, int width)
{
    const qint64 key = source.cacheKey();
    if (holds(key, width))
        return m_kept;
    if (key != m_failedKey || width != m_failedWidth) {
        m_askedSource = source;
        m_askedWidth = width;
        start();
    }
    return m_kept;
}

// Not kept: whoever draws at once draws seldom, and the view's reduction
// stays.
QImage ImageLevels::levelNow(const QImage &source, int width)
{
    if (holds(source.cacheKey(), width))
        return m_kept;
    return reduce(source, width);
}

bool ImageLevels::pending() const
{
    return m_running;
}

qint64 ImageLevels::bytes() const
{
    return m_kept.sizeInBytes();
}

void ImageLevels::start()
{
    if (m_askedSource.isNull() || pending())
        return;
    if (!m_watcher) {
        m_watcher = std::make_unique<QFutureWatcher<QImage>>();
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_watcher.get(), [this]() { finished(); });
    }
    m_running = true;
    m_runningKey = m_askedSource.cacheKey();
    m_runningWidth = m_askedWidth;
    m_watcher->setFuture(QtConcurrent::run(&ImageLevels::reduce, m_askedSource, m_askedWidth));
}

void ImageLevels::finished()
{
    if (!m_running || m_watcher->isRunning())
        return;
    m_running = false;
    const QImage reduced = m_watcher->result();
    const bool asked = m_askedSource.cacheKey() == m_runningKey && m_askedWidth == m_runningWidth;
    if (asked)
        m_askedSource = QImage();
    // A reduction that gave nothing (no memory) is not asked again for the
    // same width: the paint draws the one kept instead.
    if (reduced.isNull()) {
        m_failedKey = m_runningKey;
        m_failedWidth = m_runningWidth;
    } else {
        m_kept = reduced;
        m_keptKey = m_runningKey;
    }
    m_runningKey = 0;
    m_runningWidth = 0;
    if (!asked)
        start();
    if (m_landed)
        m_landed();
}
