#pragma once

class QGraphicsScene;

// Blocks a scene's signals for a scope. On leaving, restores the previous
// state and, when signals were not blocked before, repaints the scene and
// emits selectionChanged once, so the selection bookkeeping runs once for a
// whole batch of added or removed items.
class SceneSignalBlocker
{
public:
    explicit SceneSignalBlocker(QGraphicsScene *scene);
    ~SceneSignalBlocker();

    SceneSignalBlocker(const SceneSignalBlocker &) = delete;
    SceneSignalBlocker &operator=(const SceneSignalBlocker &) = delete;

private:
    QGraphicsScene *m_scene;
    bool m_wasBlocked;
};
