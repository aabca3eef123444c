#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QVector>

#include <memory>

class BoxGrid;
class QGraphicsItem;
class QGraphicsScene;

// The plot objects of a scene bucketed by their scene bounds, in stacking
// order, so that the pen's queries near the pointer, several on every
// pointer move, do not walk the whole document: the document scene keeps no
// spatial index of its own. Built on first use after invalidate(); whoever
// holds it drops it whenever the document may have changed, or tells it of
// the one item its own edit changed.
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
        int rank = 0; // lower is higher in the stacking order
    };

    void build(const QGraphicsScene *scene);

    std::unique_ptr<BoxGrid> m_grid;
    QVector<Entry> m_entries; // the grid's ids; rank = id
    QVector<bool> m_dead;
    QVector<Entry> m_moved;   // entries of refreshed items, searched one by one
    QHash<QGraphicsItem *, int> m_ids;
    QVector<quint32> m_seen;
    quint32 m_stamp = 0;
    int m_topRank = 0;
    int m_sceneItemCount = -1;
};
