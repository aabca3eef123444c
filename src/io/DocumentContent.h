#pragma once

#include "document/CutLayer.h"

#include <QList>

class QGraphicsItem;

// What a document file holds once it has been read completely, pictures
// and all, before it replaces what a document shows.
struct DocumentContent
{
    QList<CutLayer> layers;
    int activePalette = 0;
    // The older form keeps no layers: its items go on layers by colour.
    bool olderForm = false;
    QList<QGraphicsItem *> items; // owned until handed to a scene

    DocumentContent() = default;
    DocumentContent(const DocumentContent &) = delete;
    DocumentContent &operator=(const DocumentContent &) = delete;
    ~DocumentContent();
};
