#include "document/SceneStacking.h"

#include <QGraphicsScene>

// Qt's own comparison of sibling items, which its painting and its sorted
// item queries use; no public call gives the stacking order of top-level
// items of equal z.
#include <private/qgraphicsitem_p.h>

#include <algorithm>

QList<QGraphicsItem *> topLevelItemsInStackingOrder(const QGraphicsScene &scene)
{
    const QList<QGraphicsItem *> all = scene.items(Qt::AscendingOrder);
    QList<QGraphicsItem *> topLevel;
    for (QGraphicsItem *item : all) {
        if (!item->parentItem())
            topLevel.append(item);
    }
    std::sort(topLevel.begin(), topLevel.end(), qt_notclosestLeaf);
    return topLevel;
}

void sortInStackingOrder(QList<QGraphicsItem *> &items)
{
    std::sort(items.begin(), items.end(), qt_closestItemLast);
}
