#pragma once

#include "io/readers/AiReadResult.h"
#include "io/readers/ZlibInflate.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// The decoded data of PDF object `objectNumber` (ASCIIHex, ASCII85 and
// Flate filters). On failure the result is empty and *error holds a
// lower-case reason; on success *error is left untouched.
QByteArray extractPdfObjectStream(const QByteArray &file, int objectNumber, QString *error,
                                  qint64 maxInflated = kMaxInflatedBytes);

// The artwork text an Illustrator file keeps of its own: its private data
// parts joined and expanded, or else the PostScript streams it holds. On
// failure the result is empty and *reason (when given) a lower-case reason
// fit for "Illustrator's own copy of the artwork could not be read: %1.".
QByteArray extractAiPrivateData(const QByteArray &file, QString *reason,
                                qint64 maxInflated = kMaxInflatedBytes);

// Reads the paths of Illustrator artwork text; accepts any text. Artwork of
// more than maxPoints path points is refused with a note and no paths.
// Shapes past GeometryBound, measured from the page (the crop marks, the
// bounding box, or else the extent of the shapes around their middle), are
// left out and counted. The cancel flag is read between lines.
constexpr qint64 kAiMaxPoints = 20000000;
AiReadResult parseAiArtwork(const QByteArray &data, qint64 maxPoints = kAiMaxPoints,
                            const std::atomic<bool> *cancel = nullptr);
