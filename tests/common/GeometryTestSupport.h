#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QVector>

#include <cmath>
#include <initializer_list>

// A polyline from a brace list; QPolygonF's own constructors make a
// one-point list ambiguous.
inline QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// A closed square centred on (cx, cy); with gap its end stops that far short
// of its start.
inline QPolygonF square(double cx, double cy, double side, double gap = 0.0)
{
    const double h = side / 2;
    return poly({QPointF(cx - h, cy - h), QPointF(cx + h, cy - h), QPointF(cx + h, cy + h), QPointF(cx - h, cy + h),
                 QPointF(cx - h + gap, cy - h)});
}

// A closed regular polygon of the given corners, the first at angle 0.
inline QPolygonF circle(const QPointF &centre, double radius, int corners = 24)
{
    QPolygonF polygon;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * M_PI * i / corners;
        polygon.append(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
    }
    polygon.append(polygon.first());
    return polygon;
}
