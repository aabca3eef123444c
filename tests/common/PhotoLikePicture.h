#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// Pictures that compress as photos do, made in the test: a smooth gradient
// with noise of up to ±8 levels in every channel (by default), so that a PNG
// of it holds close to two bytes a channel (a 6000 × 4000 one passes 20 MB).
namespace PhotoLikePicture {

// `noiseBits`: the noise spans 2 to that power of levels around the gradient.
inline QImage picture(const QSize &size, int noiseBits = 4)
{
    QImage photo(size, QImage::Format_RGB32);
    quint32 state = 2654435761u;
    const int half = 1 << (noiseBits - 1);
    const auto noise = [&state, noiseBits, half] {
        state = state * 1664525u + 1013904223u;
        return int(state >> (32 - noiseBits)) - half;
    };
    const auto level = [](int value) { return qBound(0, value, 255); };
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        const int green = 40 + 170 * y / std::max(1, size.height() - 1);
        for (int x = 0; x < size.width(); ++x) {
            const int red = 30 + 190 * x / std::max(1, size.width() - 1);
            row[x] = qRgb(level(red + noise()), level(green + noise()), level(128 + noise()));
        }
    }
    return photo;
}

inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace PhotoLikePicture
