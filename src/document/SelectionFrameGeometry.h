#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

// The geometry of the selection frame's handles and drags, apart from the
// items so that every rule can be checked on its own. Roles 0 to 7 run
// clockwise from the top-left corner: top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left; role 8 is the pivot.

constexpr int pivotHandleRole = 8;

// The point of a frame handle's role on the frame.
QPointF handleRolePoint(const QRectF &frame, int role);

// The point across the frame from the role's point: the anchor of a scale.
QPointF handleRoleOpposite(const QRectF &frame, int role);

// Where the role's point sits as a fraction of the frame's width and height.
QPointF handleRoleFraction(int role);

// Scale factors keep a magnitude of at least 0.001 so that a drag across
// the anchor mirrors instead of collapsing; 0 becomes +0.001.
double limitedScaleFactor(double factor);

// The scale that takes the handle's point `from` to `to` about `anchor`.
// Uniform keeps the proportions along the handle's direction; either way an
// axis along which the handle lies on the anchor keeps its size.
QTransform handleScaleTransform(const QPointF &anchor, const QPointF &from, const QPointF &to, bool uniform);

// The turn about `centre` that carries `from` round to `to`, optionally
// rounded to 15 degree steps. False, leaving the transform alone, when
// either point lies on the centre.
bool handleRotateTransform(const QPointF &centre, const QPointF &from, const QPointF &to, bool snap15,
                           QTransform &transform);

// The offset of a drag-move; with Shift only the larger component is kept
// (a tie moves vertically).
QPointF constrainedMoveOffset(const QPointF &start, const QPointF &point, bool shift);

// Whether a committed coordinate differs from the recorded one.
bool coordinateChanged(double before, double after);

// Whether two rectangles are the same under Qt's fuzzy comparison.
bool sameFrame(const QRectF &a, const QRectF &b);

// The pivot as a point of the frame and as the fractions that place it.
QPointF pivotPointOf(const QRectF &frame, const QPointF &fraction);
QPointF pivotFractionOf(const QRectF &frame, const QPointF &point);
