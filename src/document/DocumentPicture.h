#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class HV_ImageItem;
class QTransform;

// How large a picture a document may hold. The document reader opens no
// picture beyond this bound, so every road by which a picture enters a
// document keeps to it as well: a document the program writes is one its
// own reader opens. The bound is in decoded bytes, not pixels, so that a
// 1-bit engraving picture of a whole bed at the highest resolution opens
// where a colour photo of the same size would not.
namespace DocumentPicture {

constexpr qint64 maxDecodedBytes = qint64(1) << 30;

// Bytes a picture of this size takes decoded in a format of this depth
// (each row padded to 32 bits, as a picture in memory holds it); 0 for an
// empty size.
qint64 decodedBytes(const QSize &size, int bitsPerPixel);

// Whether a reader's format is one of QImage::Format's values. A reader
// that failed on a picture's header may report whatever its memory held,
// and such a picture is unreadable. Taken as a number: such a value is no
// enumerator to be read as one (see PictureSize::formatValueOf).
bool isFormat(int format);

// The depth a decoder reporting this format decodes to; 32 bits, the depth
// Qt decodes colour to, when the decoder reports no format.
int depthOf(QImage::Format format);

// Whether a picture of this size, decoded in this format, is within the bound.
bool fits(const QSize &size, QImage::Format format);

// The format the document reader gets this picture back in once a document
// holds it. Documents store pictures as PNG, which keeps 1-bit, grey and
// palette pictures at their depth but widens others to 32 bits per pixel.
QImage::Format storedFormat(const QImage &image);

// Whether a picture in memory, once stored, is within the bound.
bool fits(const QImage &image);
// Whether both pictures a picture item stores are.
bool fits(const HV_ImageItem &item);

// What the pictures of one document (or library entry), with all that
// joins it, may take decoded together: 4 GiB, or half the machine's
// physical memory where that is less, so that opening a file of many
// pictures neither pushes the system into swap nor ends the program short
// of memory. In Qt's test mode the environment variable
// INKVANE_TEST_PICTURE_TOTAL (bytes) stands for it, so that tests reach
// the total with small pictures.
qint64 maxTotalDecodedBytes();

// What a picture in memory takes once a document holds it: decoded in the
// format the document reader gives it back in, with its text, as the
// reader counts it on opening. 0 for a null picture.
qint64 heldBytes(const QImage &image);

// What rendering the engraving picture of an item of adjusted settings
// holds at once: the picture (of this size, placed by this scene
// transform) resampled to the item's dots at `dpi`, toned and screened, a
// byte a dot each. A picture of a few pixels scaled to metres renders to a
// gigabyte.
qint64 engravingBytes(const QTransform &sceneTransform, const QSize &picture, int dpi);

// What a message names a picture item by: its picture's name, or where
// it lies on the canvas ("at 12.5, 40.0 mm") where it has none.
QString itemName(const HV_ImageItem &item);

// "%1 holds more pictures than Inkvane can open at once."
QString tooManyText(const QString &fileName);

// "%1 holds a picture too large to open (%2 × %3 pixels)."
QString tooLargeText(const QString &fileName, const QSize &size);
// The same for a picture made in the program, which no file holds yet.
QString tooLargeToKeepText(const QSize &size);

} // namespace DocumentPicture
