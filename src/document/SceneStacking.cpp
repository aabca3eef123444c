#include "document/SceneStacking.h"

#include <QGraphicsScene>

// Qt's own stacking rule and bookkeeping, which its painting and its sorted
// item queries use; no public call gives the stacking order of top-level
// items of equal z.
#include <private/qgraphicsitem_p.h>
#include <private/qgraphicsscene_p.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Whether sibling `a` stacks below `b` by Qt's rule (qt_closestLeaf): items
// that stack behind their parent, then z value, then the order they joined.
bool stacksBelow(const QGraphicsItem *a, const QGraphicsItem *b)
{
    const QGraphicsItemPrivate *da = QGraphicsItemPrivate::get(a);
    const QGraphicsItemPrivate *db = QGraphicsItemPrivate::get(b);
    const bool aFront = !(da->flags & QGraphicsItem::ItemStacksBehindParent);
    const bool bFront = !(db->flags & QGraphicsItem::ItemStacksBehindParent);
    if (aFront != bFront)
        return !aFront;
    if (da->z != db->z)
        return da->z < db->z;
    return da->siblingIndex < db->siblingIndex;
}

// Siblings bottom first by that rule. The keys are read once per item, so
// that sorting a large document does not reach into every item again at
// each comparison.
void sortSiblings(QList<QGraphicsItem *> &items)
{
    struct Key
    {
        bool inFront;
        qreal z;
        int joined;
        QGraphicsItem *item;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (QGraphicsItem *item : qAsConst(items)) {
        const QGraphicsItemPrivate *d = QGraphicsItemPrivate::get(item);
        keys.push_back({!(d->flags & QGraphicsItem::ItemStacksBehindParent), d->z, d->siblingIndex, item});
    }
    const auto levelBelow = [](const Key &a, const Key &b) {
        if (a.inFront != b.inFront)
            return !a.inFront;
        return a.z < b.z;
    };
    // A document stacks nearly all its items on one level of z, the frame
    // and overlays on a few others; siblings listed in the order they
    // joined, as Qt lists them until it sorts them, then stack level by
    // level in that order, without a sort of them all.
    constexpr size_t fewLevels = 8;
    const bool joinedInOrder = std::is_sorted(keys.cbegin(), keys.cend(),
                                              [](const Key &a, const Key &b) { return a.joined < b.joined; });
    std::vector<Key> levels;
    for (const Key &key : keys) {
        if (!joinedInOrder || levels.size() > fewLevels)
            break;
        if (std::none_of(levels.cbegin(), levels.cend(),
                         [&](const Key &level) { return !levelBelow(level, key) && !levelBelow(key, level); }))
            levels.push_back(key);
    }
    if (joinedInOrder && levels.size() <= fewLevels) {
        std::sort(levels.begin(), levels.end(), levelBelow);
        int next = 0;
        for (const Key &level : levels) {
            for (const Key &key : keys) {
                if (!levelBelow(level, key) && !levelBelow(key, level))
                    items[next++] = key.item;
            }
        }
        return;
    }
    std::sort(keys.begin(), keys.end(), [&levelBelow](const Key &a, const Key &b) {
        if (levelBelow(a, b) || levelBelow(b, a))
            return levelBelow(a, b);
        return a.joined < b.joined;
    });
    for (int i = 0; i < items.size(); ++i)
        items[i] = keys[size_t(i)].item;
}

} // namespace

const QList<QGraphicsItem *> &sceneTopLevelItems(const QGraphicsScene &scene)
{
    // Read only: sorting Qt's own list would end the insertion order that
    // lets it remove its last items without a search.
    return static_cast<const QGraphicsScenePrivate *>(QObjectPrivate::get(&scene))->topLevelItems;
}

bool sceneResortsTopLevelItems(const QGraphicsScene &scene)
{
    return static_cast<const QGraphicsScenePrivate *>(QObjectPrivate::get(&scene))->needSortTopLevelItems;
}

bool isInStackingOrder(const QList<QGraphicsItem *> &siblings)
{
    return std::is_sorted(siblings.cbegin(), siblings.cend(), stacksBelow);
}

QList<QGraphicsItem *> topLevelItemsInStackingOrder(const QGraphicsScene &scene)
{
    QList<QGraphicsItem *> topLevel = sceneTopLevelItems(scene);
    if (!isInStackingOrder(topLevel))
        sortSiblings(topLevel);
    return topLevel;
}

void sortInStackingOrder(QList<QGraphicsItem *> &items)
{
    const bool siblings = std::all_of(items.cbegin(), items.cend(), [&items](const QGraphicsItem *item) {
        return item->parentItem() == items.first()->parentItem();
    });
    if (siblings)
        sortSiblings(items);
    else
        std::sort(items.begin(), items.end(), qt_closestItemLast);
}

int joiningNumber(const QGraphicsItem *item)
{
    return QGraphicsItemPrivate::get(item)->siblingIndex;
}

QList<QGraphicsItem *> siblingsInJoiningOrder(const QGraphicsScene &scene, const QGraphicsItem *parent)
{
    // Qt keeps its list in joining order until it sorts it for a paint or a
    // sorted query; the joining numbers it keeps beside it stay in order,
    // with gaps where items left.
    QList<QGraphicsItem *> siblings =
        parent ? QGraphicsItemPrivate::get(parent)->children : sceneTopLevelItems(scene);
    const auto joinedEarlier = [](const QGraphicsItem *a, const QGraphicsItem *b) {
        return joiningNumber(a) < joiningNumber(b);
    };
    if (!std::is_sorted(siblings.cbegin(), siblings.cend(), joinedEarlier)) {
        std::vector<std::pair<int, QGraphicsItem *>> keys;
        keys.reserve(size_t(siblings.size()));
        for (QGraphicsItem *item : qAsConst(siblings))
            keys.emplace_back(joiningNumber(item), item);
        std::sort(keys.begin(), keys.end(),
                  [](const std::pair<int, QGraphicsItem *> &a, const std::pair<int, QGraphicsItem *> &b) {
                      return a.first < b.first;
                  });
        for (int i = 0; i < siblings.size(); ++i)
            siblings[i] = keys[size_t(i)].second;
    }
    return siblings;
}

void setJoiningOrder(QGraphicsScene &scene, QGraphicsItem *parent, const QList<QGraphicsItem *> &order)
{
    // The state Qt leaves after the same items joined in this order: each
    // one's joining number is its place, without gaps, and the list is
    // sorted by stacking again before it is next painted or searched.
    for (int i = 0; i < order.size(); ++i)
        QGraphicsItemPrivate::get(order[i])->siblingIndex = i;
    if (parent) {
        QGraphicsItemPrivate *d = QGraphicsItemPrivate::get(parent);
        Q_ASSERT(d->children.size() == order.size());
        d->children = order;
        d->holesInSiblingIndex = 0;
        d->sequentialOrdering = 1;
        d->needSortChildren = 1;
        parent->update();
    } else {
        auto *d = static_cast<QGraphicsScenePrivate *>(QObjectPrivate::get(&scene));
        Q_ASSERT(d->topLevelItems.size() == order.size());
        d->topLevelItems = order;
        d->holesInTopLevelSiblingIndex = 0;
        d->topLevelSequentialOrdering = 1;
        d->needSortTopLevelItems = 1;
        scene.update();
    }
}

void moveToJoiningEnd(QGraphicsScene &scene, const QList<QGraphicsItem *> &leaving)
{
    QList<QGraphicsItem *> order = siblingsInJoiningOrder(scene, nullptr);
    const JoiningMarks marks(order, leaving);
    const auto isLeaving = [&marks](const QGraphicsItem *item) { return marks.contains(item); };
    const auto first = std::find_if(order.begin(), order.end(), isLeaving);
    const auto leavers =
        std::stable_partition(first, order.end(), [&isLeaving](const QGraphicsItem *item) { return !isLeaving(item); });
    // Qt also erases each from its index, a list of all the scene's items
    // sorted by address, moving the shorter side of the list. Leaving top
    // first, those below the middle address of the items that stay leave
    // lowest first and the others highest first: each then moves only what
    // stays between it and its end of the list, the least any order moves,
    // and nothing when they lie together at one end.
    const std::less<const QGraphicsItem *> below;
    std::vector<const QGraphicsItem *> leavingAddresses(leavers, order.end());
    std::sort(leavingAddresses.begin(), leavingAddresses.end(), below);
    std::vector<const QGraphicsItem *> staying;
    {
        const QList<QGraphicsItem *> all = scene.items();
        staying.reserve(size_t(all.size()));
        for (const QGraphicsItem *item : all) {
            if (!std::binary_search(leavingAddresses.cbegin(), leavingAddresses.cend(), item, below))
                staying.push_back(item);
        }
    }
    const auto middle = staying.begin() + std::ptrdiff_t(staying.size() / 2);
    std::nth_element(staying.begin(), middle, staying.end(), below);
    const QGraphicsItem *median = staying.empty() ? nullptr : *middle;
    const auto upper =
        std::partition(leavers, order.end(), [&](const QGraphicsItem *item) { return below(item, median); });
    std::sort(leavers, upper, [&below](const QGraphicsItem *a, const QGraphicsItem *b) { return below(b, a); });
    std::sort(upper, order.end(), below);
    setJoiningOrder(scene, nullptr, order);
}

void sortTopFirst(QList<QGraphicsItem *> &items)
{
    std::vector<std::pair<int, QGraphicsItem *>> keys;
    keys.reserve(size_t(items.size()));
    for (QGraphicsItem *item : qAsConst(items))
        keys.emplace_back(item ? QGraphicsItemPrivate::get(item)->siblingIndex : -1, item);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::pair<int, QGraphicsItem *> &a, const std::pair<int, QGraphicsItem *> &b) {
                         return a.first > b.first;
                     });
    for (int i = 0; i < items.size(); ++i)
        items[i] = keys[size_t(i)].second;
}
