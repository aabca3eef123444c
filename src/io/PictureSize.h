#pragma once

#include <QByteArray>
#include <QSize>

class QImageReader;

// What a picture from outside will take once decoded, found before a byte of
// it is decoded. Some readers tell a size they do not keep to: the ICO and
// CUR readers tell their directory entry's and decode a PNG inside at that
// PNG's own size, the ICNS reader tells none and does the same, the SVG
// reader tells its page's and decodes every picture the page places, and
// the MNG reader tells none and builds every image of its stream.
namespace PictureSize {

// Whether readers of this format size the one picture they decode by the
// very header whose size they tell beforehand.
bool readerTellsTrueSize(const QByteArray &format);

struct Told
{
    // The largest picture decoding may build; invalid when nothing tells it.
    QSize size;
    int bitsPerPixel = 32;

    bool known() const { return size.isValid(); }
    // Decoded bytes, rows packed to the bit.
    qint64 bytes() const;
    // The larger in decoded bytes of the two.
    void widen(const Told &other);
};

// The largest picture decoding the reader's next picture may build. Reads
// the reader's device where the format needs it (containers are searched
// for every PNG inside them) and leaves its position where it was. Nothing
// known for a format whose reader tells no size and holds no picture of a
// kind this can look into, or for data that cannot be searched (a device
// that cannot seek).
Told beforeDecoding(QImageReader &reader);

// The largest picture Qt's SVG renderer decodes for this SVG document (not
// its page): each image element's link read as the renderer reads it, a
// relative file name against `folder`, pictures that are SVG documents
// searched in turn. Nothing known when a picture is of a kind whose size
// cannot be told first, or documents nest too deep to follow; a document
// with no pictures tells an empty size.
Told placedInSvg(const QByteArray &document, const QString &folder);

} // namespace PictureSize
