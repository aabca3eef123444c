#pragma once

#include <QHash>
#include <QList>
#include <QVector>

class HV_PlotObject;

// The objects of one cut layer in the order they joined it. An object
// leaves without a search: its place is kept beside it, and the gaps it
// leaves are closed once they make up half the list. Whole-sheet edits move
// every object in and out of its layer, one at a time.
class LayerObjectList
{
public:
    // An object already on the list moves to its end.
    void append(HV_PlotObject *object);
    // False when the object is not on the list.
    bool remove(const HV_PlotObject *object);
    bool contains(const HV_PlotObject *object) const { return m_places.contains(object); }

    int size() const { return int(m_places.size()); }
    bool isEmpty() const { return m_places.isEmpty(); }
    // How many of the objects are pictures, counted as they join.
    int rasterCount() const { return m_rasters; }
    // In joining order; made again only after an object left from inside.
    const QList<HV_PlotObject *> &objects() const;

private:
    void closeGaps();

    struct Place
    {
        int slot;
        bool raster;
    };
    QVector<HV_PlotObject *> m_slots; // null where an object left
    QHash<const HV_PlotObject *, Place> m_places;
    int m_rasters = 0;
    mutable QList<HV_PlotObject *> m_objects;
    mutable bool m_objectsValid = true;
};
