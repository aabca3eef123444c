#pragma once

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"

#include <QPainterPath>
#include <QPointF>

#include <algorithm>
#include <cmath>

// A small closed star of 11 elements at a grid position on the sheet, for
// documents of `count` stars spread over 600 x 450 mm.
inline QPainterPath benchStarAt(int index, int count)
{
    const int columns = count > 20000 ? 400 : 125;
    const double pitchX = 600.0 / columns;
    const double pitchY = 450.0 / ((count + columns - 1) / columns);
    const double x = 5.0 + (index % columns) * pitchX;
    const double y = 5.0 + (index / columns) * pitchY;
    const double r = std::min(pitchX, pitchY) * 0.4;
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        const double a = k * 3.14159265358979 / 5.0;
        const double rr = k % 2 ? r * 0.45 : r;
        const QPointF p(x + rr * std::cos(a), y + rr * std::sin(a));
        if (k == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Adds `count` selectable stars on five layers as one undo step; returns the first.
inline QGraphicsItem *addBenchStars(HV_QGraphicsScene &scene, int count)
{
    QList<QGraphicsItem *> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto *item = new HV_PathItem(benchStarAt(i, count));
        item->setFlag(QGraphicsItem::ItemIsSelectable);
        item->paletteIndex = i % 5;
        scene.addItem(item);
        items.append(item);
    }
    scene.addItemsWithUndo(items, QStringLiteral("Add"));
    return items.value(0);
}
