#include "platform/LargeImage.h"

#include <QSize>

#ifdef Q_OS_LINUX
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <vector>
#endif

namespace Platform {

#ifdef Q_OS_LINUX

namespace {

constexpr qint64 hugePage = qint64(2) << 20;
// Below this the page faults of a plain buffer cost less than asking for more.
constexpr qint64 largeBuffer = qint64(4) << 20;
// Freed buffers kept for the next picture of the same size: a photo redone
// after every change of its settings would otherwise have the system clear
// and map every page anew each time. The kept pages are lent back to the
// system (MADV_FREE), which takes them when it runs short.
constexpr qint64 keptLimit = qint64(256) << 20;
// The most recently freed of them stay the program's own: one run of the
// photo pipeline frees and takes again a few pictures at once, and pages
// lent back cost a clearing of the page tables when given and a fault on the
// first write after.
constexpr qint64 residentLimit = qint64(64) << 20;

// A buffer handed out or kept.
struct Buffer
{
    void *address = nullptr;
    qint64 length = 0;
    bool lent = false; // kept, and its pages lent back to the system
};

// Allocates the buffers and keeps the last ones freed.
class BufferCache
{
public:
    // The buffer's pixels are uninitialised.
    Buffer *take(qint64 length)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if ((*it)->length == length) {
                    Buffer *buffer = *it;
                    m_keptBytes -= length;
                    m_kept.erase(it);
                    buffer->lent = false;
                    return buffer;
                }
            }
        }
        void *address = nullptr;
        if (posix_memalign(&address, size_t(hugePage), size_t(length)) != 0)
            return nullptr;
        madvise(address, size_t(length), MADV_HUGEPAGE); // only advice: without it the buffer still works
        return new Buffer{address, length};
    }

    void give(Buffer *buffer)
    {
        std::vector<Buffer *> released;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_kept.push_front(buffer);
            m_keptBytes += buffer->length;
            while (m_keptBytes > keptLimit) {
                released.push_back(m_kept.back());
                m_keptBytes -= m_kept.back()->length;
                m_kept.pop_back();
            }
            // Lent under the lock: a buffer taken meanwhile must not lose
            // the pixels its new picture writes.
            qint64 resident = 0;
            for (Buffer *kept : m_kept) {
                resident += kept->length;
                if (resident > residentLimit && !kept->lent) {
#ifdef MADV_FREE
                    madvise(kept->address, size_t(kept->length), MADV_FREE);
#endif
                    kept->lent = true;
                }
            }
        }
        for (Buffer *old : released) {
            std::free(old->address);
            delete old;
        }
    }

private:
    std::mutex m_mutex;
    std::deque<Buffer *> m_kept; // the most recently freed first
    qint64 m_keptBytes = 0;
};

BufferCache &cache()
{
    static BufferCache *const instance = new BufferCache; // outlives every picture, also at exit
    return *instance;
}

void giveBack(void *buffer)
{
    cache().give(static_cast<Buffer *>(buffer));
}

} // namespace

QImage allocateImage(const QSize &size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.width() <= 0 || size.height() <= 0 || depth <= 0)
        return QImage(size, format);
    // Rows 32-bit aligned, as QImage lays them out itself.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes < largeBuffer || bytesPerLine > std::numeric_limits<int>::max())
        return QImage(size, format);
    const qint64 length = (bytes + hugePage - 1) / hugePage * hugePage;
    Buffer *buffer = cache().take(length);
    if (!buffer)
        return QImage();
    uchar *bits = static_cast<uchar *>(buffer->address);
    // Row ends cleared, so that pictures of the same pixels stay alike to
    // the last byte: a kept buffer holds another picture's, and even a new
    // one may come from the C library's heap rather than from fresh pages.
    const qint64 used = (qint64(size.width()) * depth + 7) / 8;
    if (used < bytesPerLine) {
        for (int y = 0; y < size.height(); ++y)
            std::memset(bits + y * bytesPerLine + used, 0, size_t(bytesPerLine - used));
    }
    QImage image(bits, size.width(), size.height(), int(bytesPerLine), format, giveBack, buffer);
    if (image.isNull())
        giveBack(buffer);
    return image;
}

#else

QImage allocateImage(const QSize &size, QImage::Format format)
{
    return QImage(size, format);
}

#endif

} // namespace Platform
