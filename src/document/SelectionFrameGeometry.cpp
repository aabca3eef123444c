/*
 * Maps handle roles to points on a frame and turns drags into transforms or offsets, keeping no
 * state. One table of fractions yields both a handle's point and the point opposite. Scales and
 * turns leave their anchor or centre in place, and the pivot converts to fractions and back, so it
 * can follow a frame that changes size.
 */
#include "document/SelectionFrameGeometry.h"

#include <QLineF>

#include <cmath>

namespace {

constexpr double axisTolerance = 1e-9;

} // namespace

QPointF handleRoleFraction(int role)
{
    switch (role) {
    case 0:
        return {0.0, 0.0};
    case 1:
        return {0.5, 0.0};
    case 2:
        return {1.0, 0.0};
    case 3:
        return {1.0, 0.5};
    case 4:
        return {1.0, 1.0};
    case 5:
        return {0.5, 1.0};
    case 6:
        return {0.0, 1.0};
    case 7:
        return {0.0, 0.5};
    // The pivot role and unknown roles give the centre, which is its own opposite.
    default:
        return {0.5, 0.5};
    }
}

QPointF handleRolePoint(const QRectF &frame, int role)
{
    const QPointF f = handleRoleFraction(role);
    return {frame.x() + frame.width() * f.x(), frame.y() + frame.height() * f.y()};
}

QPointF handleRoleOpposite(const QRectF &frame, int role)
{
    const QPointF f = handleRoleFraction(role);
    return {frame.x() + frame.width() * (1.0 - f.x()), frame.y() + frame.height() * (1.0 - f.y())};
}

double limitedScaleFactor(double factor)
{
    if (std::abs(factor) >= 0.001)
        return factor;
    return factor < 0.0 ? -0.001 : 0.001;
}

QTransform handleScaleTransform(const QPointF &anchor, const QPointF &from, const QPointF &to, bool uniform)
{
    const double gx = from.x() - anchor.x();
    const double gy = from.y() - anchor.y();
    const double qx = to.x() - anchor.x();
    const double qy = to.y() - anchor.y();
    const bool alongX = std::abs(gx) > axisTolerance;
    const bool alongY = std::abs(gy) > axisTolerance;
    // An edge handle has no arm along one axis; factor 1 there avoids dividing by zero.
    double sx = alongX ? qx / gx : 1.0;
    double sy = alongY ? qy / gy : 1.0;
    const double g2 = gx * gx + gy * gy;
    // With the anchor at (0,0), a drag from (100,50) to (200,50) gives 22500 / 12500, so both axes
    // scale by 1.8.
    if (uniform && g2 > 1e-12) {
        // The drag projected on the handle's direction.
        const double s = (gx * qx + gy * qy) / g2;
        if (alongX)
            sx = s;
        if (alongY)
            sy = s;
    }
    sx = limitedScaleFactor(sx);
    sy = limitedScaleFactor(sy);
    // The translation cancels the anchor's own shift under scaling, so the anchor maps to itself.
    return QTransform(sx, 0.0, 0.0, sy, anchor.x() - sx * anchor.x(), anchor.y() - sy * anchor.y());
}

bool handleRotateTransform(const QPointF &centre, const QPointF &from, const QPointF &to, bool snap15,
                           QTransform &transform)
{
    if (QLineF(centre, from).length() < axisTolerance || QLineF(centre, to).length() < axisTolerance)
        return false;
    // QLineF angles grow counter-clockwise on screen while rotate() turns clockwise, hence from
    // minus to: right to below is 0 - 270 = -270, the same turn as 90.
    double angle = QLineF(centre, from).angle() - QLineF(centre, to).angle();
    // Halves round upwards: 22.5 becomes 30, but -22.5 becomes -15.
    if (snap15)
        angle = std::floor(angle / 15.0 + 0.5) * 15.0;
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(angle);
    t.translate(-centre.x(), -centre.y());
    transform = t;
    return true;
}

QPointF constrainedMoveOffset(const QPointF &start, const QPointF &point, bool shift)
{
    double dx = point.x() - start.x();
    double dy = point.y() - start.y();
    if (shift) {
        if (std::abs(dx) > std::abs(dy))
            dy = 0.0;
        else
            dx = 0.0;
    }
    return {dx, dy};
}

bool coordinateChanged(double before, double after)
{
    // qFuzzyCompare is relative and fails for any non-zero value against zero, so an absolute
    // limit applies here.
    if (before == 0.0 || after == 0.0)
        return std::abs(before - after) > 1e-12;
    return !qFuzzyCompare(before, after);
}

bool sameFrame(const QRectF &a, const QRectF &b)
{
    // Qt's fuzzy comparison, which needs both values non-zero, with exact
    // equality standing in where one of them is zero.
    const auto same = [](double x, double y) { return x == y || qFuzzyCompare(x, y); };
    return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.width(), b.width()) && same(a.height(), b.height());
}

QPointF pivotPointOf(const QRectF &frame, const QPointF &fraction)
{
    // Only a frame without both width and height yields the origin; a flat one still places its
    // pivot.
    if (frame.width() == 0.0 && frame.height() == 0.0)
        return {};
    return {frame.x() + frame.width() * fraction.x(), frame.y() + frame.height() * fraction.y()};
}

QPointF pivotFractionOf(const QRectF &frame, const QPointF &point)
{
    // An axis without extent cannot define a fraction, so the middle stands in.
    const double fx = frame.width() > axisTolerance ? (point.x() - frame.x()) / frame.width() : 0.5;
    const double fy = frame.height() > axisTolerance ? (point.y() - frame.y()) / frame.height() : 0.5;
    return {fx, fy};
}
