#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

class HV_ImageItem;
class HV_QGraphicsScene;
class QGraphicsItem;
class QImage;
class QSize;
class QTransform;

// What the pictures of a document take decoded, counted as the document
// reader counts them on opening: each picture once however many items
// share it (a copy shares its picture, and the reader decodes pictures of
// the same stored bytes once), in the format it comes back in, with the
// engraving picture each item of adjusted settings renders at its size on
// the scene and its layer's density. Pictures that join a document (an
// import, a paste, a library insert, a prepared photo) are added to the
// document's own before they join, and every other edit is counted as its
// step joins the undo stack (PictureTotalGuard), so that no sequence of
// edits builds a document that its reader refuses.
class DocumentPictureTotal
{
public:
    DocumentPictureTotal() = default;
    // Starts with every document item of the scene, walking its picture
    // items only. Items added later take the density of the scene's layer
    // of their index, as they will once they join it.
    explicit DocumentPictureTotal(const HV_QGraphicsScene *scene);

    // The item's pictures, its members' and its engraving picture.
    void addItem(const QGraphicsItem *item);
    void addItems(const QList<QGraphicsItem *> &items);
    // A picture that no item holds yet, as an item made of it holds it.
    void addPicture(const QImage &picture);
    // The engraving picture an item of adjusted settings, not made yet,
    // will render (DocumentPicture::engravingBytes).
    void addEngraving(const QTransform &sceneTransform, const QSize &picture, int dpi);

    qint64 bytes() const { return m_bytes; }
    // Whether the total keeps to DocumentPicture::maxTotalDecodedBytes.
    bool fits() const;

    // Whether the scene, with the items added (not yet in it), still keeps
    // to the total.
    static bool roomFor(const HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items);

private:
    void addOnce(const QImage &picture);
    void addPictureItem(const HV_ImageItem *image);
    int dpiOf(const HV_ImageItem *image) const;

    const HV_QGraphicsScene *m_scene = nullptr;
    QSet<qint64> m_seen; // cache keys: shared pictures have one
    qint64 m_bytes = 0;
};
