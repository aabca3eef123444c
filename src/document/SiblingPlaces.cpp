/*
 * Remembers where items stood among the siblings that stay, and later rebuilds each parent's
 * joining order with the items back in place. record() stores for each item the number of staying
 * document siblings before it. restore() sorts those places by parent and merges each run with the
 * siblings it finds then, handing the merged list over in one call per parent.
 */
#include "document/SiblingPlaces.h"

#include "document/SceneItems.h"
#include "document/SceneStacking.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QHash>

#include <algorithm>
#include <functional>

namespace {

// Runs of entries that share a parent, in a vector sorted by parent.
template <typename Entry, typename Visit>
void forEachParent(const std::vector<Entry> &entries, const Visit &visit)
{
    for (size_t first = 0; first < entries.size();) {
        size_t end = first + 1;
        while (end < entries.size() && entries[end].parent == entries[first].parent)
            ++end;
        visit(entries[first].parent, first, end);
        first = end;
    }
}

} // namespace

void SiblingPlaces::record(const QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    // Grouped by parent, so that a parent's siblings are listed and walked once however many of
    // its items leave.
    QHash<QGraphicsItem *, std::vector<QGraphicsItem *>> leavingByParent;
    for (QGraphicsItem *item : items) {
        if (item && item->scene() == &scene)
            leavingByParent[item->parentItem()].push_back(item);
    }
    for (auto it = leavingByParent.cbegin(); it != leavingByParent.cend(); ++it) {
        QGraphicsItem *parent = it.key();
        const QList<QGraphicsItem *> siblings = siblingsInJoiningOrder(scene, parent);
        const JoiningMarks leaving(siblings, it.value());
        // Leaving items do not count for each other: of siblings A B C D with B and D leaving, B
        // gets 1 and D gets 2.
        int below = 0;
        for (int i = 0; i < siblings.size(); ++i) {
            QGraphicsItem *sibling = siblings[i];
            if (leaving.contains(sibling))
                m_places.push_back({sibling, parent, below, i});
            else if (!isSceneFurniture(sibling))
                ++below;
        }
    }
}

void SiblingPlaces::restore(QGraphicsScene &scene) const
{
    std::vector<Place> places;
    places.reserve(m_places.size());
    for (const Place &place : m_places) {
        // Items that are now in another scene or under another parent are passed over. The pointer
        // is read here, so the item must still exist.
        if (place.item->scene() == &scene && place.item->parentItem() == place.parent)
            places.push_back(place);
    }
    const std::less<const QGraphicsItem *> before;
    std::sort(places.begin(), places.end(), [&before](const Place &a, const Place &b) {
        if (a.parent != b.parent)
            return before(a.parent, b.parent);
        // Items with the same count had no staying document sibling between them; rank keeps their
        // former order.
        return a.below != b.below ? a.below < b.below : a.rank < b.rank;
    });
    forEachParent(places, [&](QGraphicsItem *parent, size_t first, size_t end) {
        const QList<QGraphicsItem *> siblings = siblingsInJoiningOrder(scene, parent);
        std::vector<const QGraphicsItem *> items;
        items.reserve(end - first);
        for (size_t i = first; i < end; ++i)
            items.push_back(places[i].item);
        const JoiningMarks returning(siblings, items);
        QList<QGraphicsItem *> order;
        order.reserve(siblings.size());
        int stayed = 0;
        // Both lists are in joining order, so one forward pass merges them. With A and C staying,
        // B (1) goes in before C, and D (2) is appended after the loop.
        size_t next = first;
        for (QGraphicsItem *sibling : siblings) {
            if (returning.contains(sibling))
                continue;
            if (!isSceneFurniture(sibling)) {
                // Those that stood on `stayed` staying siblings come before the next one.
                while (next < end && places[next].below <= stayed)
                    order.append(places[next++].item);
                ++stayed;
            }
            order.append(sibling);
        }
        while (next < end)
            order.append(places[next++].item);
        setJoiningOrder(scene, parent, order);
    });
}
