#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

class QIODevice;
class QImageReader;

// What a picture from outside will take once decoded, found before a byte of
// it is decoded. Some readers tell a size they do not keep to: the ICO and
// CUR readers tell their directory entry's and decode a PNG inside at that
// PNG's own size, the ICNS reader tells none and does the same, the SVG
// reader tells its page's and decodes every picture the page places, and
// the MNG reader tells none and builds every image of its stream.
namespace PictureSize {

// Whether readers of this format decode one raster picture whose size is
// read from its own headers before decoding: the reader's size where the
// reader keeps to it, and where it does not, the header it decodes by (a
// GIF's logical screen, a BMP's rows whichever way they run, a TIFF's
// tiles). Containers of other pictures, drawings and formats this knows
// nothing of are not among them.
bool decodesOnePicture(const QByteArray &format);

struct Told
{
    // The largest picture decoding may build; invalid when nothing tells it.
    QSize size;
    int bitsPerPixel = 32;
    // What decoding holds besides it at the same time: the other pictures
    // an SVG page places.
    qint64 alsoHeld = 0;
    // The reader failed on the header in a way that leaves its answers
    // meaningless (a format that is none of QImage's): not to be decoded.
    bool unreadable = false;

    bool known() const { return size.isValid(); }
    // The bytes decoding holds at once, each row padded as in memory.
    qint64 bytes() const;
    // The larger in bytes of the two, where the other is known.
    void widen(const Told &other);
    // Both held at once.
    void add(const Told &other);
};

// The largest picture decoding the reader's next picture may build. Reads
// the reader's device where the format needs it (containers are searched
// for every PNG inside them) and leaves its position where it was. Nothing
// known for a format whose reader tells no size and holds no picture of a
// kind this can look into, or for data that cannot be searched (a device
// that cannot seek).
// `placed`, when given, gets what the pictures an SVG page places take (an
// empty size for other pictures).
Told beforeDecoding(QImageReader &reader, Told *placed = nullptr);

// The format the reader tells, as the number it is: a reader that failed on
// the header may return a value that is none of QImage::Format's, and such
// a value is never read as an enumerator (DocumentPicture::isFormat).
int formatValueOf(QImageReader &reader);

// What the PNG reader holds of the text a PNG beginning at `start` carries
// (compressed text inflated as far as the reader inflates a chunk), in
// bytes, once its header is read and before any pixel; the walk ends once
// that passes mostPngTextHeldBytes. -1 when the device cannot be searched.
qint64 pngTextHeldBytes(QIODevice *device, qint64 start);

// `length` bytes at `at`, fewer where the device ends. A file's are read
// from its descriptor, past its buffer, and its position stays: walking a
// PNG's chunk heads through the buffer copies every chunk's data on the
// way, tens of megabytes for a photo. Another device is moved there.
QByteArray bytesAt(QIODevice *device, qint64 at, qint64 length);
// No picture is engraved from its text: a PNG whose text the reader would
// hold past this (some 13 MB of text) is refused as past the bound.
constexpr qint64 mostPngTextHeldBytes = qint64(64) << 20;

// What Qt's PNG reader tells of the PNG beginning at `start` before it
// decodes a pixel, read from the PNG's own chunks up to its first IDAT (no
// image reader is handed the bytes): its size, invalid where the reader
// refuses the header (a damaged or impossible IHDR, a size past libpng's
// limit of a million pixels a side, a palette picture without a palette),
// and the format it decodes to. The device's position is kept.
struct PngHeader
{
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
};
PngHeader pngBeforeDecoding(QIODevice *device, qint64 start);

// The pictures Qt's SVG renderer decodes and holds for this SVG document
// (not its page): each image element's link read as the renderer reads it,
// a relative file name against `folder`, pictures that are SVG documents
// searched in turn; the search ends once they pass the document bound.
// Nothing known when a picture is of a kind whose size cannot be told
// first, when a link names a pipe or a device, or when documents nest too
// deep or hold too much to follow; a document with no pictures tells an
// empty size.
Told placedInSvg(const QByteArray &document, const QString &folder);

} // namespace PictureSize
