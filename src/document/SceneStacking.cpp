#include "document/SceneStacking.h"

#include <QGraphicsScene>

// Qt's own stacking rule and bookkeeping, which its painting and its sorted
// item queries use; no public call gives the stacking order of top-level
// items of equal z.
#include <private/qgraphicsitem_p.h>

#include <algorithm>
#include <vector>

namespace {

// Siblings bottom first by Qt's rule (qt_closestLeaf): items that stack
// behind their parent, then z value, then the order they joined. The keys
// are read once per item, so that sorting a large document does not reach
// into every item again at each comparison.
void sortSiblings(QList<QGraphicsItem *> &items)
{
    struct Key
    {
        bool inFront;
        qreal z;
        int joined;
        QGraphicsItem *item;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (QGraphicsItem *item : qAsConst(items)) {
        const QGraphicsItemPrivate *d = QGraphicsItemPrivate::get(item);
        keys.push_back({!(d->flags & QGraphicsItem::ItemStacksBehindParent), d->z, d->siblingIndex, item});
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.inFront != b.inFront)
            return !a.inFront;
        if (a.z != b.z)
            return a.z < b.z;
        return a.joined < b.joined;
    });
    for (int i = 0; i < items.size(); ++i)
        items[i] = keys[size_t(i)].item;
}

} // namespace

QList<QGraphicsItem *> topLevelItemsInStackingOrder(const QGraphicsScene &scene)
{
    const QList<QGraphicsItem *> all = scene.items(Qt::AscendingOrder);
    QList<QGraphicsItem *> topLevel;
    for (QGraphicsItem *item : all) {
        if (!item->parentItem())
            topLevel.append(item);
    }
    sortSiblings(topLevel);
    return topLevel;
}

void sortInStackingOrder(QList<QGraphicsItem *> &items)
{
    const bool siblings = std::all_of(items.cbegin(), items.cend(), [&items](const QGraphicsItem *item) {
        return item->parentItem() == items.first()->parentItem();
    });
    if (siblings)
        sortSiblings(items);
    else
        std::sort(items.begin(), items.end(), qt_closestItemLast);
}
