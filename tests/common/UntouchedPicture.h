#pragma once

#include <QImage>
#include <QSize>

#include <sys/mman.h>

// A picture of any size whose pixels no one touches: its memory is mapped
// but never given pages until written, so a test can hand a picture past
// the document bound to the code that must refuse it, for nothing. Reading
// it is fine (the zero page); code that writes into it defeats the purpose.
class UntouchedPicture
{
public:
    UntouchedPicture(const QSize &size, QImage::Format format)
    {
        const int bytesPerLine = ((size.width() * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
        m_length = size_t(bytesPerLine) * size_t(size.height());
        void *memory = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
        if (memory == MAP_FAILED)
            return;
        m_memory = memory;
        m_image = QImage(static_cast<uchar *>(m_memory), size.width(), size.height(), bytesPerLine, format);
        if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
            m_image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    ~UntouchedPicture()
    {
        m_image = QImage();
        if (m_memory)
            munmap(m_memory, m_length);
    }
    UntouchedPicture(const UntouchedPicture &) = delete;
    UntouchedPicture &operator=(const UntouchedPicture &) = delete;

    // Null when the mapping failed. Copies share the mapping: they must be
    // gone before this object is.
    QImage image() const { return m_image; }

private:
    void *m_memory = nullptr;
    size_t m_length = 0;
    QImage m_image;
};
