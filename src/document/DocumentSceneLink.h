#pragma once

class QGraphicsItem;
class QGraphicsScene;

// What plot items need of the document scene without depending on it: the
// scene and its selection frame are optional, so an item outside a scene or
// in a plain QGraphicsScene works on its own.

// True when the scene is a document scene (an HV_QGraphicsScene).
bool isDocumentScene(const QGraphicsScene *scene);

// Asks the selection frame of the item's scene for one deferred refit, when
// the item is selected. A scene takes part by offering the invokable method
// "scheduleSelectionRefit()" (the document scene forwards it to its frame's
// scheduleRefit); other scenes and items outside a scene are left alone.
void requestSelectionRefit(QGraphicsItem *item);

// True when the item or any of its ancestors is selected.
bool isSelectedOrInSelectedGroup(const QGraphicsItem *item);

// Repaints every ancestor of the item.
void updateAncestors(QGraphicsItem *item);
