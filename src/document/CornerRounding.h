#pragma once

#include <QPointF>
#include <QVector>

class QPainterPath;

// Rounding single corners of one-subpath shapes, in scene millimetres: the
// geometry behind the drawing tool's corner radius mode.

// One element of a decomposed path: 0 move, 1 line, 2 cubic. A move or line
// holds its point in p1; a cubic its controls in p1 and p2 and its end in p3.
struct PathStep
{
    int kind = 0;
    QPointF p1;
    QPointF p2;
    QPointF p3;

    QPointF endPoint() const { return kind == 2 ? p3 : p1; }
};

// How near a click must be to a corner to take it.
constexpr double cornerCatchDistance = 8.0;

// Splits the path into moves, lines and cubics. False for a malformed curve,
// for fewer than three steps, or when the path does not begin with a move.
bool decomposePath(const QPainterPath &path, QVector<PathStep> &steps);

// Rounds the corner of the path nearest the click with the given radius
// (negative: inverted). False when no corner between two straight edges lies
// within the catch distance, the radius is zero, the path has several
// subpaths, or the corner is too flat or folded to round.
bool roundPathCorner(const QPainterPath &path, const QPointF &click, double radius, QPainterPath &result);

// The path the corner tool makes of a shape clicked at the point: an arc left
// by an earlier rounding near the click is rounded again with the radius, or
// made sharp when the radius is zero; otherwise the nearest sharp corner is
// rounded. False when nothing near the click can be rounded.
bool cornerEditPath(const QPainterPath &path, const QPointF &click, double radius, QPainterPath &result);
