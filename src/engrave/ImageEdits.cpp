/*
 * Inverts colours, finds the box around the drawn content and whitens a round brush mark, working
 * straight on QImage pixels. The three functions share no state and can be called in any order;
 * invertedColours works on a copy, while eraseDisc writes into the caller's picture. The content
 * box and the eraser accept Grayscale8 and return an empty rectangle for other formats.
 */
#include "engrave/ImageEdits.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// Grey below this counts as content when trimming.
constexpr int contentGreyLimit = 240;

} // namespace

QImage invertedColours(const QImage &image)
{
    if (image.isNull())
        return QImage();
    QImage result = image.copy();
    if (result.isNull())
        return QImage();
    if (result.colorCount() > 0) {
        // Inverting the indices would only swap table entries, which is an
        // inversion for nothing but a symmetric table.
        QVector<QRgb> table = result.colorTable();
        for (QRgb &entry : table)
            entry = qRgba(255 - qRed(entry), 255 - qGreen(entry), 255 - qBlue(entry), qAlpha(entry));
        result.setColorTable(table);
        return result;
    }
    result.invertPixels(QImage::InvertRgb);
    return result;
}

QRect imageContentBox(const QImage &grey, bool negative)
{
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return QRect();
    const int width = grey.width();
    const int height = grey.height();
    int left = width;
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        int first = -1;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            // Mirroring the value lets one limit serve both cases: in a negative, grey 16 becomes
            // 239 and counts, grey 15 becomes 240 and does not.
            const int v = negative ? 255 - row[x] : row[x];
            if (v < contentGreyLimit) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return QRect();
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

QRect eraseDisc(QImage &grey, const QTransform &pixelToScene, const QPointF &centre, double radius)
{
    // Written as a negation so that a NaN radius is refused too.
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8 || !(radius > 0.0))
        return QRect();
    bool invertible = false;
    const QTransform sceneToPixel = pixelToScene.inverted(&invertible);
    if (!invertible)
        return QRect();
    const QRectF brush(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
    // Rounded outward and then clipped, so a rotated or scaled brush loses no edge pixel and
    // scanLine stays in bounds.
    const QRect area = sceneToPixel.mapRect(brush).toAlignedRect().intersected(grey.rect());
    if (area.isEmpty())
        return QRect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            // Distance is measured in scene units from the pixel's centre, so the mark stays round
            // there even when pixels are stretched.
            const QPointF p = pixelToScene.map(QPointF(x + 0.5, y + 0.5));
            if (std::hypot(p.x() - centre.x(), p.y() - centre.y()) <= radius)
                row[x] = 255;
        }
    }
    return area;
}
