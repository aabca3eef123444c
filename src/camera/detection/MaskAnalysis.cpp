/*
 * Turns a window of a grayscale picture into a mask of set pixels, and a mask into blobs that can
 * be measured. A caller thresholds first, by window statistics or by local mean, may then clean
 * the mask, and passes it on to be split into components, whose extent and boundary are computed
 * one by one. Masks, components and extents all count from the window's corner, so a caller must
 * add that corner to get back to picture pixels. Unusable input gives a null mask, which the later
 * steps accept and answer with nothing.
 */
#include "camera/detection/MaskAnalysis.h"

#include <QImage>
#include <QRect>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace CameraDetection {

namespace {

bool windowUsable(const QImage &picture, const QRect &window)
{
    // The loops below index scan lines without further checks, so the window has to lie wholly
    // inside the picture.
    return !picture.isNull() && picture.format() == QImage::Format_Grayscale8 && !window.isEmpty()
           && picture.rect().contains(window);
}

DetectionMask emptyMaskOfSize(int width, int height)
{
    DetectionMask mask;
    mask.width = width;
    mask.height = height;
    mask.bits.assign(size_t(width) * size_t(height), 0);
    return mask;
}

// The 3 x 3 maximum or minimum, one axis at a time (exact for a square).
// Dilation ignores neighbours outside the mask (the pixel itself stands in
// for them); erosion counts them as unset.
DetectionMask morphology(const DetectionMask &in, bool dilate)
{
    const int w = in.width;
    const int h = in.height;
    // The second pass must read the finished first one: the row maxima or minima, combined over
    // three rows, cover the full square.
    DetectionMask across = emptyMaskOfSize(w, h);
    for (int y = 0; y < h; ++y) {
        const quint8 *row = in.bits.data() + size_t(w) * size_t(y);
        quint8 *out = across.bits.data() + size_t(w) * size_t(y);
        for (int x = 0; x < w; ++x) {
            // With 0 for the missing neighbour, erosion unsets the whole outer ring. A fully set 5
            // x 5 mask therefore closes to its inner 3 x 3.
            const quint8 edge = dilate ? row[x] : 0;
            const quint8 left = x > 0 ? row[x - 1] : edge;
            const quint8 right = x + 1 < w ? row[x + 1] : edge;
            out[x] = dilate ? std::max({left, row[x], right}) : std::min({left, row[x], right});
        }
    }
    DetectionMask result = emptyMaskOfSize(w, h);
    for (int y = 0; y < h; ++y) {
        const quint8 *row = across.bits.data() + size_t(w) * size_t(y);
        const quint8 *above = y > 0 ? row - w : nullptr;
        const quint8 *below = y + 1 < h ? row + w : nullptr;
        quint8 *out = result.bits.data() + size_t(w) * size_t(y);
        for (int x = 0; x < w; ++x) {
            const quint8 edge = dilate ? row[x] : 0;
            const quint8 up = above ? above[x] : edge;
            const quint8 down = below ? below[x] : edge;
            out[x] = dilate ? std::max({up, row[x], down}) : std::min({up, row[x], down});
        }
    }
    return result;
}

} // namespace

int DetectionMask::count() const
{
    // Only the value 1 counts. A mask filled with 255 would be empty here although at() reads it
    // as set, so every producer has to write 0 or 1.
    return int(std::count(bits.begin(), bits.end(), quint8(1)));
}

bool DetectionMask::anySet() const
{
    return std::find(bits.begin(), bits.end(), quint8(1)) != bits.end();
}

DetectionMask thresholdGlobal(const QImage &picture, const QRect &window, int polarity)
{
    if (!windowUsable(picture, window))
        return {};
    int minimum = 255;
    int maximum = 0;
    quint64 sum = 0;
    // 64 bits are needed: squares of 255 overflow 32 bits after about 66,000 white pixels.
    quint64 sumOfSquares = 0;
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const uchar *row = picture.constScanLine(y);
        for (int x = window.left(); x <= window.right(); ++x) {
            const int v = row[x];
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
            sum += quint64(v);
            sumOfSquares += quint64(v * v);
        }
    }
    const double n = double(window.width()) * double(window.height());
    const double mean = double(sum) / n;
    const double variance = double(sumOfSquares) / n - mean * mean;
    double spread = 18;
    // The spread grows beyond 18 once the standard deviation passes about 33. The test for a
    // positive variance keeps a tiny negative rounding error out of the square root.
    if (variance > 0 && 0.55 * std::sqrt(variance) > 18)
        spread = 0.55 * std::sqrt(variance);
    const double t = 0.42 * (maximum - minimum);
    // With a range of 20 to 220, a mean of 160 and a deviation of 40, the spread is 22 and t is
    // 84: dark is min(138, 104) = 104 and light is max(182, 136) = 182. A flat window of 128 gives
    // 110 and 146, so neither polarity sets a pixel.
    const int dark = std::clamp(int(std::min(mean - spread, minimum + t)), 35, 135);
    const int light = std::clamp(int(std::max(mean + spread, maximum - t)), 120, 230);

    DetectionMask mask = emptyMaskOfSize(window.width(), window.height());
    quint8 *out = mask.bits.data();
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const uchar *row = picture.constScanLine(y);
        for (int x = window.left(); x <= window.right(); ++x)
            *out++ = polarity == 0 ? quint8(row[x] <= dark) : quint8(row[x] >= light);
    }
    return mask;
}

int adaptiveBlockSize(double sizeHint)
{
    if (sizeHint > 511)
        return 511;
    if (sizeHint <= 15)
        return 15;
    // OpenCV demands an odd block size. Setting the lowest bit turns 100 into 101 and leaves 135
    // alone, and it cannot pass 511, which is odd itself.
    return int(std::lround(sizeHint)) | 1;
}

DetectionMask thresholdAdaptive(const QImage &picture, const QRect &window, int polarity,
                                double sizeHint)
{
    if (!windowUsable(picture, window))
        return {};
    const int block = adaptiveBlockSize(sizeHint);
    const int half = block / 2;
    // Half a block is added on each side and clipped to the picture, so OpenCV has to invent
    // border values only where the picture really ends. Columns 100 to 199 with a block of 135
    // become 33 to 266.
    const QRect grown = window.adjusted(-half, -half, half, half) & picture.rect();
    // A view of the picture's own rows: no copy, the picture's line length as step.
    const cv::Mat source(grown.height(), grown.width(), CV_8UC1,
                         const_cast<uchar *>(picture.constScanLine(grown.top())) + grown.left(),
                         size_t(picture.bytesPerLine()));
    cv::Mat thresholded;
    // The maximum value of 1 makes the output usable as mask bits directly. OpenCV subtracts the
    // last argument from the mean, hence 8 for dark and -8 for light.
    if (polarity == 0)
        cv::adaptiveThreshold(source, thresholded, 1, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block, 8);
    else
        cv::adaptiveThreshold(source, thresholded, 1, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, block, -8);

    DetectionMask mask = emptyMaskOfSize(window.width(), window.height());
    // The window's place inside the grown area; only that part is copied into the mask.
    const int dx = window.left() - grown.left();
    const int dy = window.top() - grown.top();
    for (int y = 0; y < window.height(); ++y) {
        const uchar *row = thresholded.ptr<uchar>(y + dy) + dx;
        std::copy(row, row + window.width(), mask.bits.begin() + ptrdiff_t(y) * window.width());
    }
    return mask;
}

DetectionMask cleanMask(const DetectionMask &mask)
{
    if (mask.isNull())
        return mask;
    // Closing comes first so that narrow gaps in a mark are filled before the opening, which would
    // otherwise wear away the thin parts beside them.
    const DetectionMask closed = morphology(morphology(mask, true), false);
    const DetectionMask opened = morphology(morphology(closed, false), true);
    const int n = mask.count();
    // The need is measured on the uncleaned mask: 200 set pixels ask for 50, and 51 or fewer ask
    // for 12.
    const int need = n > 51 ? n / 4 : 12;
    if (opened.count() >= need)
        return opened;
    // The closing can be empty too, for example when the only set pixel lies on the mask's border,
    // which erosion clears.
    if (closed.anySet())
        return closed;
    return mask;
}

int defaultComponentMinimum(int width, int height)
{
    const qint64 area = qint64(width) * qint64(height);
    // A mask of 640 x 480 gives 256 pixels.
    return area < 30000 ? 24 : int(area / 1200);
}

QVector<Component> findComponents(const DetectionMask &mask, int minSize)
{
    QVector<Component> components;
    if (mask.isNull())
        return components;
    const int w = mask.width;
    const int h = mask.height;
    const int minimum = minSize > 0 ? minSize : defaultComponentMinimum(w, h);
    std::vector<quint8> visited(mask.bits.size(), 0);
    std::vector<int> queue;
    queue.reserve(1024);
    for (int start = 0; start < w * h; ++start) {
        if (!mask.bits[size_t(start)] || visited[size_t(start)])
            continue;
        queue.clear();
        queue.push_back(start);
        visited[size_t(start)] = 1;
        // Entries are read but not removed, so when the head catches up the queue holds the whole
        // component. Pixels are marked as visited when queued, which keeps duplicates out.
        for (size_t head = 0; head < queue.size(); ++head) {
            const int index = queue[head];
            const int x = index % w;
            const int y = index / w;
            const auto visit = [&](bool inside, int next) {
                if (inside && mask.bits[size_t(next)] && !visited[size_t(next)]) {
                    visited[size_t(next)] = 1;
                    queue.push_back(next);
                }
            };
            // The column tests stop the fill from wrapping: the index after a row's last pixel is
            // the first pixel of the next row. The test also has to come before the mask is read,
            // as the index may lie outside it.
            visit(x + 1 < w, index + 1);
            visit(x > 0, index - 1);
            visit(y + 1 < h, index + w);
            visit(y > 0, index - w);
        }
        // The pixels of a dropped component stay visited, so the scan does not fill it again.
        if (int(queue.size()) < minimum)
            continue;
        Component component;
        component.reserve(int(queue.size()));
        for (const int index : queue)
            component.append(QPoint(index % w, index / w));
        components.append(component);
    }
    return components;
}

ComponentExtent componentExtent(const Component &component)
{
    ComponentExtent extent;
    // The default extent has a maximum of -1, so an empty component measures 0 by 0.
    if (component.isEmpty())
        return extent;
    extent.minX = extent.maxX = component.front().x();
    extent.minY = extent.maxY = component.front().y();
    double sumX = 0;
    double sumY = 0;
    for (const QPoint &p : component) {
        extent.minX = std::min(extent.minX, p.x());
        extent.maxX = std::max(extent.maxX, p.x());
        extent.minY = std::min(extent.minY, p.y());
        extent.maxY = std::max(extent.maxY, p.y());
        sumX += p.x();
        sumY += p.y();
    }
    extent.centroid = QPointF(sumX / component.size(), sumY / component.size());
    return extent;
}

QVector<QPointF> componentBoundary(const Component &component, const DetectionMask &mask)
{
    QVector<QPointF> boundary;
    const auto unset = [&mask](int x, int y) {
        // The range tests come first because at() does no checking. Pixels on the mask's border
        // count as boundary, even where the blob is merely cut off there.
        return x < 0 || y < 0 || x >= mask.width || y >= mask.height || !mask.at(x, y);
    };
    for (const QPoint &p : component) {
        if (unset(p.x() + 1, p.y()) || unset(p.x() - 1, p.y()) || unset(p.x(), p.y() + 1)
            || unset(p.x(), p.y() - 1))
            boundary.append(QPointF(p));
    }
    return boundary;
}

} // namespace CameraDetection
