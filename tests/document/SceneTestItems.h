#pragma once

#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"

#include <QGraphicsRectItem>
#include <QPainterPath>

// A raster plot object standing in for a picture: the scene only asks
// whether an object is raster.
class RasterTestItem : public QGraphicsRectItem, public HV_PlotObject
{
public:
    explicit RasterTestItem(const QRectF &rect = QRectF(0, 0, 10, 10))
        : QGraphicsRectItem(rect)
    {
        setFlag(ItemIsSelectable);
    }
    bool isRaster() const override { return true; }
};

// A path item that counts its destructions, to prove who frees it.
class CountedPathItem : public HV_PathItem
{
public:
    static inline int destroyed = 0;
    using HV_PathItem::HV_PathItem;
    ~CountedPathItem() override { ++destroyed; }
};

// An open zig-zag polyline of the given number of elements, `step` apart
// along x and swinging `height` in y.
inline QPainterPath zigZagPath(int elements, double step, double height)
{
    QPainterPath path;
    path.moveTo(0, 0);
    for (int i = 1; i < elements; ++i)
        path.lineTo(i * step, (i % 2) * height);
    return path;
}

inline QPainterPath rectPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// A selectable path item with a rectangle outline, not yet in a scene.
template <typename Item = HV_PathItem>
Item *makeRectItem(const QRectF &rect, int paletteIndex = -1)
{
    auto *item = new Item(rectPath(rect));
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->paletteIndex = paletteIndex;
    return item;
}

// A path item along an open polyline through the points, not yet in a scene.
inline HV_PathItem *makeOpenPathItem(std::initializer_list<QPointF> points, int paletteIndex = -1)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    auto *item = new HV_PathItem(path);
    item->paletteIndex = paletteIndex;
    return item;
}

// Adds items to the scene and records them on layers, as a user's edit does.
inline void addToScene(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    for (QGraphicsItem *item : items) {
        if (item->scene() != &scene)
            scene.addItem(item);
    }
    scene.addItemsWithUndo(items, QStringLiteral("Add"));
}

inline QList<int> layerOrder(const HV_QGraphicsScene &scene)
{
    QList<int> order;
    for (const CutLayer *layer : scene.cutLayers())
        order.append(layer->paletteIndex);
    return order;
}
