/*
 * Turns requests, headers and picture descriptions into payload bytes on one side of the socket
 * and back into structures on the other. Each writer has a reader that takes the same fields in
 * the same order, with no tags between them, so the two must change together. The readers return
 * false on a short stream or a value out of range, and may have filled part of their output by
 * then. describe and applyDescription stand at either end of a picture's trip: one gathers what
 * belongs to an image besides its pixels, the other sets it on the image built over them.
 */
#include "io/PictureReaderProtocol.h"

#include <QColorSpace>
#include <QDataStream>
#include <QtEndian>

namespace PictureReaderProtocol {

namespace {

QDataStream &streamOn(QDataStream &stream)
{
    // Both ends must encode QSize, QString and the rest alike, so the version is fixed before the
    // first value goes in or out.
    stream.setVersion(QDataStream::Qt_5_15);
    return stream;
}

// Lists are sent as a count and their entries. Qt's own list reading
// reserves room for whatever count it reads first; from a reader that went
// wrong, that count could ask for any amount of memory here.
void writeColours(QDataStream &stream, const QVector<QRgb> &colours)
{
    // A fixed 32-bit count, since the width of a container's size differs between Qt 5 and Qt 6.
    stream << quint32(colours.size());
    for (const QRgb colour : colours)
        stream << quint32(colour);
}

bool readColours(QDataStream &stream, QVector<QRgb> *colours)
{
    quint32 count = 0;
    stream >> count;
    // An indexed image has at most 256 colours. A larger count is refused before the list is
    // touched, so the loop below appends at most 256 entries.
    if (stream.status() != QDataStream::Ok || count > 256)
        return false;
    colours->clear();
    for (quint32 i = 0; i < count; ++i) {
        quint32 colour = 0;
        stream >> colour;
        colours->append(colour);
    }
    // One check after the loop is enough: a stream that runs out keeps its error status, and the
    // reads after that give 0.
    return stream.status() == QDataStream::Ok;
}

void writeTexts(QDataStream &stream, const QStringList &texts)
{
    stream << quint32(texts.size());
    for (const QString &text : texts)
        stream << text;
}

bool readTexts(QDataStream &stream, QStringList *texts)
{
    quint32 count = 0;
    stream >> count;
    // Each string takes at least its 4-byte length.
    const qint64 left = stream.device() ? stream.device()->bytesAvailable() : 0;
    // Widened to 64 bits first, as a large count times 4 would wrap in 32. With 16 bytes left, a
    // count of 4 passes and 5 is refused, since it needs 20.
    if (stream.status() != QDataStream::Ok || qint64(count) * 4 > left)
        return false;
    texts->clear();
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QString text;
        stream >> text;
        texts->append(text);
    }
    return stream.status() == QDataStream::Ok;
}

} // namespace

QByteArray readyAnswer()
{
    // Plain bytes with no stream encoding, so that the check is a comparison of the whole payload.
    return QByteArrayLiteral("ready");
}

bool isReadyAnswer(const QByteArray &payload)
{
    return payload == readyAnswer();
}

QByteArray sourceRequest(Request kind, const SourceRequest &request)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    const PictureDecoder::Source &source = request.source;
    // The source's own bytes are not written, only their count. The sender must attach the
    // descriptors in the order SourceRequest gives, as nothing in the payload numbers them.
    streamOn(stream) << quint8(kind) << source.path << source.format << source.contentDecidesFormat
                     << source.autoTransform << source.onWhite << source.handedFormat << source.folder << request.byteCount
                     << quint32(request.files.size());
    for (const HandedFile &file : request.files)
        stream << file.name << file.absolutePath;
    return payload;
}

QByteArray readRequest(const QSize &scaledSize)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // Nine bytes: one for the kind, then width and height of four each. An invalid size goes
    // through as it is, with its negative values.
    streamOn(stream) << quint8(Request::Read) << scaledSize;
    return payload;
}

bool parseRequest(const QByteArray &payload, Request *kind, SourceRequest *request, QSize *scaledSize)
{
    QDataStream stream(payload);
    quint8 value = 0;
    streamOn(stream) >> value;
    *kind = Request(value);
    // The kind has quint8 beneath it, so an unknown value such as 9 is held as it came and ends in
    // the default case.
    switch (*kind) {
    case Request::Open:
    case Request::Format: {
        PictureDecoder::Source &source = request->source;
        quint32 files = 0;
        stream >> source.path >> source.format >> source.contentDecidesFormat >> source.autoTransform
            >> source.onWhite >> source.handedFormat >> source.folder >> request->byteCount >> files;
        // Checked before any file is read, so the count cannot make the list grow past what one
        // message can hand over. A byteCount of -1 is allowed, as it means no bytes; 0 means an
        // empty memory file.
        if (stream.status() != QDataStream::Ok || files > quint32(mostHandedFiles) || request->byteCount < -1)
            return false;
        request->files.clear();
        for (quint32 i = 0; i < files && stream.status() == QDataStream::Ok; ++i) {
            HandedFile file;
            stream >> file.name >> file.absolutePath;
            request->files.append(file);
        }
        break;
    }
    case Request::Read:
        stream >> *scaledSize;
        break;
    default:
        return false;
    }
    // Bytes left over are refused too: a Read followed by anything after its size is no valid
    // request.
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

namespace {

void writeTold(QDataStream &stream, const PictureSize::Told &told)
{
    stream << told.size << qint32(told.bitsPerPixel) << told.alsoHeld << told.unreadable;
}

bool readTold(QDataStream &stream, PictureSize::Told *told)
{
    qint32 bitsPerPixel = 32;
    stream >> told->size >> bitsPerPixel >> told->alsoHeld >> told->unreadable;
    told->bitsPerPixel = bitsPerPixel;
    // Depths from 1 to 64 pass. The range is tested on the value as it was sent.
    return stream.status() == QDataStream::Ok && bitsPerPixel > 0 && bitsPerPixel <= 64 && told->alsoHeld >= 0;
}

} // namespace

QByteArray headerAnswer(const PictureDecoder::Header &header)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << header.canRead << header.format << header.errorString;
    writeTold(stream, header.told);
    writeTold(stream, header.placed);
    return payload;
}

bool parseHeader(const QByteArray &payload, PictureDecoder::Header *header)
{
    QDataStream stream(payload);
    streamOn(stream) >> header->canRead >> header->format >> header->errorString;
    // The first three fields need no check of their own: an error there stays in the stream's
    // status, which readTold looks at.
    return readTold(stream, &header->told) && readTold(stream, &header->placed);
}

// Expects a fresh Picture: texts are appended, and the profile is left alone where the image has
// no valid colour space. The outcome fields (decoded, memoryShort, errorString, bytes, endsEarly)
// are the caller's to set.
void describe(const QImage &image, Picture *picture)
{
    picture->width = image.width();
    picture->height = image.height();
    picture->bytesPerLine = image.bytesPerLine();
    picture->format = image.format();
    picture->dotsPerMeterX = image.dotsPerMeterX();
    picture->dotsPerMeterY = image.dotsPerMeterY();
    picture->offset = image.offset();
    picture->colorTable = image.colorTable();
    if (image.colorSpace().isValid())
        picture->iccProfile = image.colorSpace().iccProfile();
    int textBytes = 0;
    for (const QString &key : image.textKeys()) {
        const QString value = image.text(key);
        textBytes += (key.size() + value.size()) * 2;
        // Counts two bytes for each UTF-16 unit: a key of 5 and a value of 20 add 50. The pair
        // that crosses the bound is dropped with those after it, so the list holds whole pairs.
        if (textBytes > mostTextBytes)
            break;
        picture->text << key << value;
    }
}

QByteArray pictureAnswer(const Picture &picture)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << picture.decoded << picture.memoryShort << picture.errorString << picture.width << picture.height
                     << picture.bytesPerLine << picture.format << picture.dotsPerMeterX << picture.dotsPerMeterY
                     << picture.offset;
    writeColours(stream, picture.colorTable);
    stream << picture.iccProfile;
    writeTexts(stream, picture.text);
    stream << picture.bytes << picture.endsEarly;
    return payload;
}

bool parsePicture(const QByteArray &payload, Picture *picture)
{
    QDataStream stream(payload);
    streamOn(stream) >> picture->decoded >> picture->memoryShort >> picture->errorString >> picture->width >> picture->height
        >> picture->bytesPerLine >> picture->format >> picture->dotsPerMeterX >> picture->dotsPerMeterY
        >> picture->offset;
    if (!readColours(stream, &picture->colorTable))
        return false;
    stream >> picture->iccProfile;
    if (!readTexts(stream, &picture->text))
        return false;
    stream >> picture->bytes >> picture->endsEarly;
    // An odd count would leave a key without its value.
    return stream.status() == QDataStream::Ok && picture->text.size() % 2 == 0;
}

// Width, height, line length and format are not applied here: the image must have been built with
// them already. An empty colour table or profile leaves the image's own in place.
void applyDescription(const Picture &picture, QImage &image)
{
    image.setDotsPerMeterX(picture.dotsPerMeterX);
    image.setDotsPerMeterY(picture.dotsPerMeterY);
    image.setOffset(picture.offset);
    if (!picture.colorTable.isEmpty())
        image.setColorTable(picture.colorTable);
    if (!picture.iccProfile.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(picture.iccProfile));
    for (int i = 0; i + 1 < picture.text.size(); i += 2)
        image.setText(picture.text.at(i), picture.text.at(i + 1));
}

} // namespace PictureReaderProtocol
