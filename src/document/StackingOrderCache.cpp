#include "document/StackingOrderCache.h"

#include "document/SceneStacking.h"

const QList<QGraphicsItem *> &StackingOrderCache::topLevelItems(const QGraphicsScene &scene)
{
    const QList<QGraphicsItem *> &current = sceneTopLevelItems(scene);
    // Nothing of the kept items is read: an item deleted since the last
    // call has left the scene's list, and then the list is no longer shared.
    if (!m_seen.isSharedWith(current) || sceneResortsTopLevelItems(scene)) {
        m_seen = current;
        m_ordered = topLevelItemsInStackingOrder(scene);
    }
    return m_ordered;
}
