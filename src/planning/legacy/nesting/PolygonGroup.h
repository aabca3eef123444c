#pragma once

#include <QPolygonF>
#include <QVector>

// One part to nest: an outer contour with the contours that lie inside it.
struct PolygonGroup
{
    QPolygonF outer;
    QVector<QPolygonF> holes;
    // Where the genetic search made this group from: the index of the part in
    // its list (-1 for none) and the angle, in degrees, it has been turned by
    // in all. Turning a placed group again starts from that part, so that
    // coordinates rounded to the path grid are never rounded a second time
    // and a part keeps its shape over any number of generations.
    int origin = -1;
    double turned = 0.0;
};

// Absolute area of the outer contour minus the absolute area of each hole,
// whatever the orientation of either; negative when the holes are larger.
// Rotating or moving a group leaves it unchanged.
double areaWithHoles(const PolygonGroup &group);
