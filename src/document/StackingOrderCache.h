#pragma once

#include <QList>

class QGraphicsItem;
class QGraphicsScene;

// A scene's top-level items bottom first, for a paint on every frame: sorted
// again only when the scene's list of them has changed since the last call,
// or when the scene has marked them for sorting (a z value or a place among
// equals changed).
class StackingOrderCache
{
public:
    const QList<QGraphicsItem *> &topLevelItems(const QGraphicsScene &scene);

private:
    QList<QGraphicsItem *> m_seen; // the scene's list as last read, shared with it
    QList<QGraphicsItem *> m_ordered;
};
