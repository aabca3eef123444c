#pragma once

#include <QPointF>

// The cubic that rounds one corner of a polyline: it leaves the edge towards
// the first neighbour at start and meets the edge towards the second at end.
struct CornerFillet
{
    QPointF start;
    QPointF control1;
    QPointF control2;
    QPointF end;
    bool valid = false;
};

// Rounds the corner between the edges towards neighbourA and neighbourB.
// A negative radius gives an inverted corner that curves inwards. limitA and
// limitB are the longest distances the curve may take along either edge; the
// radius shrinks when the wanted one does not fit. The result is invalid (all
// points at the origin) for zero-length, folded-back or straight corners.
CornerFillet cornerFillet(const QPointF &corner, const QPointF &neighbourA, const QPointF &neighbourB,
                          double radius, double limitA, double limitB);
