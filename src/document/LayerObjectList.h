#pragma once

#include <QList>
#include <QVector>

class HV_PlotObject;

// The objects of one cut layer in the order of their places on it
// (HV_PlotObject::layerPlace), which the scene hands out in rising order as
// objects join, so that the order is the one they joined in. Each object
// keeps its slot on the list it is on (an object is on one list at most),
// so that it leaves without a search; the gaps it leaves are closed once
// they make up half the list. Whole-sheet edits move every object in and out
// of its layer, one at a time; an object that comes back with the place it
// had stands where it stood, the list being sorted by place once, as it is
// next read, for all that came back meanwhile.
class LayerObjectList
{
public:
    // Puts the object on the list by its place: at the end, unless others
    // on it joined later; an object already on the list moves.
    void append(HV_PlotObject *object);
    // False when the object is not on the list.
    bool remove(const HV_PlotObject *object);
    bool contains(const HV_PlotObject *object) const;

    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // How many of the objects are pictures, counted as they join.
    int rasterCount() const { return m_rasters; }
    // In order of their places; made again only after an object left from
    // inside or came back there.
    const QList<HV_PlotObject *> &objects() const;

private:
    void closeGaps() const;
    void putInOrder() const;

    struct Entry
    {
        HV_PlotObject *object; // null where an object left
        quint64 place;         // the object's place as it joined
        bool raster;           // as it joined
    };
    // Never ending in a gap; in order of places unless objects came back
    // among the others since the last reading.
    mutable QVector<Entry> m_slots;
    int m_count = 0;
    // In order, the place of the object in the last slot; out of order, the
    // latest place listed.
    mutable quint64 m_lastPlace = 0;
    mutable bool m_inOrder = true;
    int m_rasters = 0;
    mutable QList<HV_PlotObject *> m_objects;
    mutable bool m_objectsValid = true;
};
