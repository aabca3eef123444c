#pragma once

#include <QImage>
#include <QSize>

// A colour photo with two gradients and a fine texture: every tone occurs,
// no long uniform runs, and it costs no decoder.
inline QImage benchPhotoOf(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int texture = ((x * 7 + y * 13) % 17) - 8;
            row[x] = qRgb(qBound(0, x * 255 / size.width() + texture, 255),
                          qBound(0, y * 255 / size.height() + texture, 255), qBound(0, 128 + texture * 3, 255));
        }
    }
    return image;
}
