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
    if (m_last && m_last->layerPlace > object->layerPlace) {
        insertByPlace(object);
        m_places[object].raster = raster;
        return;
    }
    m_places.insert(object, Slot{int(m_slots.size()), raster});
    m_slots.append(object);
    m_last = object;
    // Kept up to date as objects join one by one, as they do while a layer
    // is asked about between joins.
    if (m_objectsValid)
        m_objects.append(object);
}

void LayerObjectList::insertByPlace(HV_PlotObject *object)
{
    closeGaps();
    const auto at = std::upper_bound(m_slots.begin(), m_slots.end(), object->layerPlace,
                                     [](quint64 place, const HV_PlotObject *other) {
                                         return place < other->layerPlace;
                                     });
    const int slot = int(at - m_slots.begin());
    m_slots.insert(slot, object);
    for (int i = slot; i < m_slots.size(); ++i)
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
    if (m_places.isEmpty()) {
        m_slots.clear();
        m_last = nullptr;
        return true;
    }
    if (object == m_last) {
        // The one before it is the last now; the gaps above it go.
        int last = slot;
        while (!m_slots[last])
            --last;
        m_slots.resize(last + 1);
        m_last = m_slots[last];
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
