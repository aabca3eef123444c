#pragma once

#include <QList>

class QGraphicsItem;
class QGraphicsScene;

// The scene's top-level items in the order the scene paints them, bottom
// first: Qt's own rule, by z value and, for equal z, by the order in which
// they became top-level items. QGraphicsScene::items() promises no order for
// a scene without an index: once any item has left, Qt keeps that list
// sorted by address.
QList<QGraphicsItem *> topLevelItemsInStackingOrder(const QGraphicsScene &scene);

// Sorts items of one scene, top-level or not, into the order the scene paints
// them, bottom first.
void sortInStackingOrder(QList<QGraphicsItem *> &items);
