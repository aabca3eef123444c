#include "document/LayerObjectList.h"

#include "document/HV_PlotObject.h"

#include <algorithm>
#include <utility>
#include <vector>

void LayerObjectList::append(HV_PlotObject *object)
{
    if (!object)
        return;
    remove(object);
    const bool raster = object->isRaster();
    m_rasters += raster ? 1 : 0;
    const quint64 place = object->layerPlace;
    m_places.insert(object, Slot{int(m_slots.size()), raster, place});
    m_slots.append(object);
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
        // The gaps at the end go at once, each once, so that in order the
        // last slot holds the latest place.
        int last = slot;
        while (last >= 0 && !m_slots[last])
            --last;
        m_slots.resize(last + 1);
        if (m_inOrder)
            m_lastPlace = last >= 0 ? m_places.value(m_slots[last]).place : 0;
    }
    if (m_slots.size() > 2 * m_places.size() + 16)
        closeGaps();
    return true;
}

void LayerObjectList::closeGaps() const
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

void LayerObjectList::putInOrder() const
{
    std::vector<std::pair<quint64, HV_PlotObject *>> byPlace;
    byPlace.reserve(size_t(m_places.size()));
    for (HV_PlotObject *object : qAsConst(m_slots)) {
        if (object)
            byPlace.emplace_back(m_places.value(object).place, object);
    }
    std::stable_sort(byPlace.begin(), byPlace.end(),
                     [](const std::pair<quint64, HV_PlotObject *> &a, const std::pair<quint64, HV_PlotObject *> &b) {
                         return a.first < b.first;
                     });
    m_slots.resize(int(byPlace.size()));
    for (int i = 0; i < m_slots.size(); ++i) {
        m_slots[i] = byPlace[size_t(i)].second;
        m_places[m_slots[i]].slot = i;
    }
    m_lastPlace = byPlace.empty() ? 0 : byPlace.back().first;
    m_inOrder = true;
}

const QList<HV_PlotObject *> &LayerObjectList::objects() const
{
    if (!m_objectsValid) {
        if (!m_inOrder)
            putInOrder();
        m_objects.clear();
        m_objects.reserve(m_places.size());
        for (HV_PlotObject *object : qAsConst(m_slots)) {
            if (object)
                m_objects.append(object);
        }
        m_objectsValid = true;
    }
    return m_objects;
}
