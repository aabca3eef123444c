#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QTransform>

class QGraphicsItem;

// Item data key whose value true marks an overlay (break marks, tool
// overlays): drawn on the canvas, never document content.
constexpr int overlayItemDataKey = 356;

// Item types of the selection frame and its handles.
constexpr int selectionBoxItemType = 65536 + 1;
constexpr int selectionHandleItemType = 65536 + 2;

bool isOverlayItem(const QGraphicsItem *item);
// Overlays, the selection frame and its handles.
bool isSceneFurniture(const QGraphicsItem *item);

// True for drawing, group and path items.
bool isVectorItem(const QGraphicsItem *item);

// The scene rectangle of what the item draws: rotated paths and texts by
// their mapped outlines, groups and other parents by their children.
QRectF trueSceneBounds(const QGraphicsItem *item);

// 0 miss, 1 the rectangle lies inside the item's shape, 2 it crosses the
// outline. Outline-only paths are hit only on their outline, tested in
// device pixels of the given viewport transform; overlapping group members
// cancel out as in an even-odd fill.
int hitTestItem(const QGraphicsItem *item, const QRectF &sceneRect, const QTransform &viewportTransform);

// Appends the item's subtree in the order it is painted.
void appendInPaintOrder(QGraphicsItem *item, QList<QGraphicsItem *> &list);

// Shows or hides an item, marking the cached bounds of enclosing groups stale.
void setItemVisible(QGraphicsItem *item, bool visible);

// Sets whether the item can be selected. Qt asks the item about a change of
// its flags even when none changes, which whole sheets pay for at every
// edit; an item that already is as asked is left alone.
void setItemSelectable(QGraphicsItem *item, bool selectable);

// Gives the item a new parent (the scene for none) without changing its
// place on the canvas, by the arithmetic of Qt's group removal.
void reparentKeepingSceneGeometry(QGraphicsItem *item, QGraphicsItem *newParent);

// Moves an item by an offset in scene coordinates, whatever its parent's transform.
void moveItemBy(QGraphicsItem *item, const QPointF &offset);

// Deletes the items with their children; an item below another listed item
// goes with that one, so nothing is freed twice.
void deleteItemTrees(const QList<QGraphicsItem *> &items);
