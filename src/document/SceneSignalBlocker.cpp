/*
 * Keeps the scene's earlier blocked state and puts it back on destruction, so an inner blocker of
 * a nested pair announces nothing.
 */
#include "document/SceneSignalBlocker.h"

#include <QGraphicsScene>

SceneSignalBlocker::SceneSignalBlocker(QGraphicsScene *scene)
    : m_scene(scene)
    , m_wasBlocked(scene ? scene->blockSignals(true) : true)
{
}

SceneSignalBlocker::~SceneSignalBlocker()
{
    if (!m_scene)
        return;
    m_scene->blockSignals(m_wasBlocked);
    if (!m_wasBlocked) {
        m_scene->update();
        emit m_scene->selectionChanged();
    }
}
