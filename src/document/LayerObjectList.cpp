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
    if (!m_slots.isEmpty() && m_lastPlace > place) {
        insertByPlace(object, raster);
        return;
    }
    m_places.insert(object, Slot{int(m_slots.size()), raster, place});
    m_slots.append(object);
    m_lastPlace = place;
    // Kept up to date as objects join one by one, as they do while a layer
    // is asked about between joins.
    if (m_objectsValid)
        m_objects.append(object);
}

void LayerObjectList::insertByPlace(HV_PlotObject *object, bool raster)
{
    closeGaps();
    const quint64 place = object->layerPlace;
    const auto at = std::upper_bound(m_slots.begin(), m_slots.end(), place,
                                     [this](quint64 joined, const HV_PlotObject *other) {
                                         return joined < m_places.value(other).place;
                                     });
    const int slot = int(at - m_slots.begin());
    m_slots.insert(slot, object);
    m_places.insert(object, Slot{slot, raster, place});
    for (int i = slot + 1; i < m_slots.size(); ++i)
        m_places[m_slots[i]].slot = i;
    m_objectsValid = false;
}

bool LayerObjectList::remove(const HV_PlotObject *object)
{
    const auto found = m_places.find(object);
    if (found == m_places.end())
        return false;
    const int slot = found->slot;
    m_slots[slot] = nullptr;
    m_rasters -= found->raster ? 1 : 0;
    m_places.erase(found);
    if (m_objectsValid && !m_objects.isEmpty() && m_objects.constLast() == object)
        m_objects.removeLast();
    else
        m_objectsValid = false;
    if (slot == m_slots.size() - 1) {
        // The gaps at the end go at once, each once, so that the last slot
        // always holds the latest place.
        int last = slot;
        while (last >= 0 && !m_slots[last])
            --last;
        m_slots.resize(last + 1);
        if (last >= 0)
            m_lastPlace = m_places.value(m_slots[last]).place;
    }
    if (m_slots.size() > 2 * m_places.size() + 16)
        closeGaps();
    return true;
}

void LayerObjectList::closeGaps()
{
    int kept = 0;
    for (HV_PlotObject *object : qAsConst(m_slots)) {
        if (!object)
            continue;
        m_places[object].slot = kept;
        m_slots[kept++] = object;
    }
    m_slots.resize(kept);
}

const QList<HV_PlotObject *> &LayerObjectList::objects() const
{
    if (!m_objectsValid) {
        m_objects.clear();
        m_objects.reserve(m_places.size());
        for (HV_PlotObject *object : m_slots) {
            if (object)
                m_objects.append(object);
        }
        m_objectsValid = true;
    }
    return m_objects;
}
