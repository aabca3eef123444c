#include "document/StackingOrderCache.h"

#include "document/SceneStacking.h"

const QList<QGraphicsItem *> &StackingOrderCache::topLevelItems(const QGraphicsScene &scene)
{
    const QList<QGraphicsItem *> &current = sceneTopLevelItems(scene);
    // The kept items are only read once the scene's list is known to be the
    // one they came from: an item deleted since then has left that list.
    if (!m_seen.isSharedWith(current) || !isInStackingOrder(m_ordered)) {
        m_seen = current;
        m_ordered = topLevelItemsInStackingOrder(scene);
    }
    return m_ordered;
}
