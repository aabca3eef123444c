/*
 * Finds the best round dot or ring in a thresholded mask and scores how well mask and picture
 * agree on one circle. Each component passes cheap box tests first; its outline is then fitted,
 * refitted to grey-level edges in the picture, and measured for coverage, residual, ring share and
 * gradient. The survivor with the lowest score wins. Mask, outline and candidate use window
 * coordinates while the pixel readers take picture coordinates, so the window origin is added
 * wherever one feeds the other.
 */
#include "camera/detection/CircleDetection.h"

#include "camera/detection/CircleFit.h"
#include "camera/detection/MaskAnalysis.h"

#include <QImage>
#include <QLineF>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace CameraDetection {

namespace {

constexpr double kCirclePi = 3.141592653589793;

struct CircleCandidate
{
    QPointF centre; // window coordinates
    double radius = 0;
    // Tied to the centre above: coverage and residual are measured from these, so they must be
    // taken again whenever the centre moves.
    AngularSamples samples;
};

// Both ends are inclusive, as QRect::right() and bottom() name the last pixel: a window 100 wide
// starting at 20 accepts x from 20 to 119, and 119.4 is already outside.
bool insideWindow(const QRect &window, double x, double y)
{
    return x >= window.left() && x <= window.right() && y >= window.top() && y <= window.bottom();
}

// The mask's edge found again in the picture: along 144 rays from the
// centre, the radius of the strongest step of the right polarity. The
// circle through those edge points replaces the mask's own one, which the
// threshold may have drawn a pixel or two off. False rejects the candidate.
bool refineByPictureEdge(CircleCandidate &candidate, const QVector<QPointF> &boundary,
                         const QImage &picture, const QRect &window, int polarity, bool adaptive)
{
    const double r = candidate.radius;
    const double cx = window.left() + candidate.centre.x();
    const double cy = window.top() + candidate.centre.y();
    // Distance of the inner and outer readings from the tried radius, at least one pixel: a radius
    // of 20 gives 0.7, hence 1, and 60 gives 2.1, hence 2.
    const double step = std::max(1.0, double(std::lround(0.035 * r)));
    const double firstRho = std::max(0.78 * r, 4.0);
    QVector<QPointF> edge;
    edge.reserve(144);
    for (int i = 0; i < 144; ++i) {
        const double theta = i * 2 * kCirclePi / 144;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        double bestValue = 0;
        // Stays -1 when no radius on this ray has both readings inside the window.
        double bestRho = -1;
        for (double rho = firstRho; rho <= 1.24 * r; rho += 1) {
            const double ix = cx + (rho - step) * c;
            const double iy = cy + (rho - step) * s;
            const double ox = cx + (rho + step) * c;
            const double oy = cy + (rho + step) * s;
            // pixelAt would move an outside reading to the border and compare the wrong pixels, so
            // such radii are skipped.
            if (!insideWindow(window, ix, iy) || !insideWindow(window, ox, oy))
                continue;
            const int inner = pixelAt(picture, window, ix, iy);
            const int outer = pixelAt(picture, window, ox, oy);
            // Positive where the mark ends going outwards: a dark mark (0) is brighter outside, a
            // light one brighter inside.
            const int contrast = polarity == 0 ? outer - inner : inner - outer;
            const double value = std::max(contrast, 0)
                                 + 0.18 * sobelMagnitude(picture, window, cx + rho * c, cy + rho * s);
            if (bestRho < 0 || value > bestValue) {
                bestValue = value;
                bestRho = rho;
            }
        }
        // Rays without a clear step give no point, so flat ground cannot vote for a radius.
        if (bestRho >= 0 && bestValue > 18)
            edge.append(QPointF(candidate.centre.x() + bestRho * c, candidate.centre.y() + bestRho * s));
    }
    // At least 36 of the 144 rays must find an edge. Otherwise an adaptive candidate is dropped,
    // while any other goes on with the mask's circle and samples unchanged.
    if (edge.size() <= 35)
        return !adaptive;
    const std::optional<FittedCircle> fit = fitCircleRobust(edge);
    if (!fit)
        return !adaptive;
    if (adaptive) {
        const double near = std::max(0.055 * fit->radius, 1.75);
        int quadrants[4] = {0, 0, 0, 0};
        for (const QPointF &p : edge) {
            const double dx = p.x() - fit->centre.x();
            const double dy = p.y() - fit->centre.y();
            if (std::abs(std::hypot(dx, dy) - fit->radius) > near)
                continue;
            // The shifted angle runs from 0 to a full turn; a point at exactly +pi would give
            // index 4, which the clamp puts into 3.
            ++quadrants[std::clamp(int((std::atan2(dy, dx) + kCirclePi) / (kCirclePi / 2)), 0, 3)];
        }
        // Roughly 36 rays point into each quadrant, so about a third must agree in every one. A
        // strong edge along one side only does not pass.
        if (*std::min_element(std::begin(quadrants), std::end(quadrants)) < 12)
            return false;
    }
    candidate.centre = fit->centre;
    candidate.radius = fit->radius;
    if (adaptive) {
        const double x = candidate.centre.x();
        const double y = candidate.centre.y();
        const double rr = candidate.radius;
        if (x - rr < 1 || y - rr < 1 || x + rr > window.width() - 2 || y + rr > window.height() - 2)
            return false;
    }
    // The centre has moved, so the mask's outline is sampled again around it. The later residual
    // thus compares the mask's outline with the picture's circle.
    candidate.samples = farthestPerAngle(boundary, candidate.centre);
    return candidate.samples.bins >= 24;
}

// The share of 120 points of the circle that have a set mask pixel near them.
double ringShare(const DetectionMask &mask, const QPointF &centre, double r)
{
    const int k = std::max(1, int(std::lround(0.06 * r)));
    int hits = 0;
    for (int i = 0; i < 120; ++i) {
        const double theta = i * 2 * kCirclePi / 120;
        const int px = int(std::lround(centre.x() + r * std::cos(theta)));
        const int py = int(std::lround(centre.y() + r * std::sin(theta)));
        bool hit = false;
        // The hit test in the loop condition ends the rows too, since the break leaves only the
        // inner loop. Points beyond the mask find nothing but still count among the 120.
        for (int y = std::max(py - k, 0); !hit && y <= std::min(py + k, mask.height - 1); ++y) {
            for (int x = std::max(px - k, 0); x <= std::min(px + k, mask.width - 1); ++x) {
                if (mask.at(x, y)) {
                    hit = true;
                    break;
                }
            }
        }
        hits += hit ? 1 : 0;
    }
    return hits / 120.0;
}

// The picture's gradient along the circle: the share of strong points (42
// or more) and the mean, over the points one pixel inside the window.
void gradientAlongCircle(const QImage &picture, const QRect &window, const QPointF &centre, double r,
                         double *strong, double *average)
{
    *strong = 0;
    *average = 0;
    if (picture.isNull() || r < 3)
        return;
    // One pixel in, so that sobelMagnitude never has to move the position and read a gradient off
    // the circle.
    const QRect inner = window.adjusted(1, 1, -1, -1);
    int count = 0;
    int strongCount = 0;
    double sum = 0;
    for (int i = 0; i < 144; ++i) {
        const double theta = i * 2 * kCirclePi / 144;
        const double x = window.left() + centre.x() + r * std::cos(theta);
        const double y = window.top() + centre.y() + r * std::sin(theta);
        if (!insideWindow(inner, x, y))
            continue;
        const double g = sobelMagnitude(picture, window, x, y);
        ++count;
        // The Sobel weights sum to 4 a side, so a straight upright or level step of 11 grey levels
        // gives 44 and counts as strong, while 10 gives 40 and does not.
        strongCount += g >= 42 ? 1 : 0;
        sum += g;
    }
    if (count > 0) {
        *strong = double(strongCount) / count;
        *average = sum / count;
    }
}

} // namespace

// Indexes the scan line by pixel, which holds only for one byte per pixel, and the clamps need a
// window that is not empty.
int pixelAt(const QImage &picture, const QRect &window, double x, double y)
{
    const int px = std::clamp(int(std::lround(x)), window.left(), window.right());
    const int py = std::clamp(int(std::lround(y)), window.top(), window.bottom());
    return picture.constScanLine(py)[px];
}

double sobelMagnitude(const QImage &picture, const QRect &window, double x, double y)
{
    // At 2 pixels across, the lower clamp bound would exceed the upper one, which std::clamp does
    // not allow.
    if (window.width() <= 2 || window.height() <= 2)
        return 0;
    const int px = std::clamp(int(std::lround(x)), window.left() + 1, window.right() - 1);
    const int py = std::clamp(int(std::lround(y)), window.top() + 1, window.bottom() - 1);
    const uchar *above = picture.constScanLine(py - 1);
    const uchar *row = picture.constScanLine(py);
    const uchar *below = picture.constScanLine(py + 1);
    const int gx = (above[px + 1] + 2 * row[px + 1] + below[px + 1]) - (above[px - 1] + 2 * row[px - 1] + below[px - 1]);
    const int gy = (below[px - 1] + 2 * below[px] + below[px + 1]) - (above[px - 1] + 2 * above[px] + above[px + 1]);
    return std::hypot(double(gx), double(gy));
}

MarkDetection findCircleInMask(const DetectionMask &mask, const QImage &picture, const QRect &window,
                               int polarity, bool adaptive)
{
    MarkDetection best;
    const int w = mask.width;
    const int h = mask.height;
    if (w <= 0 || h <= 0 || !mask.anySet() || w != window.width() || h != window.height())
        return best;
    // The edge tests read the picture's bytes directly.
    if (!picture.isNull()
        && (picture.format() != QImage::Format_Grayscale8 || !picture.rect().contains(window)))
        return best;
    // The shorter side scales the size limits: 100 pixels give a smallest radius of 18, while 40
    // would give 7.2 and is raised to 8.
    const int m = std::min(w, h);
    double rmin = 0.18 * m;
    if (!(rmin > 8))
        rmin = 8;
    // The same for all candidates of one call, so it shifts the returned score without changing
    // which candidate wins here.
    const double bias = polarity == 0 ? 2 : 0;
    const QPointF windowCentre(w / 2.0, h / 2.0);

    for (const Component &component : findComponents(mask, 0)) {
        const ComponentExtent extent = componentExtent(component);
        const int minX = extent.minX, maxX = extent.maxX, minY = extent.minY, maxY = extent.maxY;
        const int a = maxX - minX + 1;
        const int b = maxY - minY + 1;
        if (std::min(a, b) <= 7)
            continue;
        // A blob this near the border may be cut off, and its outline would then follow the
        // window. With a width of 100, columns 2 to 97 are allowed.
        if (minX <= 1 || minY <= 1 || maxX >= w - 2 || maxY >= h - 2)
            continue;
        // A box of 40 by 30 gives 10 / 40 = 0.25 and passes; 40 by 25 gives 0.375 and is dropped.
        if (std::abs(double((maxX - minX) - (maxY - minY))) / std::max(a, b) > 0.35)
            continue;
        if (a < 0.3 * m || b < 0.3 * m)
            continue;

        const QVector<QPointF> boundary = componentBoundary(component, mask);
        if (boundary.size() < 20)
            continue;
        CircleCandidate candidate;
        // The centroid is only a starting centre for sorting points by direction; the fit then
        // finds its own.
        candidate.samples = farthestPerAngle(boundary, extent.centroid);
        if (candidate.samples.bins < 24)
            continue;
        const std::optional<FittedCircle> fit = fitCircleRobust(candidate.samples.points);
        if (!fit || fit->radius < rmin || fit->radius > 0.5 * m + 2)
            continue;
        candidate.centre = fit->centre;
        candidate.radius = fit->radius;
        if (!picture.isNull() && candidate.radius >= 4) {
            // Changes centre, radius and samples in place, so everything measured below refers to
            // the refined circle.
            if (!refineByPictureEdge(candidate, boundary, picture, window, polarity, adaptive))
                continue;
        } else if (adaptive) {
            continue;
        }

        const QPointF c = candidate.centre;
        const double r = candidate.radius;
        const AngularSamples &samples = candidate.samples;
        const double coverage = double(samples.bins) / kAngleBins;
        double deviation = 0;
        for (const QPointF &p : samples.points)
            deviation += std::abs(QLineF(p, c).length() - r);
        // Mean distance from the circle relative to its radius: 1 pixel at radius 20 gives 0.05.
        // The samples cannot be empty here, as at least 24 bins were required.
        const double residual = deviation / (samples.points.size() * std::max(r, 1.0));
        const double ring = ringShare(mask, c, r);
        double strong = 0;
        double average = 0;
        gradientAlongCircle(picture, window, c, r, &strong, &average);
        // Coverage of 0.58 means at least 56 of the 96 bins. Either gradient measure is enough
        // alone. The radius is tested again because refinement may have shrunk it.
        if (coverage < 0.58 || residual > 0.2 || ring < 0.55 || (strong < 0.32 && average < 34) || r < rmin)
            continue;

        // Faults add cost; gradient, coverage and size lower it. Residual 0.05, ring 0.9, strong
        // 0.8, average 100, 10 pixels off the middle, full coverage, radius 20 and no bias give 13
        // + 18 + 19 - 22 + 0.8 - 36 - 21 = -28.2.
        const double score = 260 * residual + 180 * (1 - ring) + 95 * (1 - strong) - 0.22 * average
                             + 0.08 * QLineF(c, windowCentre).length() - 36 * coverage - 1.05 * r + bias;
        // Scores can be negative or positive, so the default 0 is no usable start and the kind
        // tells whether there is a best yet. Equal scores keep the earlier component.
        if (best.kind == MarkDetection::None || score < best.score) {
            best.kind = MarkDetection::Circle;
            best.centre = QPointF(window.left() + c.x(), window.top() + c.y());
            best.radius = r;
            best.score = score;
        }
    }
    return best;
}

} // namespace CameraDetection
