/*
 * Lets items ask about their scene and reach it through Qt's meta-object system and the parent
 * chain, without including the scene's class.
 */
#include "document/DocumentSceneLink.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QMetaObject>

namespace {
const char *const refitMethod = "scheduleSelectionRefit()";
} // namespace

bool isDocumentScene(const QGraphicsScene *scene)
{
    // inherits() compares class names along the meta-object chain, so subclasses pass too.
    return scene && scene->inherits("HV_QGraphicsScene");
}

void requestSelectionRefit(QGraphicsItem *item)
{
    if (!item || !item->isSelected())
        return;
    QGraphicsScene *scene = item->scene();
    if (!scene)
        return;
    const QMetaObject *meta = scene->metaObject();
    if (meta->indexOfMethod(refitMethod) < 0)
        return;
    // The direct connection runs the method before this call returns; putting the refit off is the
    // scene's part.
    QMetaObject::invokeMethod(scene, "scheduleSelectionRefit", Qt::DirectConnection);
}

bool isSelectedOrInSelectedGroup(const QGraphicsItem *item)
{
    for (const QGraphicsItem *it = item; it; it = it->parentItem()) {
        if (it->isSelected())
            return true;
    }
    return false;
}

void updateAncestors(QGraphicsItem *item)
{
    if (!item)
        return;
    for (QGraphicsItem *it = item->parentItem(); it; it = it->parentItem())
        it->update();
}
