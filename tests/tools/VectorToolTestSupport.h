#pragma once

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "view/panels/LeftPanel.h"
#include "tools/VectorToolController.h"

#include "document/SceneTestItems.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QUndoStack>

#include <cmath>
#include <memory>

// One document with its left panel and vector tools, as the program has
// them for the shown tab.
struct VectorToolFixture
{
    LeftPanel panel;
    HV_QGraphicsScene scene;
    std::unique_ptr<VectorToolController> tools{new VectorToolController(&panel, &scene)};

    // Adds the items as one user edit, then selects them in list order.
    void addAndSelect(const QList<QGraphicsItem *> &items)
    {
        addToScene(scene, items);
        selectInOrder(items);
    }
    void selectInOrder(const QList<QGraphicsItem *> &items)
    {
        scene.clearSelection();
        scene.refreshSelection();
        for (QGraphicsItem *item : items)
            scene.selectItem(item, 1);
    }
    QUndoStack *stack() const { return scene.undoStack(); }
};

// A selectable path item of one closed polygon through the points.
inline HV_PathItem *polygonItem(const QPolygonF &points)
{
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

// A closed regular polygon of the given corners around a centre.
inline QPolygonF circlePolygon(const QPointF &centre, double radius, int corners = 96, bool reversed = false)
{
    QPolygonF points;
    for (int i = 0; i <= corners; ++i) {
        const double angle = 2 * M_PI * (reversed ? corners - i : i) / corners;
        points << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    return points;
}

// The area a path covers under its fill rule, measured on a 0.05 mm grid.
inline double coveredArea(const QPainterPath &path)
{
    const QRectF box = path.boundingRect();
    const double step = 0.05;
    int inside = 0;
    for (double y = box.top() + step / 2; y < box.bottom(); y += step)
        for (double x = box.left() + step / 2; x < box.right(); x += step)
            inside += path.contains(QPointF(x, y)) ? 1 : 0;
    return inside * step * step;
}

// The document's top-level items, overlays and the selection frame left out.
inline QList<QGraphicsItem *> documentItems(const HV_QGraphicsScene &scene)
{
    return scene.topLevelItems();
}
