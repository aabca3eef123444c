#include "document/LayerObjectList.h"

#include "document/HV_PlotObject.h"

#include <algorithm>

bool LayerObjectList::contains(const HV_PlotObject *object) const
{
    const int slot = object ? object->m_layerSlot : -1;
    return slot >= 0 && slot < m_slots.size() && m_slots[slot].object == object;
}

void LayerObjectList::append(HV_PlotObject *object)
{
    if (!object)
        return;
    remove(object);
    const bool raster = object->isRaster();
    m_rasters += raster ? 1 : 0;
    const quint64 place = object->layerPlace;
    object->m_layerSlot = m_slots.size();
    m_slots.append(Entry{object, place, raster});
    ++m_count;
    if (place < m_lastPlace) {
        // It comes back among the others: the list is put in order of places
        // when it is next read, once for all that came back meanwhile.
        m_inOrder = false;
        m_objectsValid = false;
        return;
    }
    m_lastPlace = place;
    // Kept up to date as objects join one by one, as they do while a layer
    // is asked about between joins.
    if (m_objectsValid)
        m_objects.append(object);
}

bool LayerObjectList::remove(const HV_PlotObject *object)
{
    if (!contains(object))
        return false;
    const int slot = object->m_layerSlot;
    object->m_layerSlot = -1;
    m_rasters -= m_slots[slot].raster ? 1 : 0;
    m_slots[slot].object = nullptr;
    --m_count;
    if (m_objectsValid && !m_objects.isEmpty() && m_objects.constLast() == object)
        m_objects.removeLast();
    else
        m_objectsValid = false;
    if (slot == m_slots.size() - 1) {
        // The gaps at the end go at once, each once, so that in order the
        // last slot holds the latest place.
        int last = slot;
        while (last >= 0 && !m_slots[last].object)
            --last;
        m_slots.resize(last + 1);
        if (m_inOrder)
            m_lastPlace = last >= 0 ? m_slots[last].place : 0;
    }
    if (m_slots.size() > 2 * m_count + 16)
        closeGaps();
    return true;
}

void LayerObjectList::closeGaps() const
{
    int kept = 0;
    for (const Entry &entry : qAsConst(m_slots)) {
        if (!entry.object)
            continue;
        entry.object->m_layerSlot = kept;
        m_slots[kept++] = entry;
    }
    m_slots.resize(kept);
}

void LayerObjectList::putInOrder() const
{
    closeGaps();
    std::stable_sort(m_slots.begin(), m_slots.end(),
                     [](const Entry &a, const Entry &b) { return a.place < b.place; });
    for (int i = 0; i < m_slots.size(); ++i)
        m_slots[i].object->m_layerSlot = i;
    m_lastPlace = m_slots.isEmpty() ? 0 : m_slots.constLast().place;
    m_inOrder = true;
}

const QList<HV_PlotObject *> &LayerObjectList::objects() const
{
    if (!m_objectsValid) {
        if (!m_inOrder)
            putInOrder();
        m_objects.clear();
        m_objects.reserve(m_count);
        for (const Entry &entry : qAsConst(m_slots)) {
            if (entry.object)
                m_objects.append(entry.object);
        }
        m_objectsValid = true;
    }
    return m_objects;
}
