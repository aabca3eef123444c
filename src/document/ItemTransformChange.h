#pragma once

#include <QPointF>
#include <QTransform>

class QGraphicsItem;

// One item's position and transform before and after an edit.
struct ItemTransformChange
{
    QGraphicsItem *item = nullptr;
    QPointF oldPos;
    QTransform oldTransform;
    QPointF newPos;
    QTransform newTransform;
    // Set by callers that need the item's scene transform at the start of
    // the edit; the command does not read it.
    QTransform referenceTransform;
};
