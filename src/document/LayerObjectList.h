#pragma once

#include <QHash>
#include <QList>
#include <QVector>

class HV_PlotObject;

// The objects of one cut layer in the order they joined it, kept by each
// object's place on its layer (HV_PlotObject::layerPlace), which the scene
// hands out in rising order as objects join. An object leaves without a
// search: its slot is kept beside it, and the gaps it leaves are closed once
// they make up half the list. Whole-sheet edits move every object in and
// out of its layer, one at a time; an object that comes back with the place
// it had stands where it stood.
class LayerObjectList
{
public:
    // Puts the object at the list's end, or among the others by its place
    // when one of them joined later; an object already on the list moves.
    void append(HV_PlotObject *object);
    // False when the object is not on the list.
    bool remove(const HV_PlotObject *object);
    bool contains(const HV_PlotObject *object) const { return m_places.contains(object); }

    int size() const { return int(m_places.size()); }
    bool isEmpty() const { return m_places.isEmpty(); }
    // How many of the objects are pictures, counted as they join.
    int rasterCount() const { return m_rasters; }
    // In order of their places; made again only after an object left from
    // inside or came back there.
    const QList<HV_PlotObject *> &objects() const;

private:
    void closeGaps();
    void insertByPlace(HV_PlotObject *object, bool raster);

    struct Slot
    {
        int slot;
        bool raster;
        quint64 place; // the object's place as it joined
    };
    QVector<HV_PlotObject *> m_slots; // null where an object left; never ends in a gap
    QHash<const HV_PlotObject *, Slot> m_places;
    quint64 m_lastPlace = 0; // the place of the object in the last slot
    int m_rasters = 0;
    mutable QList<HV_PlotObject *> m_objects;
    mutable bool m_objectsValid = true;
};
