#pragma once

#include "app/NewestOnPool.h"

#include <QImage>

#include <functional>

// Reductions of a picture for drawing it small. A view's paint asks for the
// width it needs and draws what is there at once: that reduction once it
// has landed from the thread pool, the one kept before meanwhile (of another
// width, or of the picture shown before). Scaling a large picture takes
// longer than a frame may, so it never happens at a view's paint. One
// reduction is kept, the last landed: a document has one view, which asks
// for the power of two at or above its width on the screen.
class ImageLevels
{
public:
    // `landed` is called on the owner's thread as each reduction arrives.
    explicit ImageLevels(std::function<void()> landed);
    ~ImageLevels();
    ImageLevels(const ImageLevels &) = delete;
    ImageLevels &operator=(const ImageLevels &) = delete;

    // The reduction of `source` to `width` once it has landed, the one kept
    // until then; null when none is kept. The one asked for is made on the
    // thread pool, one at a time, the newest asked made next.
    QImage level(const QImage &source, int width);
    // The same, made on the calling thread when missing: for whoever draws
    // the picture as it must be at once (exports, previews).
    QImage levelNow(const QImage &source, int width);

    // Whether a reduction is in flight or landed and not yet taken.
    bool pending() const;
    qint64 bytes() const;

    // What a paint draws `source` from at `width`: a smooth reduction, its
    // height in proportion.
    static QImage reduce(const QImage &source, int width);
    static int heightFor(const QSize &source, int width);

private:
    struct Reduction {
        qint64 sourceKey = 0;
        int width = 0;
        bool operator==(const Reduction &other) const
        {
            return sourceKey == other.sourceKey && width == other.width;
        }
    };

    bool holds(qint64 sourceKey, int width) const;
    void landed(const Reduction &made, const QImage &reduced);

    std::function<void()> m_landed;
    QImage m_kept;
    qint64 m_keptKey = 0;
    Reduction m_failed;
    NewestOnPool<Reduction, QImage> m_reductions;
};
