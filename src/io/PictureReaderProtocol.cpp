#include "io/PictureReaderProtocol.h"

#include <QColorSpace>
#include <QDataStream>
#include <QtEndian>

namespace PictureReaderProtocol {

namespace {

QDataStream &streamOn(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_5_15);
    return stream;
}

} // namespace

QByteArray framed(const QByteArray &payload)
{
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), reinterpret_cast<uchar *>(message.data()));
    return message + payload;
}

bool takeMessage(QByteArray &buffer, QByteArray *payload, bool *broken)
{
    *broken = false;
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(buffer.constData()));
    if (length > mostMessageBytes) {
        *broken = true;
        return false;
    }
    if (quint32(buffer.size() - 4) < length)
        return false;
    *payload = buffer.mid(4, int(length));
    buffer.remove(0, int(length) + 4);
    return true;
}

QByteArray openRequest(const PictureDecoder::Source &source)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << quint8(Request::Open) << source.path << source.bytes << source.format
                     << source.contentDecidesFormat << source.autoTransform << source.onWhite
                     << source.handedFormat;
    return payload;
}

QByteArray readRequest(const QSize &scaledSize)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << quint8(Request::Read) << scaledSize;
    return payload;
}

QByteArray mappedRequest()
{
    return QByteArray(1, char(Request::Mapped));
}

bool parseRequest(const QByteArray &payload, Request *kind, PictureDecoder::Source *source, QSize *scaledSize)
{
    QDataStream stream(payload);
    quint8 value = 0;
    streamOn(stream) >> value;
    *kind = Request(value);
    switch (*kind) {
    case Request::Open:
        stream >> source->path >> source->bytes >> source->format >> source->contentDecidesFormat
            >> source->autoTransform >> source->onWhite >> source->handedFormat;
        break;
    case Request::Read:
        stream >> *scaledSize;
        break;
    case Request::Mapped:
        break;
    default:
        return false;
    }
    return stream.status() == QDataStream::Ok;
}

QByteArray headerAnswer(const PictureDecoder::Header &header)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << header.canRead << header.format << header.errorString << header.told.size
                     << qint32(header.told.bitsPerPixel) << header.told.alsoHeld << header.told.unreadable;
    return payload;
}

bool parseHeader(const QByteArray &payload, PictureDecoder::Header *header)
{
    QDataStream stream(payload);
    qint32 bitsPerPixel = 32;
    streamOn(stream) >> header->canRead >> header->format >> header->errorString >> header->told.size
        >> bitsPerPixel >> header->told.alsoHeld >> header->told.unreadable;
    header->told.bitsPerPixel = bitsPerPixel;
    return stream.status() == QDataStream::Ok && bitsPerPixel > 0 && bitsPerPixel <= 64
        && header->told.alsoHeld >= 0;
}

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
                     << picture.offset << picture.colorTable << picture.iccProfile << picture.text
                     << picture.descriptor << picture.bytes;
    return payload;
}

bool parsePicture(const QByteArray &payload, Picture *picture)
{
    QDataStream stream(payload);
    streamOn(stream) >> picture->decoded >> picture->memoryShort >> picture->errorString >> picture->width >> picture->height
        >> picture->bytesPerLine >> picture->format >> picture->dotsPerMeterX >> picture->dotsPerMeterY
        >> picture->offset >> picture->colorTable >> picture->iccProfile >> picture->text >> picture->descriptor
        >> picture->bytes;
    return stream.status() == QDataStream::Ok && picture->colorTable.size() <= 256
        && picture->text.size() % 2 == 0;
}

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
