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

// The scene's own list of its top-level items, in no promised order. Any
// change Qt makes to it gives it storage of its own, apart from a copy.
const QList<QGraphicsItem *> &sceneTopLevelItems(const QGraphicsScene &scene);

// Whether the scene has marked its top-level items to be sorted again before
// it next paints them: it does so when one joins or changes its z value or
// its place among items of equal z.
bool sceneResortsTopLevelItems(const QGraphicsScene &scene);

// Whether siblings are bottom first by the scene's stacking rule.
bool isInStackingOrder(const QList<QGraphicsItem *> &siblings);

// Sorts items of one scene, top-level or not, into the order the scene paints
// them, bottom first.
void sortInStackingOrder(QList<QGraphicsItem *> &items);

// Sorts items, each latest among its siblings first: Qt takes the last of a
// list of siblings away without a search, so items leaving in this order
// cost it no scan of the items that stay.
void sortTopFirst(QList<QGraphicsItem *> &items);
