#include "document/DocumentPictureTotal.h"

#include "document/DocumentPicture.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"

#include <QGraphicsItem>

DocumentPictureTotal::DocumentPictureTotal(const HV_QGraphicsScene *scene)
{
    if (!scene)
        return;
    const QList<QGraphicsItem *> all = scene->items();
    for (const QGraphicsItem *item : all) {
        if (!item->parentItem() && !isSceneFurniture(item))
            addItem(item);
    }
}

void DocumentPictureTotal::addOnce(const QImage &picture)
{
    if (picture.isNull() || m_seen.contains(picture.cacheKey()))
        return;
    m_seen.insert(picture.cacheKey());
    m_bytes += DocumentPicture::heldBytes(picture);
}

void DocumentPictureTotal::addItem(const QGraphicsItem *item)
{
    if (!item)
        return;
    if (item->type() == HV_ImageItem::Type) {
        const auto *image = static_cast<const HV_ImageItem *>(item);
        addOnce(image->initialImage);
        addOnce(image->currentImage());
        if (image->engraveSettings.adjusted)
            m_bytes += DocumentPicture::engravingBytes(image->sceneTransform(), image->currentImage().size(),
                                                       image->engraveDpi());
    }
    const QList<QGraphicsItem *> members = item->childItems();
    for (const QGraphicsItem *member : members)
        addItem(member);
}

void DocumentPictureTotal::addItems(const QList<QGraphicsItem *> &items)
{
    for (const QGraphicsItem *item : items)
        addItem(item);
}

void DocumentPictureTotal::addPicture(const QImage &picture)
{
    addOnce(picture);
}

void DocumentPictureTotal::addEngraving(const QTransform &sceneTransform, const QSize &picture, int dpi)
{
    m_bytes += DocumentPicture::engravingBytes(sceneTransform, picture, dpi);
}

bool DocumentPictureTotal::fits() const
{
    return m_bytes <= DocumentPicture::maxTotalDecodedBytes();
}

bool DocumentPictureTotal::roomFor(const HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items)
{
    DocumentPictureTotal total(scene);
    total.addItems(items);
    return total.fits();
}
