#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QVector>

#include <initializer_list>

// A polyline from a brace list; QPolygonF's own constructors make a
// one-point list ambiguous.
inline QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}
