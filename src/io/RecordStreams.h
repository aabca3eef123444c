#pragma once

#include <QtGlobal>

class PictureReader;
class QDataStream;
class QImage;
class QPainterPath;
class QSize;

// Guarded reads of the values in document and library records whose stored
// counts or sizes would otherwise decide an allocation: Qt's own readers
// append as many path elements as the count says, even past the end of the
// data, and decode a picture at whatever size its header declares.

// Bytes between the stream's position and the end of its device.
qint64 bytesLeft(const QDataStream &stream);

// Reads a painter path when its element count fits in the bytes left;
// otherwise marks the stream corrupt and returns false.
bool readBoundedPath(QDataStream &stream, QPainterPath &path);

// Reads a picture, stored as a flag and a PNG file, once its header has
// shown it to be real and within what a document may hold; otherwise marks
// the stream corrupt and returns false, with the picture's size in
// *tooLarge (when given and still empty) when that size alone refused it,
// and the picture reader's sentence in *readerFailure (when given) when it
// could not be started. A null picture (flag 0) reads as such. Decoded by
// `reader`, the one of the source being read, or else by one of its own.
bool readBoundedImage(QDataStream &stream, QImage &image, QSize *tooLarge = nullptr,
                      QString *readerFailure = nullptr, PictureReader *reader = nullptr);

// Passes over a picture stored as readBoundedImage reads it, without
// decoding it: the same checks of its header, then its bytes to the end of
// its last chunk, where decoding would leave the stream. *toldBytes is what
// decoding it will hold (0 for a null picture), *toldSize (when given) its
// size. False, with the stream marked corrupt, where readBoundedImage
// refuses before decoding.
bool skipBoundedImage(QDataStream &stream, qint64 &toldBytes, QSize *tooLarge = nullptr, QSize *toldSize = nullptr);
