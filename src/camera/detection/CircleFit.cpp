/*
 * Fits circles to outline points by linear least squares. Thinning to the farthest point per
 * direction is a separate step for the caller, which keeps the outer outline and stops dense
 * stretches from outweighing sparse ones. The robust fit solves once, drops points far from that
 * circle and solves again. Results are in the coordinates of the points handed in, and an empty
 * optional means no circle.
 */
#include "camera/detection/CircleFit.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace CameraDetection {

namespace {

constexpr double kFitTwoPi = 6.283185307179586;

} // namespace

AngularSamples farthestPerAngle(const QVector<QPointF> &points, const QPointF &centre)
{
    QPointF kept[kAngleBins];
    double keptDistance[kAngleBins];
    // A negative distance marks an empty bin, as real ones are at least 1.
    std::fill(std::begin(keptDistance), std::end(keptDistance), -1.0);
    for (const QPointF &p : points) {
        const double dx = p.x() - centre.x();
        const double dy = p.y() - centre.y();
        const double distance = std::hypot(dx, dy);
        if (distance < 1)
            continue;
        double angle = std::atan2(dy, dx);
        if (angle < 0)
            angle += kFitTwoPi;
        // A tiny negative angle plus a full turn can round to the full turn itself, giving bin 96;
        // the clamp keeps it in 95.
        const int bin = std::clamp(int(std::floor(angle * kAngleBins / kFitTwoPi)), 0, kAngleBins - 1);
        if (distance > keptDistance[bin]) {
            keptDistance[bin] = distance;
            kept[bin] = p;
        }
    }
    AngularSamples samples;
    for (int bin = 0; bin < kAngleBins; ++bin) {
        if (keptDistance[bin] >= 0)
            samples.points.append(kept[bin]);
    }
    samples.bins = samples.points.size();
    return samples;
}

std::optional<FittedCircle> fitCircleAlgebraic(const QVector<QPointF> &points)
{
    if (points.size() < 6)
        return std::nullopt;
    // Normal equations of the unknowns D, E, F with the right-hand side
    // -(x² + y²), as an augmented 3 x 4 matrix.
    double m[3][4] = {};
    for (const QPointF &p : points) {
        const double x = p.x();
        const double y = p.y();
        const double z = x * x + y * y;
        const double row[3] = {x, y, 1};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += row[i] * row[j];
            m[i][3] -= row[i] * z;
        }
    }
    for (int column = 0; column < 3; ++column) {
        // The largest remaining entry becomes the pivot, which limits rounding errors; if even
        // that is near zero, as for points on one line, no single circle fits.
        int pivot = column;
        for (int r = column + 1; r < 3; ++r) {
            if (std::abs(m[r][column]) > std::abs(m[pivot][column]))
                pivot = r;
        }
        if (std::abs(m[pivot][column]) < 1e-9)
            return std::nullopt;
        std::swap(m[pivot], m[column]);
        const double divisor = m[column][column];
        for (int j = column; j < 4; ++j)
            m[column][j] /= divisor;
        // Clears the column above and below the pivot, so the last matrix column ends up holding
        // D, E and F without back-substitution.
        for (int r = 0; r < 3; ++r) {
            const double factor = m[r][column];
            if (r == column || std::abs(factor) < 1e-12)
                continue;
            for (int j = column; j < 4; ++j)
                m[r][j] -= factor * m[column][j];
        }
    }
    const double cx = -m[0][3] / 2;
    const double cy = -m[1][3] / 2;
    // From completing the square: D = -6, E = -8, F = 0 give the centre (3, 4) and 9 + 16 - 0 =
    // 25, so radius 5.
    const double r2 = cx * cx + cy * cy - m[2][3];
    // Written as a negation so that NaN is refused too.
    if (!(r2 > 1))
        return std::nullopt;
    return FittedCircle{QPointF(cx, cy), std::sqrt(r2)};
}

std::optional<FittedCircle> fitCircleRobust(const QVector<QPointF> &points)
{
    const std::optional<FittedCircle> first = fitCircleAlgebraic(points);
    if (!first)
        return first;
    const double tolerance = std::max(0.075 * first->radius, 3.0);
    QVector<QPointF> inliers;
    inliers.reserve(points.size());
    for (const QPointF &p : points) {
        if (std::abs(QLineF(p, first->centre).length() - first->radius) <= tolerance)
            inliers.append(p);
    }
    const int n = points.size();
    // From 20 points on, two thirds rounded down: 20 need 13 and 30 need 20. With fewer than 12
    // points the need cannot be met, so the first circle stands.
    const int need = 2 * n > 38 ? 2 * n / 3 : 12;
    if (inliers.size() < need)
        return first;
    // This second solve can still fail, so a good first circle does not guarantee a result.
    return fitCircleAlgebraic(inliers);
}

} // namespace CameraDetection
