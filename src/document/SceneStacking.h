#pragma once

#include <QList>

#include <vector>

class QGraphicsItem;
class QGraphicsScene;

// The scene's top-level items in the order the scene paints them, bottom
// first: Qt's own rule, by z value and, for equal z, by the order in which
// they became top-level items. QGraphicsScene::items() promises no order for
// a scene without an index: once any item has left, Qt keeps that list
// sorted by address.
QList<QGraphicsItem *> topLevelItemsInStackingOrder(const QGraphicsScene &scene);

// The scene's own list of its top-level items, in no promised order. Any
// change Qt makes to it gives it storage of its own, apart from a copy.
const QList<QGraphicsItem *> &sceneTopLevelItems(const QGraphicsScene &scene);

// Whether the scene has marked its top-level items to be sorted again before
// it next paints them: it does so when one joins or changes its z value or
// its place among items of equal z.
bool sceneResortsTopLevelItems(const QGraphicsScene &scene);

// Whether siblings are bottom first by the scene's stacking rule.
bool isInStackingOrder(const QList<QGraphicsItem *> &siblings);

// Sorts items of one scene, top-level or not, into the order the scene paints
// them, bottom first.
void sortInStackingOrder(QList<QGraphicsItem *> &items);

// The number Qt gave the item as it joined its parent: among siblings, a
// later join has a higher number.
int joiningNumber(const QGraphicsItem *item);

// Some of a parent's children (`siblings`, all of them, in joining order),
// marked by the numbers they joined with, so that a walk of the children
// tells each of them without a search: the numbers are unique among
// siblings and below the most children the parent held since Qt last
// numbered them afresh.
class JoiningMarks
{
public:
    template <typename Items>
    JoiningMarks(const QList<QGraphicsItem *> &siblings, const Items &marked)
    {
        if (siblings.isEmpty())
            return;
        m_byNumber.resize(size_t(joiningNumber(siblings.constLast())) + 1, nullptr);
        for (const QGraphicsItem *item : marked) {
            const int number = joiningNumber(item);
            if (number >= 0 && size_t(number) < m_byNumber.size())
                m_byNumber[size_t(number)] = item;
        }
    }

    bool contains(const QGraphicsItem *sibling) const
    {
        const int number = joiningNumber(sibling);
        return number >= 0 && size_t(number) < m_byNumber.size() && m_byNumber[size_t(number)] == sibling;
    }

private:
    std::vector<const QGraphicsItem *> m_byNumber;
};

// The children of `parent` (the scene's top-level items for a null parent)
// in the order they joined it, first first: the order that breaks ties of
// equal z, and the one in which Qt takes its last items away without a
// search. Items of higher z (the selection frame, overlays) may stand
// anywhere in it.
QList<QGraphicsItem *> siblingsInJoiningOrder(const QGraphicsScene &scene, const QGraphicsItem *parent);

// Makes `order`, which holds exactly the children of `parent` (the scene's
// top-level items for a null parent), the order in which they joined, as if
// they had joined one by one in that order: items of equal z then stack as
// listed, bottom first. Qt keeps no public way of putting an item among
// siblings of equal z but above all of them or, one at a time, at a cost
// that grows with the siblings, so a whole order is set at once.
void setJoiningOrder(QGraphicsScene &scene, QGraphicsItem *parent, const QList<QGraphicsItem *> &order);

// Sorts items, each latest among its siblings first: Qt takes the last of a
// list of siblings away without a search, so items leaving in this order
// cost it no scan of the items that stay.
void sortTopFirst(QList<QGraphicsItem *> &items);

// Moves `leaving`, top-level items of the scene, after every other
// top-level item in Qt's joining order, keeping the order of those that
// stay, those that leave in an order of their addresses: Qt then takes each
// of them away, top first, as the last item of its list, where it would
// search its whole list for each one that leaves from inside it once one
// has, and erases each from its index at the least cost.
void moveToJoiningEnd(QGraphicsScene &scene, const QList<QGraphicsItem *> &leaving);
