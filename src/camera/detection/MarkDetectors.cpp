/*
 * Finds round marks, crosses and circles cut by the picture's edge in grayscale camera pictures.
 * The window search thresholds the window into a dark mask (polarity 0) and a light one (polarity
 * 1), cleans both, looks for a circle in each and turns to crosses only when neither has one. The
 * centred search repeats that window search over shrinking squares and keeps the hit nearest the
 * middle. The edge search works differently: it splits a mask of the whole picture into connected
 * blobs and fits a circle to each blob's outline itself.
 */
#include "camera/detection/MarkDetectors.h"

#include "camera/detection/CircleDetection.h"
#include "camera/detection/CircleFit.h"
#include "camera/detection/CrossDetection.h"
#include "camera/detection/MaskAnalysis.h"

#include <QImage>
#include <QLineF>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CameraDetection {

namespace {

constexpr double kDetectorsPi = 3.141592653589793;

bool isGrayscalePicture(const QImage &picture)
{
    return !picture.isNull() && picture.format() == QImage::Format_Grayscale8;
}

// The larger of two circles round one centre (a ring-shaped mark seen in
// both polarities), else the lower score, dark on a tie.
MarkDetection chooseCircle(const MarkDetection &dark, const MarkDetection &light, const QPointF &windowCentre)
{
    const double larger = std::max(dark.radius, light.radius);
    double smaller = std::min(dark.radius, light.radius);
    // The floor of 1 keeps the ratio below from dividing by zero; the negated comparison also
    // catches a NaN.
    if (!(smaller > 1))
        smaller = 1;
    const double d0 = QLineF(dark.centre, windowCentre).length();
    const double d1 = QLineF(light.centre, windowCentre).length();
    // Radii of 50 and 40 give a ratio of 1.25, so they count as one ring when their centres lie
    // less than 15 pixels apart and their distances from the window's centre differ by less than
    // 12.5. Nearly equal radii, up to 1.12, are left to the score.
    if (larger / smaller > 1.12 && QLineF(dark.centre, light.centre).length() < 0.3 * larger
        && std::abs(d0 - d1) < 0.25 * larger)
        return dark.radius >= light.radius ? dark : light;
    return light.score < dark.score ? light : dark;
}

// The lower cost wins, dark on a tie. Lying 20 pixels farther from the window's centre costs 0.2,
// which 0.4 more fill makes up for.
MarkDetection chooseCross(const MarkDetection &dark, const MarkDetection &light, const QPointF &windowCentre)
{
    const auto cost = [&windowCentre](const MarkDetection &cross) {
        return 0.01 * QLineF(cross.centre, windowCentre).length() + cross.score - 0.5 * cross.fill;
    };
    return cost(light) < cost(dark) ? light : dark;
}

// The widest angle the points cover as seen from the centre: the full turn
// less the largest gap between neighbouring directions, so that an arc
// across the direction of ±π is measured as the arc it is.
double angularSpan(const QVector<QPointF> &points, const QPointF &centre)
{
    // The front and back of the sorted list are read below, so an empty list must not get that
    // far.
    if (points.size() < 2)
        return 0;
    std::vector<double> angles;
    angles.reserve(size_t(points.size()));
    for (const QPointF &p : points)
        angles.push_back(std::atan2(p.y() - centre.y(), p.x() - centre.x()));
    std::sort(angles.begin(), angles.end());
    // The gap across ±π does not show up between sorted neighbours, so it is taken first.
    // Directions of -3.0 and 3.0 leave 0.28 here and 6.0 in the loop, which gives a span of 0.28.
    double largestGap = angles.front() + 2 * kDetectorsPi - angles.back();
    for (size_t i = 1; i < angles.size(); ++i)
        largestGap = std::max(largestGap, angles[i] - angles[i - 1]);
    return 2 * kDetectorsPi - largestGap;
}

// A fit that has passed all the edge checks. Its error is relative to the radius, so that circles
// of different sizes can be compared.
struct EdgeCircle
{
    FittedCircle circle;
    double residual = 0; // mean |distance - R| / R
};

// One component checked as a circle cut by the picture's edge.
std::optional<EdgeCircle> edgeCircleOfComponent(const Component &component, const DetectionMask &mask,
                                                double expectedDiameter)
{
    const int w = mask.width;
    const int h = mask.height;
    const ComponentExtent extent = componentExtent(component);
    const int minX = extent.minX, maxX = extent.maxX, minY = extent.minY, maxY = extent.maxY;
    // The margin of one pixel matters: the erosion in cleanMask unsets the outermost rows and
    // columns, so a blob cut by the left edge usually starts at column 1, not 0.
    const bool touchesAcross = minX <= 1 && maxX >= w - 2;
    const bool touchesDown = minY <= 1 && maxY >= h - 2;
    const bool touches = minX <= 1 || maxX >= w - 2 || minY <= 1 || maxY >= h - 2;
    // A blob that reaches two opposite sides is refused, while one in a corner, touching two
    // adjacent sides, goes on.
    if (!touches || touchesAcross || touchesDown)
        return std::nullopt;
    const int longer = std::max(maxX - minX + 1, maxY - minY + 1);
    // For an expected diameter of 100 the longer side must be 30 to 120 pixels; a cut circle may
    // show much less than its full width.
    if (longer < 0.3 * expectedDiameter || longer > 1.2 * expectedDiameter)
        return std::nullopt;

    // The picture's edge cuts the blob; its pixels there are no circle points.
    QVector<QPointF> boundary;
    for (const QPointF &p : componentBoundary(component, mask)) {
        if (p.x() > 2 && p.x() < w - 3 && p.y() > 2 && p.y() < h - 3)
            boundary.append(p);
    }
    if (boundary.size() < 20)
        return std::nullopt;
    std::optional<FittedCircle> fit = fitCircleRobust(farthestPerAngle(boundary, extent.centroid).points);
    if (!fit)
        return std::nullopt;

    const double expectedRadius = expectedDiameter / 2;
    QVector<QPointF> kept = boundary;
    // Each round picks its points from the whole boundary again, so a point lost to a poor first
    // centre can come back. The band follows the expected radius, not the fitted one: 42.5 to 57.5
    // pixels from the centre for a diameter of 100.
    for (int step = 0; step < 2; ++step) {
        QVector<QPointF> near;
        for (const QPointF &p : boundary) {
            if (std::abs(QLineF(p, fit->centre).length() - expectedRadius) <= 0.15 * expectedRadius)
                near.append(p);
        }
        if (near.size() < 20)
            return std::nullopt;
        kept = near;
        const std::optional<FittedCircle> refit = fitCircleAlgebraic(near);
        // The earlier fit stays in force here and is judged below against the newly kept points.
        if (!refit)
            break;
        fit = refit;
    }

    const double r = fit->radius;
    const double cx = fit->centre.x();
    const double cy = fit->centre.y();
    if (kept.size() < 20 || std::abs(r - expectedRadius) > 0.2 * expectedRadius)
        return std::nullopt;
    double deviation = 0;
    for (const QPointF &p : kept)
        deviation += std::abs(QLineF(p, fit->centre).length() - r);
    const double meanDeviation = deviation / kept.size();
    // The kept points must cover about 60 degrees (1.047 radians), because a shorter arc hardly
    // fixes a centre and radius.
    if (meanDeviation > 0.08 * r || angularSpan(kept, fit->centre) < 1.047)
        return std::nullopt;
    // A circle that lies wholly inside the picture with its margin is not cut by the edge and so
    // is no result here.
    if (cx - r > 2 && cy - r > 2 && cx + r < w - 3 && cy + r < h - 3)
        return std::nullopt;
    return EdgeCircle{*fit, meanDeviation / r};
}

} // namespace

MarkDetection detectCircleOrCross(const QImage &picture, const QRect &window, int type, bool withCross,
                                  bool adaptive)
{
    if (!isGrayscalePicture(picture) || window.isEmpty() || !picture.rect().contains(window))
        return {};
    // A polarity that the type rules out keeps its null mask, and findCircleInMask is still called
    // with it.
    DetectionMask masks[2];
    bool anySet[2] = {false, false};
    for (int polarity = 0; polarity < 2; ++polarity) {
        if (!typeAllowsPolarity(type, polarity))
            continue;
        // A window of 100 x 100 asks for a block of 135 pixels, wider than the window, so a large
        // mark is still compared with its surroundings.
        const DetectionMask raw = adaptive
            ? thresholdAdaptive(picture, window, polarity, 1.35 * std::min(window.width(), window.height()))
            : thresholdGlobal(picture, window, polarity);
        masks[polarity] = cleanMask(raw);
        anySet[polarity] = masks[polarity].anySet();
    }
    if (!anySet[0] && !anySet[1])
        return {};

    const QPointF windowCentre((window.left() + window.right()) / 2, (window.top() + window.bottom()) / 2);
    const MarkDetection dark = findCircleInMask(masks[0], picture, window, 0, adaptive);
    const MarkDetection light = findCircleInMask(masks[1], picture, window, 1, adaptive);
    if (dark.found() && light.found())
        return chooseCircle(dark, light, windowCentre);
    if (dark.found())
        return dark;
    if (light.found())
        return light;
    if (!withCross)
        return {};

    const MarkDetection darkCross = anySet[0] ? findCross(masks[0], window) : MarkDetection();
    const MarkDetection lightCross = anySet[1] ? findCross(masks[1], window) : MarkDetection();
    if (darkCross.found() && lightCross.found())
        return chooseCross(darkCross, lightCross, windowCentre);
    // When neither cross was found this returns the light one, which is then the empty result.
    return darkCross.found() ? darkCross : lightCross;
}

MarkDetection detectInRect(const QImage &picture, const QRect &window, int type, bool withCross)
{
    return detectCircleOrCross(picture, window, type, withCross, false);
}

MarkDetection detectCentredCircle(const QImage &picture, int type, bool secondPassAdaptive)
{
    if (!isGrayscalePicture(picture))
        return {};
    const int width = picture.width();
    const int height = picture.height();
    const QPointF pictureCentre((width - 1) / 2.0, (height - 1) / 2.0);
    MarkDetection held;
    // The second pass starts only if the first went through all its windows without a hit.
    for (int pass = 0; pass < 2 && !held.found(); ++pass) {
        const bool adaptive = pass == 1;
        if (adaptive && !secondPassAdaptive)
            break;
        // The side stays a double so that rounding does not add up. A shorter side of 480 gives
        // windows of 480, 336, 235, 165, 115, 81 and 56; a picture under 40 pixels gets none.
        for (double d = std::min(width, height); d >= 40; d *= 0.7) {
            const int side = int(std::lround(d));
            const QRect window((width - side) / 2, (height - side) / 2, side, side);
            const MarkDetection found = detectCircleOrCross(picture, window, type, false, adaptive);
            if (found.kind != MarkDetection::Circle)
                continue;
            // A later, smaller window has to be more than one pixel nearer to replace the held
            // circle, so near-ties keep the one from the larger window.
            if (!held.found()
                || QLineF(found.centre, pictureCentre).length() < QLineF(held.centre, pictureCentre).length() - 1)
                held = found;
        }
    }
    return held;
}

bool findEdgeCircle(const QImage &picture, double expectedDiameter, int type, QPointF *centreOut,
                    double *radiusOut)
{
    if (!isGrayscalePicture(picture) || !(expectedDiameter >= 8) || !centreOut || !radiusOut)
        return false;
    const QPointF pictureCentre((picture.width() - 1) / 2.0, (picture.height() - 1) / 2.0);
    std::optional<EdgeCircle> winner;
    for (int polarity = 0; polarity < 2; ++polarity) {
        if (!typeAllowsPolarity(type, polarity))
            continue;
        // The window is the whole picture, so mask coordinates are picture coordinates and the
        // centre needs no offset.
        const DetectionMask mask = cleanMask(thresholdGlobal(picture, picture.rect(), polarity));
        if (!mask.anySet())
            continue;
        std::optional<EdgeCircle> nearest;
        for (const Component &component : findComponents(mask, 0)) {
            const std::optional<EdgeCircle> found = edgeCircleOfComponent(component, mask, expectedDiameter);
            if (found
                && (!nearest
                    || QLineF(found->circle.centre, pictureCentre).length()
                           < QLineF(nearest->circle.centre, pictureCentre).length()))
                nearest = found;
        }
        // Within a polarity the circle nearest the picture's centre counts, but between the
        // polarities the smaller residual decides, dark on a tie.
        if (nearest && (!winner || nearest->residual < winner->residual))
            winner = nearest;
    }
    if (!winner)
        return false;
    *centreOut = winner->circle.centre;
    *radiusOut = winner->circle.radius;
    return true;
}

} // namespace CameraDetection
