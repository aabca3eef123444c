#pragma once

#include <QList>
#include <QtGlobal>

class DocumentBytes;
class PendingPictures;
class QDataStream;
class QGraphicsItem;
class QSize;

// The older item form: items with their own settings and fill state but no
// layer and no position of their own, as older documents and the design
// library's entry files store them. Its three revisions (96, 104, 108)
// differ only in the settings fields; files do not say which one wrote
// them, so readers try the revisions in turn.

// Reads one record after its type id for a revision. A new item without
// parent or scene and without a layer, owned by the caller; null when the
// record cannot be read under that revision. A picture refused for its size
// alone leaves that size in *tooLargePicture (when given and still empty).
// With `pending`, pictures are only noted there, to be decoded by it once
// all the records are read.
QGraphicsItem *readOlderItem(QDataStream &stream, int typeId, int revision, QSize *tooLargePicture = nullptr,
                             PendingPictures *pending = nullptr);

// Writes one record in revision 108, type id first. False for an item that
// is not storable in this form (see isOlderFormStorable), for a picture
// larger than a document may hold, or on a stream error. With `bytes`
// (whose stream `stream` then is), pictures are left for it to encode, each
// once.
bool writeOlderItem(QDataStream &stream, const QGraphicsItem *item, DocumentBytes *bytes = nullptr);

// True for pictures, drawn shapes and texts, and for groups of at least one
// member, all of them storable, nested no deeper than maxGroupDepth.
bool isOlderFormStorable(const QGraphicsItem *item);

// The revisions to try, in order: with a magic, by the 16-bit value that
// follows it; without one, the order for bare item records.
QList<int> olderRevisionOrder(bool hasMagic, qint16 valueAfterMagic);
