#include "document/LayerObjectList.h"

#include "document/HV_PlotObject.h"

void LayerObjectList::append(HV_PlotObject *object)
{
    if (!object)
        return;
    remove(object);
    const bool raster = object->isRaster();
    m_places.insert(object, Place{int(m_slots.size()), raster});
    m_slots.append(object);
    m_rasters += raster ? 1 : 0;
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
    m_slots[found->slot] = nullptr;
    m_rasters -= found->raster ? 1 : 0;
    m_places.erase(found);
    if (m_objectsValid && !m_objects.isEmpty() && m_objects.constLast() == object)
        m_objects.removeLast();
    else
        m_objectsValid = false;
    if (m_places.isEmpty())
        m_slots.clear();
    else if (m_slots.size() > 2 * m_places.size() + 16)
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
