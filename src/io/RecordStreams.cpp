#include "io/RecordStreams.h"

#include "document/DocumentPicture.h"
#include "io/DocumentFormat.h"
#include "io/PictureReader.h"
#include "io/PictureSize.h"

#include <QDataStream>
#include <QImage>
#include <QIODevice>
#include <QPainterPath>
#include <QtEndian>

#include <cstring>
#include <limits>

qint64 bytesLeft(const QDataStream &stream)
{
    const QIODevice *device = stream.device();
    return device ? device->bytesAvailable() : 0;
}

namespace {

bool peekCount(QDataStream &stream, quint32 &count)
{
    uchar raw[4];
    QIODevice *device = stream.device();
    if (!device || device->peek(reinterpret_cast<char *>(raw), 4) != 4)
        return false;
    count = stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(raw)
                                                         : qFromLittleEndian<quint32>(raw);
    return true;
}

bool refuse(QDataStream &stream)
{
    stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

} // namespace

bool readBoundedPath(QDataStream &stream, QPainterPath &path)
{
    if (stream.status() != QDataStream::Ok)
        return false;
    quint32 count = 0;
    if (!peekCount(stream, count)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    if (qint64(count) * DocumentFormat::minPathElementBytes > bytesLeft(stream) - 4)
        return refuse(stream);
    stream >> path;
    return stream.status() == QDataStream::Ok;
}

namespace {

// Declared raw bytes of a PNG file: its rows as its header sizes them, each
// with its filter byte. Zero when the bytes are no PNG header.
quint64 declaredPngRawBytes(const uchar *png)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (memcmp(png, signature, 8) != 0 || qFromBigEndian<quint32>(png + 8) != 13 || memcmp(png + 12, "IHDR", 4) != 0)
        return 0;
    const quint32 width = qFromBigEndian<quint32>(png + 16);
    const quint32 height = qFromBigEndian<quint32>(png + 20);
    const quint32 bitDepth = png[24];
    quint32 channels = 0;
    switch (png[25]) {
    case 0: channels = 1; break; // grey
    case 2: channels = 3; break; // RGB
    case 3: channels = 1; break; // palette
    case 4: channels = 2; break; // grey and alpha
    case 6: channels = 4; break; // RGBA
    default: return 0;
    }
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || bitDepth == 0 || bitDepth > 16)
        return 0;
    const quint64 rowBytes = 1 + (quint64(width) * channels * bitDepth + 7) / 8;
    if (quint64(height) > std::numeric_limits<quint64>::max() / rowBytes)
        return std::numeric_limits<quint64>::max();
    return rowBytes * height;
}

// What the PNG at the device's position declares, checked before a byte of
// it is decoded. Its raw rows can be no more than deflate's best ratio
// times the bytes that are left; its decoded picture no larger than a
// document may hold.
bool pngDeclarationHolds(QIODevice *device, QSize *tooLarge, qint64 *held = nullptr, QSize *told = nullptr)
{
    uchar header[29];
    if (device->peek(reinterpret_cast<char *>(header), sizeof header) != qint64(sizeof header))
        return false;
    const quint64 raw = declaredPngRawBytes(header);
    const qint64 left = device->bytesAvailable();
    if (raw == 0 || left <= 0 || raw > quint64(left) * DocumentFormat::maxPngInflation)
        return false;

    const qint64 start = device->pos();
    // The reader keeps a PNG's text as soon as it reads the header; a
    // document's own pictures carry none to speak of.
    const qint64 text = PictureSize::pngTextHeldBytes(device, start);
    if (text < 0 || text > PictureSize::mostPngTextHeldBytes)
        return false;
    // What the reader the stream decodes with tells of the same bytes, read
    // here without handing them to it.
    const PictureSize::PngHeader png = PictureSize::pngBeforeDecoding(device, start);
    const QSize size = png.size;
    const QImage::Format format = png.format;
    if (!device->seek(start) || !size.isValid())
        return false;
    if (!DocumentPicture::fits(size, format)
        || DocumentPicture::decodedBytes(size, DocumentPicture::depthOf(format)) > DocumentPicture::maxDecodedBytes - text) {
        if (tooLarge && !tooLarge->isValid())
            *tooLarge = size;
        return false;
    }
    if (held)
        *held = DocumentPicture::decodedBytes(size, DocumentPicture::depthOf(format)) + text;
    if (told)
        *told = size;
    return true;
}

// Moves the device from the start of a PNG file past its last chunk (IEND),
// where the PNG reader ends: false when the chunks run past the device.
bool passPngChunks(QIODevice *device)
{
    qint64 position = device->pos() + 8;
    const qint64 end = device->size();
    for (;;) {
        const QByteArray head = PictureSize::bytesAt(device, position, 8);
        if (head.size() != 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(head.constData()));
        if (length > 0x7FFFFFFFu)
            return false;
        position += 12 + qint64(length);
        if (position > end)
            return false;
        if (memcmp(head.constData() + 4, "IEND", 4) == 0)
            return device->seek(position);
    }
}

} // namespace

namespace {

// The flag before a stored picture, left unread: false, the stream marked,
// when the stream has failed or ends before it.
bool peekPictureFlag(QDataStream &stream, quint32 &flag)
{
    if (stream.status() != QDataStream::Ok)
        return false;
    if (!peekCount(stream, flag)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

// The PNG file at the device's position, whole, the device left past it
// where the PNG reader ends; empty when its chunks run past the device.
QByteArray storedPng(QIODevice *device)
{
    const qint64 start = device->pos();
    if (!passPngChunks(device))
        return QByteArray();
    const qint64 end = device->pos();
    if (end - start > std::numeric_limits<int>::max() || !device->seek(start))
        return QByteArray();
    const QByteArray png = device->read(end - start);
    return png.size() == end - start ? png : QByteArray();
}

} // namespace

bool readBoundedImage(QDataStream &stream, QImage &image, QSize *tooLarge, QString *readerFailure,
                      PictureReader *reader)
{
    QIODevice *device = stream.device();
    quint32 flag = 0;
    if (!peekPictureFlag(stream, flag))
        return false;
    if (flag != 0) {
        // The picture follows the flag as a complete PNG file.
        const qint64 start = device->pos();
        const bool holds = device->seek(start + 4) && pngDeclarationHolds(device, tooLarge);
        if (!device->seek(start + 4) || !holds)
            return refuse(stream);
        // Decoded by the picture reader, from the very bytes just measured.
        PictureReader::Source source;
        source.bytes = storedPng(device);
        source.format = "png";
        if (source.bytes.isEmpty())
            return refuse(stream);
        // Without the read's own reader, one of the picture's own.
        PictureReader own;
        BoundedPicture read = (reader ? *reader : own).readBounded(source);
        if (read.outcome == BoundedPicture::TooLarge && tooLarge && !tooLarge->isValid())
            *tooLarge = read.size;
        if (read.outcome == BoundedPicture::NoReader && readerFailure)
            *readerFailure = read.errorString;
        if (read.outcome != BoundedPicture::Read)
            return refuse(stream);
        image = std::move(read.image);
        return true;
    }
    stream >> image;
    return stream.status() == QDataStream::Ok;
}

bool skipBoundedImage(QDataStream &stream, qint64 &toldBytes, QSize *tooLarge, QSize *toldSize)
{
    toldBytes = 0;
    if (toldSize)
        *toldSize = QSize();
    QIODevice *device = stream.device();
    quint32 flag = 0;
    if (!peekPictureFlag(stream, flag))
        return false;
    const qint64 start = device->pos();
    if (flag == 0)
        return device->seek(start + 4) || refuse(stream);
    const bool holds = device->seek(start + 4) && pngDeclarationHolds(device, tooLarge, &toldBytes, toldSize)
        && device->seek(start + 4) && passPngChunks(device);
    return holds || refuse(stream);
}
