#pragma once

#include <QtGlobal>

class DocumentBytes;
class HV_PlotObject;
class PendingPictures;
class QDataStream;
class QGraphicsItem;
class QSize;

// The record of one document item in the current document form: type id,
// a drawn shape's kind and start point, the header (placement, z,
// visibility, layer, settings, hidden and locked) and a body by kind; a
// group's body holds its members' records.

// Writes the record. False for an item that is not one of the five plot
// item kinds, and for a group nested deeper than maxGroupDepth or with a
// member that fails, and for a picture larger than a document may hold
// (DocumentPicture). A drawn shape whose path its parameters cannot rebuild
// (a pen stroke, a rounded rectangle) is stored as a path, so that what is
// cut survives. With `bytes` (whose stream `stream` then is), pictures are
// left for it to encode, each once.
bool writeItemRecord(QDataStream &stream, const QGraphicsItem *item, DocumentBytes *bytes = nullptr);

// Reads the record whose type id the caller has read. A new item without
// parent or scene, owned by the caller; null for an unknown type, a bad
// shape kind, more polygon sides than a drawing has, a refused path or
// picture, more group members than the bytes left can hold, a bad vector
// network, or groups nested deeper than maxGroupDepth. A picture refused
// for its size alone leaves that size in *tooLargePicture (when given).
// With `pending`, pictures are only noted there, to be decoded by it once
// all the records are read.
QGraphicsItem *readItemRecord(QDataStream &stream, int typeId, quint16 formatVersion,
                              QSize *tooLargePicture = nullptr, PendingPictures *pending = nullptr);

// Whether an item just read holds what a document can: a position and
// geometry that are finite and within GeometryBound's coordinates, and a
// transform that can be inverted. Anything else is a damaged record: a
// transform Qt cannot invert would change the item on every save.
bool storedItemSound(const QGraphicsItem *item);

// Reads the header into a new item. A palette index outside -1..29 and a
// z value that is not a number read as 0.
void readItemHeader(QDataStream &stream, QGraphicsItem *item, HV_PlotObject *object, quint16 formatVersion);
