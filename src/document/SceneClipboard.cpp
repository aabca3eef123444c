#include "document/SceneClipboard.h"

#include <QGraphicsItem>

SceneClipboard &sceneClipboard()
{
    // Never freed: items may still be referenced while the program exits.
    static SceneClipboard *const clipboard = new SceneClipboard;
    return *clipboard;
}

void clearSceneClipboard()
{
    SceneClipboard &clipboard = sceneClipboard();
    const QList<QGraphicsItem *> items = clipboard.items;
    clipboard.items.clear();
    qDeleteAll(items);
    clipboard.layers.clear();
    clipboard.pasteCount = 0;
}
