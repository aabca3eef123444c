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

const ImageLevels::Level *ImageLevels::find(qint64 sourceKey, int width) const
{
    for (const Level &level : m_levels) {
        if (level.sourceKey == sourceKey && level.image.width() == width)
            return &level;
    }
    return nullptr;
}

void ImageLevels::keep(qint64 sourceKey, const QImage &image)
{
    if (image.isNull())
        return;
    // Reductions of a picture no longer shown are only there to be drawn
    // until the first of the new one is kept.
    std::vector<Level> levels;
    levels.push_back(Level{sourceKey, image});
    for (Level &level : m_levels) {
        if (int(levels.size()) == kept)
            break;
        if (level.sourceKey == sourceKey && level.image.width() != image.width())
            levels.push_back(std::move(level));
    }
    m_levels = std::move(levels);
}

QImage ImageLevels::level(const QImage &source, int width)
{
    const qint64 key = source.cacheKey();
    for (auto it = m_levels.begin(); it != m_levels.end(); ++it) {
        if (it->sourceKey == key && it->image.width() == width) {
            std::rotate(m_levels.begin(), it, it + 1);
            return m_levels.front().image;
        }
    }
    if (key != m_failedKey || width != m_failedWidth) {
        m_askedSource = source;
        m_askedWidth = width;
        start();
    }

    const Level *nearest = nullptr;
    double nearestDistance = 0;
    for (const Level &level : m_levels) {
        if (level.sourceKey != key)
            continue;
        const double distance = std::abs(std::log2(double(level.image.width()) / width));
        if (!nearest || distance < nearestDistance) {
            nearest = &level;
            nearestDistance = distance;
        }
    }
    if (nearest)
        return nearest->image;
    return m_levels.empty() ? QImage() : m_levels.front().image;
}

QImage ImageLevels::levelNow(const QImage &source, int width)
{
    if (const Level *level = find(source.cacheKey(), width))
        return level->image;
    const QImage reduced = reduce(source, width);
    keep(source.cacheKey(), reduced);
    return reduced;
}

bool ImageLevels::pending() const
{
    return m_running;
}

qint64 ImageLevels::bytes() const
{
    qint64 total = 0;
    for (const Level &level : m_levels)
        total += level.image.sizeInBytes();
    return total;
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
    // same width: the paint draws the nearest one instead.
    if (reduced.isNull()) {
        m_failedKey = m_runningKey;
        m_failedWidth = m_runningWidth;
    }
    keep(m_runningKey, reduced);
    m_runningKey = 0;
    m_runningWidth = 0;
    if (!asked)
        start();
    if (m_landed)
        m_landed();
}
