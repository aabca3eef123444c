#pragma once

#include "document/CutLayer.h"

#include <QHash>
#include <QList>

class QGraphicsItem;

// Cloned items and the layers they used, shared by every open document so
// that objects can be copied between documents. Separate from the system
// clipboard. The record owns its items.
struct SceneClipboard
{
    // Clones in the order they were made; in no scene.
    QList<QGraphicsItem *> items;
    // Palette index to a copy of the source document's layer, one per index
    // the items use.
    QHash<int, CutLayer> layers;
    // Offset pastes since the last copy.
    int pasteCount = 0;
};

// The one record, created on first use and kept for the program's lifetime.
SceneClipboard &sceneClipboard();
// Deletes every stored item, empties the record and resets the paste count.
void clearSceneClipboard();
