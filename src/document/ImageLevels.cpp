#include "document/ImageLevels.h"

#include <cmath>
#include <new>

ImageLevels::ImageLevels(std::function<void()> landed)
    : m_landed(std::move(landed))
    , m_reductions([this](const Reduction &made, const QImage &reduced) { this->landed(made, reduced); })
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
    const Reduction asked{source.cacheKey(), width};
    if (holds(asked.sourceKey, width))
        return m_kept;
    if (!(asked == m_failed))
        m_reductions.ask(asked, [source, width]() { return reduce(source, width); });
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
    return m_reductions.pending();
}

qint64 ImageLevels::bytes() const
{
    return m_kept.sizeInBytes();
}

// Every reduction that lands is kept, the newest asked or not: it is nearer
// what the view wants than the one kept before.
void ImageLevels::landed(const Reduction &made, const QImage &reduced)
{
    // A reduction that gave nothing (no memory) is not asked again for the
    // same width: the paint draws the one kept instead.
    if (reduced.isNull()) {
        m_failed = made;
    } else {
        m_kept = reduced;
        m_keptKey = made.sourceKey;
    }
    if (m_landed)
        m_landed();
}
