#pragma once

#include <QList>

class QGraphicsItem;
class QGraphicsScene;

// A scene's top-level items bottom first, for a paint on every frame: sorted
// again only when the scene's list of them has changed since the last call,
// or when an item's stacking (z value, place among equals) no longer fits
// the kept order.
class StackingOrderCache
{
public:
    const QList<QGraphicsItem *> &topLevelItems(const QGraphicsScene &scene);

private:
    QList<QGraphicsItem *> m_seen; // the scene's list as last read, shared with it
    QList<QGraphicsItem *> m_ordered;
};
