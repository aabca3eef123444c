#include "tools/PenItemGrid.h"

#include "document/HV_PlotObject.h"
#include "document/SceneItems.h"
#include "geometry/BoxGrid.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <algorithm>
#include <utility>

namespace {

// Closed intervals: a line's zero-width bounds still meet a probe.
bool penGridBoxesMeet(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool penGridHolds(const QGraphicsItem *item)
{
    return plotObjectOf(item) && !isSceneFurniture(item);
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
    m_ids.clear();
    m_seen.clear();
    m_sceneItemCount = -1;
}

void PenItemGrid::build(const QGraphicsScene *scene)
{
    invalidate();
    // The scene's unsorted list gives no stacking order; a query over
    // everything does, once per build.
    const QRectF everything = scene->itemsBoundingRect().adjusted(-1.0, -1.0, 1.0, 1.0);
    const QList<QGraphicsItem *> ordered
        = scene->items(everything, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder, QTransform());
    QRectF world;
    for (QGraphicsItem *item : ordered) {
        if (!penGridHolds(item))
            continue;
        const QRectF bounds = item->sceneBoundingRect().normalized();
        m_ids.insert(item, m_entries.size());
        m_entries.append({item, bounds, int(m_entries.size())});
        world |= bounds;
    }
    if (world.isEmpty())
        world.adjust(-1.0, -1.0, 1.0, 1.0);
    m_grid = std::make_unique<BoxGrid>(world, std::max(1, int(m_entries.size())), 4.0);
    for (const Entry &entry : qAsConst(m_entries))
        m_grid->insert(entry.rank, entry.bounds);
    m_dead.fill(false, m_entries.size());
    m_seen.fill(0, m_entries.size());
    m_stamp = 0;
    m_topRank = 0;
    m_sceneItemCount = scene->items().size();
}

void PenItemGrid::refreshItem(const QGraphicsScene *scene, QGraphicsItem *item)
{
    if (!m_grid || !item)
        return;
    int rank = --m_topRank;
    const auto id = m_ids.constFind(item);
    if (id != m_ids.constEnd()) {
        rank = *id;
        m_dead[*id] = true;
    }
    m_moved.erase(std::remove_if(m_moved.begin(), m_moved.end(), [item, &rank](const Entry &entry) {
                      if (entry.item != item)
                          return false;
                      rank = entry.rank;
                      return true;
                  }),
                  m_moved.end());
    if (item->scene() == scene && penGridHolds(item))
        m_moved.append({item, QRectF(), rank});
    m_sceneItemCount = scene->items().size();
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
    QVector<std::pair<int, QGraphicsItem *>> hits;
    const auto take = [&](int id) {
        if (m_seen.at(id) == m_stamp || m_dead.at(id))
            return;
        m_seen[id] = m_stamp;
        if (penGridBoxesMeet(m_entries.at(id).bounds, rect))
            hits.append({id, m_entries.at(id).item});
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
    // Few, and possibly still being reshaped: judged where they are now.
    for (const Entry &entry : qAsConst(m_moved))
        hits.append({entry.rank, entry.item});
    std::sort(hits.begin(), hits.end(),
              [](const std::pair<int, QGraphicsItem *> &a, const std::pair<int, QGraphicsItem *> &b) {
                  return a.first < b.first;
              });
    found.reserve(hits.size());
    for (const auto &hit : qAsConst(hits)) {
        QGraphicsItem *item = hit.second;
        // An item moved since the grid was built is judged where it is now.
        if (item->scene() == scene && penGridBoxesMeet(item->sceneBoundingRect().normalized(), rect))
            found.append(item);
    }
    return found;
}
