#include "camera/detection/CrossDetection.h"

#include "camera/detection/MaskAnalysis.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CameraDetection {

namespace {

// Set pixels per column (vertical) or per row.
std::vector<int> lineCounts(const DetectionMask &mask, bool vertical)
{
    std::vector<int> counts(size_t(vertical ? mask.width : mask.height), 0);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (mask.at(x, y))
                ++counts[size_t(vertical ? x : y)];
        }
    }
    return counts;
}

double bandFillOfCounts(const std::vector<int> &counts, int index, int k)
{
    const int last = int(counts.size()) - 1;
    int sum = 0;
    for (int i = index - k; i <= index + k; ++i)
        sum += counts[size_t(std::clamp(i, 0, last))];
    return double(sum) / (2 * k + 1);
}

// The first line with the highest band fill, less 0.15 a line off the middle.
int fullestLine(const std::vector<int> &counts, int k)
{
    const double middle = counts.size() / 2.0;
    int best = 0;
    double bestScore = 0;
    for (int i = 0; i < int(counts.size()); ++i) {
        const double score = bandFillOfCounts(counts, i, k) - 0.15 * std::abs(i - middle);
        if (i == 0 || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// The share of set pixels outside both bands (columns column - q .. column +
// q, rows row - q .. row + q); -1 when the bands cover the whole mask.
double surroundingFill(const DetectionMask &mask, int column, int row, int q)
{
    qint64 pixels = 0;
    qint64 set = 0;
    for (int y = 0; y < mask.height; ++y) {
        if (std::abs(y - row) <= q)
            continue;
        for (int x = 0; x < mask.width; ++x) {
            if (std::abs(x - column) <= q)
                continue;
            ++pixels;
            set += mask.at(x, y) ? 1 : 0;
        }
    }
    return pixels > 0 ? double(set) / double(pixels) : -1.0;
}

} // namespace

double bandFill(const DetectionMask &mask, int index, int k, bool vertical)
{
    if (mask.isNull())
        return 0;
    return bandFillOfCounts(lineCounts(mask, vertical), index, k);
}

double rectFill(const DetectionMask &mask, int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, mask.width - 1);
    y2 = std::min(y2, mask.height - 1);
    if (x2 < x1 || y2 < y1)
        return 0;
    int set = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x)
            set += mask.at(x, y) ? 1 : 0;
    }
    return double(set) / (double(x2 - x1 + 1) * double(y2 - y1 + 1));
}

MarkDetection findCross(const DetectionMask &mask, const QRect &window)
{
    const int w = mask.width;
    const int h = mask.height;
    if (mask.isNull() || !mask.anySet())
        return {};
    const int shorter = std::min(w, h);
    const int k = shorter < 80 ? 1 : shorter / 40;
    const int column = fullestLine(lineCounts(mask, true), k);
    const int row = fullestLine(lineCounts(mask, false), k);
    const int q = shorter >= 90 ? shorter / 30 : 2;
    const double m = rectFill(mask, column - q, 0, column + q, h - 1);
    const double n = rectFill(mask, 0, row - q, w - 1, row + q);
    const double c = rectFill(mask, column - q, row - q, column + q, row + q);
    if (m < 0.16 || n < 0.16 || c < 0.08)
        return {};
    // Arms stand out from an emptier ground. A mask that fills the window (a
    // black or a white picture, whose threshold is clamped past every pixel)
    // fills any bands, and a window the bands cover has no ground at all.
    const double ground = surroundingFill(mask, column, row, q);
    if (ground < 0.0 || ground >= 0.5)
        return {};
    MarkDetection cross;
    cross.kind = MarkDetection::Cross;
    cross.centre = QPointF(window.left() + column, window.top() + row);
    cross.score = (1 - m) + (1 - n);
    cross.fill = std::min(m, n);
    return cross;
}

} // namespace CameraDetection
