#pragma once

#include <QPoint>
#include <QPointF>
#include <QVector>

#include <vector>

class QImage;
class QRect;

namespace CameraDetection {

// One byte per pixel of a search window, 0 or 1, row by row (index
// x + width * y), coordinates relative to the window's top-left corner.
struct DetectionMask
{
    int width = 0;
    int height = 0;
    std::vector<quint8> bits;

    bool isNull() const { return width <= 0 || height <= 0; }
    bool at(int x, int y) const { return bits[size_t(x) + size_t(width) * size_t(y)] != 0; }
    int count() const;
    bool anySet() const;
};

// One 4-connected group of set mask pixels, in the order the flood fill
// reached them.
using Component = QVector<QPoint>;

// The statistical threshold of an 8-bit grayscale picture over a window that
// lies inside it: polarity 0 sets the pixels at or below the dark threshold,
// polarity 1 those at or above the light one (both derived from the window's
// range, mean and spread, and held to 35..135 and 120..230). A null mask for
// another format or a window not inside the picture.
DetectionMask thresholdGlobal(const QImage &picture, const QRect &window, int polarity);

// The local-mean threshold (OpenCV's mean method) with a block of about
// sizeHint pixels, odd, 15 to 511. Each pixel is compared with the mean of
// its real neighbourhood, taken beyond the window wherever the picture goes
// on. Polarity 0 sets pixels at least 8 below the local mean, polarity 1
// those more than 8 above it. Same preconditions as thresholdGlobal.
DetectionMask thresholdAdaptive(const QImage &picture, const QRect &window, int polarity,
                                double sizeHint);
// The block size thresholdAdaptive uses for a size hint.
int adaptiveBlockSize(double sizeHint);

// Closing and then opening with a 3 x 3 square, falling back to the closing
// alone, and then to the input, when the opening would keep too little of
// the mask (under a quarter of its pixels, or under 12).
DetectionMask cleanMask(const DetectionMask &mask);

// The 4-connected components of the set pixels, in the order of their first
// pixel row by row; components of fewer than minSize pixels are dropped.
// minSize 0 means 24 for masks under 30,000 pixels, else one pixel in 1200.
QVector<Component> findComponents(const DetectionMask &mask, int minSize);
int defaultComponentMinimum(int width, int height);

// A component's bounding box (inclusive corners) and centroid.
struct ComponentExtent
{
    int minX = 0;
    int minY = 0;
    int maxX = -1;
    int maxY = -1;
    QPointF centroid;

    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};
ComponentExtent componentExtent(const Component &component);

// The pixels of a component with a 4-neighbour outside the mask or unset.
QVector<QPointF> componentBoundary(const Component &component, const DetectionMask &mask);

} // namespace CameraDetection
