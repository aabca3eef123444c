#include "platform/LargeImage.h"

#include <QSize>

#ifdef Q_OS_LINUX
#include <cstdlib>
#include <limits>
#include <sys/mman.h>
#endif

namespace Platform {

#ifdef Q_OS_LINUX

namespace {

constexpr qint64 hugePage = qint64(2) << 20;
// Below this the page faults of a plain buffer cost less than asking for more.
constexpr qint64 largeBuffer = qint64(4) << 20;

void freeBuffer(void *buffer)
{
    std::free(buffer);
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
    void *buffer = nullptr;
    if (posix_memalign(&buffer, size_t(hugePage), size_t(length)) != 0)
        return QImage();
    madvise(buffer, size_t(length), MADV_HUGEPAGE); // only advice: without it the buffer still works
    QImage image(static_cast<uchar *>(buffer), size.width(), size.height(), int(bytesPerLine), format,
                 freeBuffer, buffer);
    if (image.isNull())
        std::free(buffer);
    return image;
}

#else

QImage allocateImage(const QSize &size, QImage::Format format)
{
    return QImage(size, format);
}

#endif

} // namespace Platform
