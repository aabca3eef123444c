#include "document/SiblingPlaces.h"

#include "document/SceneItems.h"
#include "document/SceneStacking.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QHash>
#include <QSet>

#include <algorithm>

void SiblingPlaces::record(const QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    QHash<QGraphicsItem *, QSet<const QGraphicsItem *>> leavingByParent;
    for (QGraphicsItem *item : items) {
        if (item && item->scene() == &scene)
            leavingByParent[item->parentItem()].insert(item);
    }
    for (auto it = leavingByParent.cbegin(); it != leavingByParent.cend(); ++it) {
        const QSet<const QGraphicsItem *> &leaving = it.value();
        const QList<QGraphicsItem *> siblings = siblingsInJoiningOrder(scene, it.key());
        int below = 0;
        for (int i = 0; i < siblings.size(); ++i) {
            QGraphicsItem *sibling = siblings[i];
            if (leaving.contains(sibling))
                m_places.append({sibling, it.key(), below, i});
            else if (!isSceneFurniture(sibling))
                ++below;
        }
    }
}

void SiblingPlaces::restore(QGraphicsScene &scene) const
{
    QHash<QGraphicsItem *, QList<Place>> placesByParent;
    for (const Place &place : m_places) {
        if (place.item->scene() == &scene && place.item->parentItem() == place.parent)
            placesByParent[place.parent].append(place);
    }
    for (auto it = placesByParent.begin(); it != placesByParent.end(); ++it) {
        QList<Place> &places = it.value();
        std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
            return a.below != b.below ? a.below < b.below : a.rank < b.rank;
        });
        QSet<const QGraphicsItem *> returning;
        returning.reserve(places.size());
        for (const Place &place : qAsConst(places))
            returning.insert(place.item);

        const QList<QGraphicsItem *> siblings = siblingsInJoiningOrder(scene, it.key());
        QList<QGraphicsItem *> order;
        order.reserve(siblings.size());
        int stayed = 0;
        int next = 0;
        for (QGraphicsItem *sibling : siblings) {
            if (returning.contains(sibling))
                continue;
            if (!isSceneFurniture(sibling)) {
                // Those that stood on `stayed` staying siblings come before the next one.
                while (next < places.size() && places[next].below <= stayed)
                    order.append(places[next++].item);
                ++stayed;
            }
            order.append(sibling);
        }
        while (next < places.size())
            order.append(places[next++].item);
        setJoiningOrder(scene, it.key(), order);
    }
}
