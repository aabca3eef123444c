#pragma once

#include <QList>

#include <vector>

class QGraphicsItem;
class QGraphicsScene;

// Where items stand among their siblings (the scene's top-level items, or
// the members of their group), taken before an edit takes them out or moves
// them to another parent, so that its undo puts each back at its place:
// Qt stacks an item that joins above every sibling of equal z, whatever
// stood above it before. A place is the number of siblings that joined
// before the item and stay, counting document content only, so overlays and
// the selection frame that come and go in between move nothing. The places
// are in joining order, not in stacking order: the undo gives Qt back the
// joining order it had, under which it takes the last of its items away
// without a search, where a joining order made from the stacking order
// would put the selection frame above the document and cost every later
// removal a search of all the items.
class SiblingPlaces
{
public:
    // Records the places of the items, which stand in one scene; an item
    // listed twice counts once. Items recorded before keep their places.
    void record(const QGraphicsScene &scene, const QList<QGraphicsItem *> &items);
    bool isEmpty() const { return m_places.empty(); }
    void clear() { m_places.clear(); }

    // Puts each recorded item that is again a child of the parent it had
    // back at its place among the siblings that stayed, in one pass per
    // parent. The siblings are those of the edit's end, as an undo finds
    // them.
    void restore(QGraphicsScene &scene) const;

private:
    struct Place
    {
        QGraphicsItem *item;
        QGraphicsItem *parent; // null for a top-level item
        int below;             // staying document siblings that joined before it
        int rank;              // its place in the joining order of all siblings, for ties
    };
    std::vector<Place> m_places;
};
