#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QVector>

#include <memory>

class BoxGrid;
class QGraphicsItem;
class QGraphicsScene;

// The plot objects of a scene bucketed by their scene bounds, so that the
// pen's queries near the pointer, several on every pointer move, do not walk
// the whole document: the document scene keeps no spatial index of its own.
// Built on first use after invalidate() in one pass over the scene's items;
// whoever holds it drops it whenever the document may have changed, or
// tells it of the one item its own edit changed.
class PenItemGrid
{
public:
    PenItemGrid();
    ~PenItemGrid();

    void invalidate();
    // The item was added or reshaped by the holder's own edit: it is found
    // where it is now, at its old place in the stacking order, or on top
    // when it is new.
    void refreshItem(const QGraphicsScene *scene, QGraphicsItem *item);

    // The plot objects (group members included) whose scene bounding
    // rectangles meet the rectangle, borders included, topmost first.
    QList<QGraphicsItem *> itemsMeeting(const QGraphicsScene *scene, const QRectF &rect);

private:
    struct Entry
    {
        QGraphicsItem *item = nullptr;
        QRectF bounds;
        // Where the item's top-level ancestor (or the item) was added among
        // the scene's items: later ones lie above earlier ones of equal z.
        int topOrder = -1;
    };

    void build(const QGraphicsScene *scene);

    std::unique_ptr<BoxGrid> m_grid;
    QVector<Entry> m_entries; // the grid's ids
    QVector<bool> m_dead;
    QVector<Entry> m_moved;   // refreshed items, judged where they are now
    QVector<quint32> m_seen;
    quint32 m_stamp = 0;
    int m_sceneItemCount = -1;
};
