/*
 * Counts the holds open on a scene and, as the count falls to zero, decides whether its selection
 * needs one refresh.
 */
#include "document/SelectionHold.h"

#include "document/HV_QGraphicsScene.h"

SelectionHold::SelectionHold(HV_QGraphicsScene *scene)
    : m_scene(scene)
{
    if (m_scene)
        ++m_scene->m_selectionHolds;
}

SelectionHold::~SelectionHold()
{
    if (!m_scene)
        return;
    if (--m_scene->m_selectionHolds > 0) {
        // The outermost hold refreshes for this one too.
        m_scene->m_selectionChangedInHold = m_scene->m_selectionChangedInHold || m_refresh;
        return;
    }
    const bool changed = m_scene->m_selectionChangedInHold;
    // Cleared before the refresh, so that the next hold starts with no change noted.
    m_scene->m_selectionChangedInHold = false;
    if (m_refresh || changed || m_scene->selectionOutdated())
        m_scene->refreshSelection();
}
