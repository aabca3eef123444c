/*
 * Adds up the bytes that pictures take once decoded and compares the sum with a fixed limit. Item
 * trees are walked down to their picture items, whose images pass through one set of cache keys,
 * so that shared image data is counted once. Engraving pictures bypass that set and are added for
 * each adjusted item. The sum only grows, so a changed document needs a fresh total.
 */
#include "document/DocumentPictureTotal.h"

#include "document/CutLayer.h"
#include "document/DocumentPicture.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"

#include <QGraphicsItem>

DocumentPictureTotal::DocumentPictureTotal(const HV_QGraphicsScene *scene)
    : m_scene(scene)
{
    if (!scene)
        return;
    // Counted at every step of the undo stack: a sheet of many thousand
    // shapes holds few pictures, if any.
    for (const HV_ImageItem *image : scene->pictureItems()) {
        // The top-level item decides, so a picture nested inside a furniture item is left out as
        // well.
        if (!isSceneFurniture(image->topLevelItem()))
            addPictureItem(image);
    }
}

void DocumentPictureTotal::addOnce(const QImage &picture)
{
    if (picture.isNull() || m_seen.contains(picture.cacheKey()))
        return;
    m_seen.insert(picture.cacheKey());
    m_bytes += DocumentPicture::heldBytes(picture);
}

int DocumentPictureTotal::dpiOf(const HV_ImageItem *image) const
{
    // As the reader takes it: an item with a settings record of its own
    // engraves at its layer's density (HV_QGraphicsScene::applyLayerToItem).
    const CutLayer *layer = m_scene && image->plotProperties() ? m_scene->cutLayer(image->paletteIndex) : nullptr;
    // Without a scene, a settings record or a layer for its index, the item's own density applies.
    return layer ? HV_ImageItem::engraveDpiFor(layer->infill.scanlinesPerInch) : image->engraveDpi();
}

void DocumentPictureTotal::addPictureItem(const HV_ImageItem *image)
{
    // While the current image still shares the initial one's data, the second call finds the key
    // already there and adds nothing.
    addOnce(image->initialImage);
    addOnce(image->currentImage());
    if (image->engraveSettings.adjusted)
        m_bytes += DocumentPicture::engravingBytes(image->sceneTransform(), image->currentImage().size(),
                                                   dpiOf(image));
}

void DocumentPictureTotal::addItem(const QGraphicsItem *item)
{
    if (!item)
        return;
    if (item->type() == HV_ImageItem::Type)
        addPictureItem(static_cast<const HV_ImageItem *>(item));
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
    // The scene is counted first, so an adjusted item already in it would have its engraving bytes
    // counted twice.
    DocumentPictureTotal total(scene);
    total.addItems(items);
    return total.fits();
}
