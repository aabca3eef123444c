#include "document/LayerObjectList.h"

#include "document/HV_PlotObject.h"

#include <algorithm>

void LayerObjectList::append(HV_PlotObject *object)
{
    if (!object)
        return;
    remove(object);
    const bool raster = object->isRaster();
    m_rasters += raster ? 1 : 0;
    const quint64 place = object->layerPlace;
    if (!m_slots.isEmpty() && m_slots.constLast().place > place) {
        insertByPlace(object);
        m_places[object].raster = raster;
        return;
    }
    m_places.insert(object, Slot{int(m_slots.size()), raster});
    m_slots.append(Entry{object, place});
    // Kept up to date as objects join one by one, as they do while a layer
    // is asked about between joins.
    if (m_objectsValid)
        m_objects.append(object);
}

void LayerObjectList::insertByPlace(HV_PlotObject *object)
{
    closeGaps();
    const quint64 place = object->layerPlace;
    const auto at = std::upper_bound(m_slots.begin(), m_slots.end(), place,
                                     [](quint64 joined, const Entry &other) { return joined < other.place; });
    const int slot = int(at - m_slots.begin());
    m_slots.insert(slot, Entry{object, place});
    for (int i = slot; i < m_slots.size(); ++i)
        m_places[m_slots[i].object].slot = i;
    m_objectsValid = false;
}

bool LayerObjectList::remove(const HV_PlotObject *object)
{
    const auto found = m_places.find(object);
    if (found == m_places.end())
        return false;
    m_slots[found->slot].object = nullptr;
    m_rasters -= found->raster ? 1 : 0;
    m_places.erase(found);
    if (m_objectsValid && !m_objects.isEmpty() && m_objects.constLast() == object)
        m_objects.removeLast();
    else
        m_objectsValid = false;
    // The gaps at the end go at once, each once, so that the last slot
    // always holds the latest place.
    while (!m_slots.isEmpty() && !m_slots.constLast().object)
        m_slots.removeLast();
    if (m_slots.size() > 2 * m_places.size() + 16)
        closeGaps();
    return true;
}

void LayerObjectList::closeGaps()
{
    int kept = 0;
    for (const Entry &entry : qAsConst(m_slots)) {
        if (!entry.object)
            continue;
        m_places[entry.object].slot = kept;
        m_slots[kept++] = entry;
    }
    m_slots.resize(kept);
}

const QList<HV_PlotObject *> &LayerObjectList::objects() const
{
    if (!m_objectsValid) {
        m_objects.clear();
        m_objects.reserve(m_places.size());
        for (const Entry &entry : m_slots) {
            if (entry.object)
                m_objects.append(entry.object);
        }
        m_objectsValid = true;
    }
    return m_objects;
}
