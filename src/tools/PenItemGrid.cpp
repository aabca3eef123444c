#include "tools/PenItemGrid.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_TextItem.h"
#include "document/SceneItems.h"
#include "geometry/BoxGrid.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <algorithm>

namespace {

// Closed intervals: a line's zero-width bounds still meet a probe.
bool penGridBoxesMeet(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool penGridHolds(const QGraphicsItem *item)
{
    switch (item->type()) {
    // The document's own plot item classes need no cross-cast, which would
    // cost as much as the rest of a build.
    case HV_ImageItem::Type:
    case HV_DrawingItem::Type:
    case HV_TextItem::Type:
    case HV_GroupItem::Type:
    case HV_PathItem::Type:
        break;
    default:
        if (!plotObjectOf(item))
            return false;
        break;
    }
    return !isSceneFurniture(item);
}

QVector<const QGraphicsItem *> penGridAncestry(const QGraphicsItem *item)
{
    QVector<const QGraphicsItem *> chain;
    for (const QGraphicsItem *it = item; it; it = it->parentItem())
        chain.prepend(it);
    return chain;
}

// The scene's stacking order, topmost first, as the document builds it: z
// values and the order in which items were added (it never restacks items
// otherwise); a child lies above its parent.
bool penGridAbove(const QGraphicsItem *a, int aOrder, const QGraphicsItem *b, int bOrder)
{
    const QVector<const QGraphicsItem *> chainA = penGridAncestry(a);
    const QVector<const QGraphicsItem *> chainB = penGridAncestry(b);
    if (chainA.first() != chainB.first()) {
        const double za = chainA.first()->zValue();
        const double zb = chainB.first()->zValue();
        return za != zb ? za > zb : aOrder > bOrder;
    }
    int k = 1;
    while (k < chainA.size() && k < chainB.size() && chainA.at(k) == chainB.at(k))
        ++k;
    if (k == chainA.size() || k == chainB.size())
        return chainA.size() > chainB.size();
    // Siblings: the parent's children come in stacking order.
    const QList<QGraphicsItem *> siblings = chainA.at(k - 1)->childItems();
    return siblings.indexOf(const_cast<QGraphicsItem *>(chainA.at(k)))
        > siblings.indexOf(const_cast<QGraphicsItem *>(chainB.at(k)));
}

} // namespace

PenItemGrid::PenItemGrid() = default;
PenItemGrid::~PenItemGrid() = default;

void PenItemGrid::invalidate()
{
    m_grid.reset();
    m_entries.clear();
    m_dead.clear();
    m_moved.clear();
    m_seen.clear();
    m_sceneItemCount = -1;
}

void PenItemGrid::build(const QGraphicsScene *scene)
{
    invalidate();
    // Without an index the scene lists its items in the order they were added.
    const QList<QGraphicsItem *> all = scene->items();
    m_sceneItemCount = all.size();
    m_entries.reserve(all.size());
    QHash<const QGraphicsItem *, int> topOrders;
    QVector<int> members;
    QRectF world;
    for (int i = 0; i < all.size(); ++i) {
        QGraphicsItem *item = all.at(i);
        if (!penGridHolds(item))
            continue;
        const QRectF bounds = item->sceneBoundingRect().normalized();
        if (item->parentItem()) {
            members.append(m_entries.size());
            topOrders.insert(item->topLevelItem(), -1);
        }
        m_entries.append({item, bounds, i});
        world |= bounds;
    }
    // Group members stack with their top-level group.
    if (!members.isEmpty()) {
        for (int i = 0; i < all.size(); ++i) {
            const auto top = topOrders.find(all.at(i));
            if (top != topOrders.end())
                *top = i;
        }
        for (int id : qAsConst(members))
            m_entries[id].topOrder = topOrders.value(m_entries.at(id).item->topLevelItem(), -1);
    }
    if (world.isEmpty())
        world.adjust(-1.0, -1.0, 1.0, 1.0);
    m_grid = std::make_unique<BoxGrid>(world, std::max(1, int(m_entries.size())), 16.0);
    for (int id = 0; id < m_entries.size(); ++id)
        m_grid->insert(id, m_entries.at(id).bounds);
    m_dead.fill(false, m_entries.size());
    m_seen.fill(0, m_entries.size());
    m_stamp = 0;
}

void PenItemGrid::refreshItem(const QGraphicsScene *scene, QGraphicsItem *item)
{
    if (!m_grid || !item)
        return;
    m_sceneItemCount = scene->items().size();
    // A new item was added last, above everything else of its z.
    int order = m_sceneItemCount - 1;
    for (int id = 0; id < m_entries.size(); ++id) {
        if (m_entries.at(id).item == item && !m_dead.at(id)) {
            order = m_entries.at(id).topOrder;
            m_dead[id] = true;
        }
    }
    for (int i = m_moved.size() - 1; i >= 0; --i) {
        if (m_moved.at(i).item == item) {
            order = m_moved.at(i).topOrder;
            m_moved.remove(i);
        }
    }
    if (item->scene() == scene && penGridHolds(item))
        m_moved.append({item, QRectF(), order});
}

QList<QGraphicsItem *> PenItemGrid::itemsMeeting(const QGraphicsScene *scene, const QRectF &rect)
{
    QList<QGraphicsItem *> found;
    if (!scene)
        return found;
    // An item added or deleted behind the holder's back changes the count;
    // the grid must never hand out an item that is gone.
    if (!m_grid || scene->items().size() != m_sceneItemCount)
        build(scene);
    if (++m_stamp == 0) {
        m_seen.fill(0);
        m_stamp = 1;
    }
    QVector<const Entry *> hits;
    const auto take = [&](int id) {
        if (m_seen.at(id) == m_stamp || m_dead.at(id))
            return;
        m_seen[id] = m_stamp;
        if (penGridBoxesMeet(m_entries.at(id).bounds, rect))
            hits.append(&m_entries.at(id));
    };
    const int x0 = m_grid->column(rect.left());
    const int x1 = m_grid->column(rect.right());
    const int y0 = m_grid->row(rect.top());
    const int y1 = m_grid->row(rect.bottom());
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            for (int id : m_grid->cell(x, y))
                take(id);
        }
    }
    for (int id : m_grid->large())
        take(id);
    for (const Entry &entry : qAsConst(m_moved))
        hits.append(&entry);

    // An item moved since the grid was built is judged where it is now.
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                              [&](const Entry *entry) {
                                  return entry->item->scene() != scene
                                      || !penGridBoxesMeet(entry->item->sceneBoundingRect().normalized(), rect);
                              }),
               hits.end());
    std::sort(hits.begin(), hits.end(), [](const Entry *a, const Entry *b) {
        return penGridAbove(a->item, a->topOrder, b->item, b->topOrder);
    });
    found.reserve(hits.size());
    for (const Entry *entry : qAsConst(hits))
        found.append(entry->item);
    return found;
}
