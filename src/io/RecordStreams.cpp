#include "io/RecordStreams.h"

#include "io/DocumentFormat.h"

#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QIODevice>
#include <QPainterPath>
#include <QtEndian>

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

bool readBoundedImage(QDataStream &stream, QImage &image)
{
    if (stream.status() != QDataStream::Ok)
        return false;
    QIODevice *device = stream.device();
    quint32 flag = 0;
    if (!peekCount(stream, flag)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    if (flag != 0) {
        // The picture follows the flag as a complete PNG file; its header
        // tells the size before anything is decoded.
        const qint64 start = device->pos();
        QSize size;
        {
            device->seek(start + 4);
            QImageReader reader(device, "png");
            size = reader.size();
        }
        if (!device->seek(start))
            return refuse(stream);
        if (size.isValid() && qint64(size.width()) * size.height() > DocumentFormat::maxPicturePixels)
            return refuse(stream);
    }
    stream >> image;
    return stream.status() == QDataStream::Ok;
}
