#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

template <typename T>
class QFutureWatcher;

// Reductions of a picture for drawing it small. A view's paint asks for the
// width it needs and draws what is there at once: that reduction once it
// has landed from the thread pool, the nearest one kept meanwhile. Scaling a
// large picture takes longer than a frame may, so it never happens at a
// view's paint. At most two are kept, and a view asks only for the power of
// two at or above its own width.
class ImageLevels
{
public:
    static constexpr int kept = 2;

    // `landed` is called on the owner's thread as each reduction arrives.
    explicit ImageLevels(std::function<void()> landed);
    ~ImageLevels();
    ImageLevels(const ImageLevels &) = delete;
    ImageLevels &operator=(const ImageLevels &) = delete;

    // The best reduction of `source` to `width` there is now: the one asked
    // for, else the kept one of the same picture nearest in width, else one
    // of the picture shown before (until its successor's lands); null when
    // none is kept. The one asked for is made on the thread pool when
    // missing, one at a time, the newest asked winning.
    QImage level(const QImage &source, int width);
    // The same, made on the calling thread when missing: for whoever draws
    // the picture as it must be at once (exports, previews).
    QImage levelNow(const QImage &source, int width);

    // Whether a reduction is in flight or landed and not yet taken.
    bool pending() const;
    qint64 bytes() const;
    int count() const { return int(m_levels.size()); }

    // What a paint draws `source` from at `width`: a smooth reduction, its
    // height in proportion.
    static QImage reduce(const QImage &source, int width);
    static int heightFor(const QSize &source, int width);

private:
    struct Level
    {
        qint64 sourceKey = 0;
        QImage image;
    };

    const Level *find(qint64 sourceKey, int width) const;
    void keep(qint64 sourceKey, const QImage &image);
    void start();
    void finished();

    std::function<void()> m_landed;
    // Most recently used first.
    std::vector<Level> m_levels;
    QImage m_askedSource;
    int m_askedWidth = 0;
    bool m_running = false;
    qint64 m_runningKey = 0;
    int m_runningWidth = 0;
    qint64 m_failedKey = 0;
    int m_failedWidth = 0;
    std::unique_ptr<QFutureWatcher<QImage>> m_watcher;
};
