#include "io/PictureSize.h"

#include "document/DocumentPicture.h"
#include "io/readers/SvgPictureChain.h"
#include "io/readers/ZlibInflate.h"

#include <QBuffer>
#include <QByteArrayMatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace PictureSize {
namespace {

// Qt's ICNS reader makes no raw icon beyond the largest type, 1024 x 1024;
// only a PNG or JPEG 2000 stream inside can be larger.
constexpr int largestRawIcon = 1024;
// Linked and embedded SVG documents are followed this deep, and no more
// pictures than this are looked at for one document, whatever they nest.
constexpr int mostPicturesLookedAt = 10000;
// An SVGZ whose document would pass this is not followed.
constexpr qint64 largestSvgDocument = qint64(256) * 1024 * 1024;

const QByteArray &pngSignature()
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

// How far one search into SVG documents has gone.
struct Search
{
    int depth = 0;
    int looked = 0;
};

Told told(const QSize &size, int bitsPerPixel)
{
    Told result;
    result.size = size;
    result.bitsPerPixel = bitsPerPixel;
    return result;
}

Told nothingKnown()
{
    return Told();
}

// The PNG whose signature begins at `at`: its header is the first chunk, or
// the PNG reader refuses the stream.
void widenByPngAt(const QByteArray &bytes, int at, Told &largest)
{
    if (at + 26 > bytes.size() || bytes.mid(at + 12, 4) != "IHDR")
        return;
    const auto *header = reinterpret_cast<const uchar *>(bytes.constData() + at + 16);
    constexpr quint32 most = quint32(std::numeric_limits<int>::max());
    const quint32 width = std::min(qFromBigEndian<quint32>(header), most);
    const quint32 height = std::min(qFromBigEndian<quint32>(header + 4), most);
    const int bitDepth = uchar(bytes.at(at + 24));
    largest.widen(told(QSize(int(width), int(height)), bitDepth == 16 ? 64 : 32));
}

// Every PNG anywhere in the data, wherever a directory or table of contents
// says its entries are: a reader that trusts a lying table still finds no
// PNG this search has not seen. The device's position is kept.
bool widenByPngsInside(QIODevice *device, Told &largest)
{
    if (!device || device->isSequential() || !device->isReadable())
        return false;
    const qint64 kept = device->pos();
    constexpr int block = 1 << 20;
    constexpr int overlap = 32; // a signature and the header after it
    const QByteArrayMatcher matcher(pngSignature());
    bool read = device->seek(0);
    QByteArray window;
    while (read) {
        const QByteArray more = device->read(block);
        if (more.isEmpty())
            break;
        window += more;
        for (int at = matcher.indexIn(window); at >= 0; at = matcher.indexIn(window, at + 1))
            widenByPngAt(window, at, largest);
        // A signature that starts in the overlap is searched again in the
        // next window, with all of its header.
        window = window.right(overlap);
    }
    device->seek(kept);
    return read;
}

Told beforeDecodingIn(QImageReader &reader, Search &search);

// The picture a link of an image element makes, read as Qt's SVG renderer
// reads it: an inline picture is whatever follows the last "base64,", a
// relative name is taken against the document's folder and then, like
// every name the image reader opens, against the working folder.
Told placedBy(const QString &written, const QString &folder, Search &search)
{
    const QString link = written.trimmed();
    if (link.isEmpty())
        return told(QSize(0, 0), 32);
    if (++search.looked > mostPicturesLookedAt)
        return nothingKnown();
    if (link.startsWith(QLatin1String("data"))) {
        const int at = link.lastIndexOf(QLatin1String("base64,"));
        if (at < 0)
            return told(QSize(0, 0), 32);
        QByteArray data = QByteArray::fromBase64(link.midRef(at + 7).toLatin1());
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return reader.canRead() ? beforeDecodingIn(reader, search) : told(QSize(0, 0), 32);
    }
    const QString path = QUrl(link).isRelative() ? QDir(folder).absoluteFilePath(link) : link;
    QImageReader reader(path);
    return reader.canRead() ? beforeDecodingIn(reader, search) : told(QSize(0, 0), 32);
}

Told placedInSvgIn(const QByteArray &written, const QString &folder, Search &search)
{
    QByteArray document = written;
    if (document.startsWith("\x1f\x8b")) {
        bool tooLarge = false;
        document = inflateGzipStream(written, largestSvgDocument, &tooLarge);
        if (tooLarge)
            return nothingKnown();
    }
    if (search.depth > SvgPictureChain::maxLinks)
        return nothingKnown();
    ++search.depth;
    Told largest = told(QSize(0, 0), 32);
    QXmlStreamReader xml(document);
    // The renderer matches names as written, prefixes and all; looking at
    // every element named image by its local name, and at every link, asks
    // no less than it does.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd() && largest.known()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.qualifiedName();
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        if (name.mid(colon + 1) != QLatin1String("image"))
            continue;
        for (const QXmlStreamAttribute &attribute : xml.attributes()) {
            const QStringRef attributeName = attribute.qualifiedName();
            const int at = attributeName.lastIndexOf(QLatin1Char(':'));
            if (attributeName.mid(at + 1) != QLatin1String("href"))
                continue;
            const Told placed = placedBy(attribute.value().toString(), folder, search);
            if (!placed.known())
                return nothingKnown();
            largest.widen(placed);
        }
    }
    --search.depth;
    return largest;
}

// An SVG picture is drawn at its page size, after the renderer has decoded
// every picture it places; even asking the reader for the page size makes
// it decode them, so they are looked at first. The renderer resolves names
// against the folder of a plain SVG file it reads from; everything else it
// gets as bytes.
Told svgBeforeDecoding(QImageReader &reader, const QByteArray &format, Search &search)
{
    QIODevice *device = reader.device();
    if (!device || device->isSequential())
        return nothingKnown();
    const qint64 kept = device->pos();
    if (!device->seek(0))
        return nothingKnown();
    const QByteArray document = device->read(largestSvgDocument + 1);
    device->seek(kept);
    if (document.size() > largestSvgDocument)
        return nothingKnown();
    const auto *file = qobject_cast<QFile *>(device);
    const QString folder = file && format == "svg" ? QFileInfo(file->fileName()).absolutePath()
                                                            : QDir::currentPath();
    const Told placed = placedInSvgIn(document, folder, search);
    if (!placed.known() || placed.bytes() > DocumentPicture::maxDecodedBytes)
        return placed;
    const QSize page = reader.size();
    if (!page.isValid())
        return nothingKnown();
    Told largest = told(page, 32);
    largest.widen(placed);
    return largest;
}

Told beforeDecodingIn(QImageReader &reader, Search &search)
{
    const QByteArray format = reader.format();
    if (readerTellsTrueSize(format)) {
        const QSize size = reader.size();
        return size.isValid() ? told(size, DocumentPicture::depthOf(reader.imageFormat())) : nothingKnown();
    }
    if (format == "ico" || format == "cur" || format == "icns") {
        // Only a PNG inside can be large. The ICO reader makes its other
        // entries at most 256 x 256, the size its directory tells; raw ICNS
        // icons are at most 1024 x 1024 and count where no PNG is inside.
        // Where a JPEG 2000 reader is installed the ICNS reader decodes such
        // streams too, and their size is not looked for here.
        if (format == "icns" && QImageReader::supportedImageFormats().contains("jp2"))
            return nothingKnown();
        Told largest = told(reader.size(), 32);
        if (!widenByPngsInside(reader.device(), largest))
            return nothingKnown();
        if (!largest.known())
            largest = told(QSize(largestRawIcon, largestRawIcon), 32);
        return largest;
    }
    if (format == "svg" || format == "svgz")
        return svgBeforeDecoding(reader, format, search);
    if (format == "mng")
        return nothingKnown();
    // A reader this does not know is taken at its word.
    const QSize size = reader.size();
    return size.isValid() ? told(size, DocumentPicture::depthOf(reader.imageFormat())) : nothingKnown();
}

} // namespace

bool readerTellsTrueSize(const QByteArray &format)
{
    // A file's suffix may name the reader: "jpg" and "tif" are the same ones.
    static const QList<QByteArray> truthful{"bmp", "gif", "jpeg", "jpg",  "pbm",  "pgm", "png", "ppm",
                                            "tga", "tif", "tiff", "wbmp", "webp", "xbm", "xpm"};
    return truthful.contains(format);
}

qint64 Told::bytes() const
{
    return DocumentPicture::decodedBytes(size, bitsPerPixel);
}

void Told::widen(const Told &other)
{
    if (!known() || bytes() < other.bytes())
        *this = other;
}

Told beforeDecoding(QImageReader &reader)
{
    Search search;
    return beforeDecodingIn(reader, search);
}

Told placedInSvg(const QByteArray &document, const QString &folder)
{
    Search search;
    return placedInSvgIn(document, folder, search);
}

} // namespace PictureSize
