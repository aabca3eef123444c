#pragma once

#include <QPointF>
#include <QVector>

#include <optional>

namespace CameraDetection {

struct FittedCircle
{
    QPointF centre;
    double radius = 0;
};

// The farthest point per angle bin around a centre.
struct AngularSamples
{
    QVector<QPointF> points; // in bin order, one per non-empty bin
    int bins = 0;            // the number of non-empty bins
};

constexpr int kAngleBins = 96;

// 96 equal angle bins around the centre, each keeping its farthest point
// (the first of equally far ones); points within 1 pixel of the centre are
// ignored.
AngularSamples farthestPerAngle(const QVector<QPointF> &points, const QPointF &centre);

// The least-squares circle x² + y² + Dx + Ey + F = 0 through at least 6
// points; none when the points are too few, the equations are singular or
// the squared radius is 1 or less.
std::optional<FittedCircle> fitCircleAlgebraic(const QVector<QPointF> &points);

// The algebraic fit, repeated on the points within max(7.5 % of the radius,
// 3 pixels) of the first circle when they are at least two thirds of all (at
// least 12): stray points such as a blob's tail do not pull the circle.
std::optional<FittedCircle> fitCircleRobust(const QVector<QPointF> &points);

} // namespace CameraDetection
