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

#include <zlib.h>

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace PictureSize {
namespace {

// Qt's ICNS reader makes no raw icon beyond the largest type, 1024 x 1024;
// only a PNG or JPEG 2000 stream inside can be larger.
constexpr int largestRawIcon = 1024;
// The PNG reader inflates no chunk beyond this; it keeps every text it reads,
// about five times over (its own copy, and two of the reader's, two bytes a
// character).
constexpr qint64 largestPngChunk = 8000000;
constexpr int pngTextCopies = 5;
// One search looks at no more pictures than this, nor at more text of SVG
// pictures (SVGZ ones inflated) than this in all, however they nest: Qt's
// renderer reads every nested document anew for each picture that places
// it, and holds all it reads. A drawing placed as a picture is small.
constexpr int mostPicturesLookedAt = 1000;
constexpr qint64 mostPlacedDocumentBytes = qint64(32) * 1024 * 1024;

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
    qint64 documentBytes = 0;
    // Where the pictures the first SVG page places are told.
    Told *placedByPage = nullptr;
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

// The size and depth the reader tells, where its format is one at all.
Told toldByReader(QImageReader &reader)
{
    const int format = formatValueOf(reader);
    if (!DocumentPicture::isFormat(format)) {
        Told refused;
        refused.unreadable = true;
        return refused;
    }
    return told(reader.size(), DocumentPicture::depthOf(QImage::Format(format)));
}

// The first bytes of the device, its position kept.
QByteArray headOf(QIODevice *device, qint64 length)
{
    if (!device || device->isSequential() || !device->isReadable())
        return QByteArray();
    const qint64 kept = device->pos();
    QByteArray head;
    if (device->seek(0))
        head = device->read(length);
    device->seek(kept);
    return head;
}

quint32 littleEndianAt(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uchar(bytes.at(at + i));
    return value;
}

// The GIF reader tells the first frame's size but decodes into the logical
// screen the file's header gives.
QSize gifScreen(QIODevice *device)
{
    const QByteArray head = headOf(device, 10);
    if (head.size() < 10 || !head.startsWith("GIF"))
        return QSize();
    return QSize(int(littleEndianAt(head, 6, 2)), int(littleEndianAt(head, 8, 2)));
}

// The BMP reader tells no size for rows stored top down (a negative
// height) and decodes them all the same.
QSize bmpRows(QIODevice *device)
{
    const QByteArray head = headOf(device, 26);
    if (head.size() < 26 || !head.startsWith("BM"))
        return QSize();
    if (littleEndianAt(head, 14, 4) == 12) // the oldest header: 16-bit sides
        return QSize(int(littleEndianAt(head, 18, 2)), int(littleEndianAt(head, 20, 2)));
    const auto side = [](quint32 value) { return int(std::min<qint64>(std::abs(qint64(qint32(value))), INT_MAX)); };
    return QSize(side(littleEndianAt(head, 18, 4)), side(littleEndianAt(head, 22, 4)));
}

// The TIFF reader tells the first page's size, and reads a tiled page tile
// by tile into a buffer of the tile's size, whatever that is.
QSize tiffTile(QIODevice *device)
{
    const QByteArray head = headOf(device, 8);
    if (head.size() < 8 || !(head.startsWith("II") || head.startsWith("MM")))
        return QSize();
    const bool big = head.startsWith("MM");
    const auto number = [big](const QByteArray &bytes, int at, int size) {
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value = big ? (value << 8) | uchar(bytes.at(at + i)) : value | quint32(uchar(bytes.at(at + i))) << (8 * i);
        return value;
    };
    const qint64 directory = number(head, 4, 4);
    const qint64 kept = device->pos();
    QByteArray entries;
    if (device->seek(directory)) {
        const QByteArray count = device->read(2);
        if (count.size() == 2)
            entries = device->read(qint64(number(count, 0, 2)) * 12);
    }
    device->seek(kept);
    quint32 width = 0;
    quint32 length = 0;
    for (int at = 0; at + 12 <= entries.size(); at += 12) {
        const quint32 tag = number(entries, at, 2);
        const quint32 type = number(entries, at + 2, 2);
        // A short value stands first in the value field, whatever the order.
        const quint32 value = type == 3 ? number(entries, at + 8, 2) : number(entries, at + 8, 4);
        if (tag == 322)
            width = value;
        else if (tag == 323)
            length = value;
    }
    const auto side = [](quint32 value) { return int(std::min<quint32>(value, INT_MAX)); };
    return width && length ? QSize(side(width), side(length)) : QSize(0, 0);
}

// What one compressed text of a PNG inflates to, up to the most the PNG
// reader inflates a chunk to.
qint64 inflatedTextBytes(const QByteArray &compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return 0;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    char scratch[65536];
    qint64 total = 0;
    int status = Z_OK;
    while (status == Z_OK && total < largestPngChunk) {
        stream.next_out = reinterpret_cast<Bytef *>(scratch);
        stream.avail_out = sizeof scratch;
        status = inflate(&stream, Z_NO_FLUSH);
        total += qint64(sizeof scratch) - stream.avail_out;
        if (stream.avail_out == sizeof scratch && status == Z_OK)
            break; // no progress: the stream ends short
    }
    inflateEnd(&stream);
    return std::min(total, largestPngChunk);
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

// Whether every file the image reader may open for this name is a plain
// file: it tries the name with each picture suffix when the name itself is
// not there, and opening a pipe or a device would wait for ever, or for
// data without end.
bool onlyFilesBy(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.isFile();
    for (const QByteArray &suffix : QImageReader::supportedImageFormats()) {
        const QFileInfo guessed(path + QLatin1Char('.') + QString::fromLatin1(suffix));
        if (guessed.exists() && !guessed.isFile())
            return false;
    }
    return true;
}

// A picture the renderer cannot decode places nothing: one its reader
// finds meaningless, or one of the plain formats whose headers tell no size
// (its reader fails on those very headers).
Told placedPicture(QImageReader &reader, Search &search)
{
    const QByteArray format = reader.format();
    const Told placed = beforeDecodingIn(reader, search);
    if (placed.unreadable || (!placed.known() && decodesOnePicture(format)))
        return told(QSize(0, 0), 32);
    return placed;
}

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
        return reader.canRead() ? placedPicture(reader, search) : told(QSize(0, 0), 32);
    }
    const QString path = QUrl(link).isRelative() ? QDir(folder).absoluteFilePath(link) : link;
    if (!onlyFilesBy(path))
        return nothingKnown();
    QImageReader reader(path);
    return reader.canRead() ? placedPicture(reader, search) : told(QSize(0, 0), 32);
}

Told placedInSvgIn(const QByteArray &written, const QString &folder, Search &search)
{
    QByteArray document = written;
    if (document.startsWith("\x1f\x8b")) {
        bool tooLarge = false;
        document = inflateGzipStream(written, mostPlacedDocumentBytes, &tooLarge);
        if (tooLarge)
            return nothingKnown();
    }
    // The page the search starts from is the caller's, already in memory.
    if (search.depth > 0)
        search.documentBytes += document.size();
    if (search.depth > SvgPictureChain::maxLinks || search.documentBytes > mostPlacedDocumentBytes)
        return nothingKnown();
    ++search.depth;
    // The renderer decodes every picture and keeps them all while it draws.
    Told placed = told(QSize(0, 0), 32);
    QXmlStreamReader xml(document);
    // The renderer matches names as written, prefixes and all; looking at
    // every element named image by its local name, and at every link, asks
    // no less than it does.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd() && placed.bytes() <= DocumentPicture::maxDecodedBytes) {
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
            const Told picture = placedBy(attribute.value().toString(), folder, search);
            if (!picture.known())
                return nothingKnown();
            placed.add(picture);
        }
    }
    --search.depth;
    return placed;
}

// An SVG picture is drawn at its page size, after the renderer has decoded
// every picture it places; even asking the reader for the page size makes
// it decode them, so they are looked at first. The renderer resolves names
// against the folder of a plain SVG file it reads from; everything else it
// gets as bytes.
Told svgBeforeDecoding(QImageReader &reader, const QByteArray &format, Search &search)
{
    const bool firstPage = search.depth == 0;
    if (firstPage && search.placedByPage)
        *search.placedByPage = nothingKnown();
    QIODevice *device = reader.device();
    if (!device || device->isSequential())
        return nothingKnown();
    const qint64 kept = device->pos();
    if (!device->seek(0))
        return nothingKnown();
    const QByteArray document = device->read(mostPlacedDocumentBytes + 1);
    device->seek(kept);
    if (document.size() > mostPlacedDocumentBytes)
        return nothingKnown();
    const auto *file = qobject_cast<QFile *>(device);
    const QString folder = file && format == "svg" ? QFileInfo(file->fileName()).absolutePath()
                                                            : QDir::currentPath();
    const Told placed = placedInSvgIn(document, folder, search);
    if (firstPage && search.placedByPage)
        *search.placedByPage = placed;
    if (!placed.known() || placed.bytes() > DocumentPicture::maxDecodedBytes)
        return placed;
    const QSize page = reader.size();
    if (!page.isValid())
        return nothingKnown();
    Told drawn = told(page, 32);
    drawn.add(placed);
    return drawn;
}

// The size a PNG's header gives, read without the PNG reader.
QSize pngHeader(QIODevice *device)
{
    const QByteArray head = headOf(device, 24);
    if (head.size() < 24 || !head.startsWith(pngSignature()) || head.mid(12, 4) != "IHDR")
        return QSize();
    const auto *header = reinterpret_cast<const uchar *>(head.constData() + 16);
    constexpr quint32 most = quint32(std::numeric_limits<int>::max());
    return QSize(int(std::min(qFromBigEndian<quint32>(header), most)),
                 int(std::min(qFromBigEndian<quint32>(header + 4), most)));
}

Told beforeDecodingIn(QImageReader &reader, Search &search)
{
    const QByteArray format = reader.format();
    if (format == "png") {
        // Reading the header makes the reader keep the file's text already.
        const qint64 text = pngTextHeldBytes(reader.device(), 0);
        if (text < 0)
            return nothingKnown();
        if (text > mostPngTextHeldBytes) {
            Told refused = told(pngHeader(reader.device()), 32);
            refused.alsoHeld = DocumentPicture::maxDecodedBytes + 1;
            return refused;
        }
        Told one = toldByReader(reader);
        if (one.unreadable)
            return one;
        one.alsoHeld = text;
        return one;
    }
    if (decodesOnePicture(format)) {
        Told one = toldByReader(reader);
        if (one.unreadable)
            return one;
        if (format == "gif")
            one.widen(told(gifScreen(reader.device()), 32));
        else if (format == "bmp")
            one.widen(told(bmpRows(reader.device()), 32));
        else if (format == "tif" || format == "tiff")
            one.widen(told(tiffTile(reader.device()), 32));
        return one;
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
    const Told one = toldByReader(reader);
    return one.known() || one.unreadable ? one : nothingKnown();
}

} // namespace

int formatValueOf(QImageReader &reader)
{
    const QImage::Format told = reader.imageFormat();
    int value = 0;
    static_assert(sizeof value == sizeof told, "QImage::Format is an int");
    std::memcpy(&value, &told, sizeof value);
    return value;
}

bool decodesOnePicture(const QByteArray &format)
{
    // A file's suffix may name the reader: "jpg" and "tif" are the same ones.
    static const QList<QByteArray> formats{"bmp", "gif", "jpeg", "jpg",  "pbm",  "pgm", "png", "ppm",
                                           "tga", "tif", "tiff", "wbmp", "webp", "xbm", "xpm"};
    return formats.contains(format);
}

QByteArray bytesAt(QIODevice *device, qint64 at, qint64 length)
{
    if (!device || at < 0 || length <= 0 || length > std::numeric_limits<int>::max())
        return QByteArray();
    const auto *file = qobject_cast<const QFileDevice *>(device);
    const int handle = file && !(device->openMode() & QIODevice::WriteOnly) ? file->handle() : -1;
    if (handle < 0)
        return device->seek(at) ? device->read(length) : QByteArray();
    QByteArray bytes(int(length), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(handle, bytes.data() + done, size_t(length - done), off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(int(done));
    return bytes;
}

qint64 pngTextHeldBytes(QIODevice *device, qint64 start)
{
    if (!device || device->isSequential() || !device->isReadable())
        return -1;
    const qint64 kept = device->pos();
    qint64 text = 0;
    qint64 at = start + 8;
    while (text * pngTextCopies <= mostPngTextHeldBytes) {
        const QByteArray head = bytesAt(device, at, 8);
        if (head.size() < 8)
            break;
        const qint64 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(head.constData()));
        const QByteArray type = head.mid(4, 4);
        if (type == "IEND")
            break;
        const bool compressed = type == "zTXt" || type == "iTXt";
        if (type == "tEXt") {
            text += std::min(length, largestPngChunk);
        } else if (compressed && length <= largestPngChunk) {
            const QByteArray data = bytesAt(device, at + 8, length);
            int body = data.indexOf('\0') + 1; // after the keyword
            if (type == "zTXt") {
                body += 1; // the method
            } else if (body > 0 && body + 2 <= data.size()) {
                const bool inflated = data.at(body) != 0;
                body = data.indexOf('\0', body + 2) + 1; // after the language
                body = body > 0 ? data.indexOf('\0', body) + 1 : 0; // after the translated keyword
                if (!inflated) {
                    text += body > 0 ? data.size() - body : 0;
                    body = -1;
                }
            }
            if (body > 0 && body <= data.size())
                text += inflatedTextBytes(data.mid(body));
        }
        at += length + 12;
    }
    device->seek(kept);
    return text * pngTextCopies;
}

PngHeader pngBeforeDecoding(QIODevice *device, qint64 start)
{
    PngHeader refused;
    if (!device || device->isSequential() || !device->isReadable())
        return refused;
    const qint64 kept = device->pos();
    const auto readAt = [device](qint64 at, qint64 length) {
        return bytesAt(device, at, length);
    };
    const auto checked = [](const QByteArray &typeAndData, quint32 crc) {
        return quint32(crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size()))) == crc;
    };
    PngHeader told;
    const QByteArray head = readAt(start, 8 + 8 + 13 + 4);
    const auto at32 = [](const QByteArray &bytes, int at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
    };
    if (head.size() < 33 || !head.startsWith(pngSignature()) || at32(head, 8) != 13 || head.mid(12, 4) != "IHDR"
        || !checked(head.mid(12, 17), at32(head, 29))) {
        device->seek(kept);
        return refused;
    }
    // libpng's own checks of the header, and its limit on either side.
    constexpr quint32 mostSide = 1000000;
    const quint32 width = at32(head, 16);
    const quint32 height = at32(head, 20);
    const int depth = uchar(head.at(24));
    const int colourType = uchar(head.at(25));
    const bool depthFits = (colourType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16))
        || (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
        || ((colourType == 2 || colourType == 4 || colourType == 6) && (depth == 8 || depth == 16));
    if (width == 0 || height == 0 || width > mostSide || height > mostSide || !depthFits || head.at(26) != 0
        || head.at(27) != 0 || uchar(head.at(28)) > 1) {
        device->seek(kept);
        return refused;
    }
    // The chunks before the first IDAT that decide the format.
    int paletteEntries = -1;
    bool transparency = false;
    qint64 at = start + 33;
    for (int chunks = 0; chunks < 100000; ++chunks) {
        const QByteArray chunkHead = readAt(at, 8);
        if (chunkHead.size() < 8)
            break;
        const quint32 length = at32(chunkHead, 0);
        const QByteArray type = chunkHead.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "PLTE" && paletteEntries < 0 && length <= 3 * 256 + 3) {
            const QByteArray data = readAt(at + 8, qint64(length) + 4);
            if (data.size() == int(length) + 4 && checked(type + data.left(int(length)), at32(data, int(length)))
                && length % 3 == 0)
                paletteEntries = int(length / 3);
            else if (colourType == 3)
                paletteEntries = 1000; // the reader refuses it
        } else if (type == "PLTE" && colourType == 3) {
            paletteEntries = 1000;
        } else if (type == "tRNS" && length <= 256) {
            const QByteArray data = readAt(at + 8, qint64(length) + 4);
            const bool sound = data.size() == int(length) + 4 && checked(type + data.left(int(length)), at32(data, int(length)));
            // What libpng keeps of it: a palette's after the palette and no
            // longer than it, a grey or colour picture's of its one colour.
            transparency = transparency
                || (sound
                    && ((colourType == 0 && length == 2) || (colourType == 2 && length == 6)
                        || (colourType == 3 && paletteEntries > 0 && paletteEntries <= 256 && length > 0
                            && int(length) <= paletteEntries)));
        }
        at += qint64(length) + 12;
    }
    device->seek(kept);
    if (colourType == 3 && (paletteEntries <= 0 || paletteEntries > 256))
        return refused;
    told.size = QSize(int(width), int(height));
    switch (colourType) {
    case 0:
        told.format = depth == 1 ? QImage::Format_Mono
            : depth == 16        ? (transparency ? QImage::Format_RGBA64 : QImage::Format_Grayscale16)
            : depth == 8 && !transparency ? QImage::Format_Grayscale8
                                          : QImage::Format_Indexed8;
        break;
    case 3:
        told.format = depth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
        break;
    case 2:
        told.format = depth == 16 ? (transparency ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                  : (transparency ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        break;
    default:
        told.format = depth == 16 ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
        break;
    }
    return told;
}

qint64 Told::bytes() const
{
    const qint64 own = DocumentPicture::decodedBytes(size, bitsPerPixel);
    return own > std::numeric_limits<qint64>::max() - alsoHeld ? std::numeric_limits<qint64>::max() : own + alsoHeld;
}

void Told::widen(const Told &other)
{
    if (other.known() && (!known() || bytes() < other.bytes()))
        *this = other;
}

void Told::add(const Told &other)
{
    const qint64 most = std::numeric_limits<qint64>::max();
    const qint64 total = bytes() > most - other.bytes() ? most : bytes() + other.bytes();
    if (DocumentPicture::decodedBytes(other.size, other.bitsPerPixel)
        > DocumentPicture::decodedBytes(size, bitsPerPixel)) {
        size = other.size;
        bitsPerPixel = other.bitsPerPixel;
    }
    alsoHeld = total - DocumentPicture::decodedBytes(size, bitsPerPixel);
}

Told beforeDecoding(QImageReader &reader, Told *placed)
{
    Search search;
    if (placed) {
        *placed = told(QSize(0, 0), 32);
        search.placedByPage = placed;
    }
    return beforeDecodingIn(reader, search);
}

Told placedInSvg(const QByteArray &document, const QString &folder)
{
    Search search;
    return placedInSvgIn(document, folder, search);
}

} // namespace PictureSize
