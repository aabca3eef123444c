#pragma once

#include "common/PictureContainers.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

// Small files that decoders turn into far more memory than the picture they
// tell: built here, the large parts streamed through zlib, never held.
namespace PictureBlowUps {

// A progressive grey JPEG of a few hundred bytes whose frame tells
// side x side: its decoder keeps every coefficient of such a picture.
inline QByteArray progressiveGreyJpeg(quint16 side)
{
    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(grey);
    const int frame = bytes.indexOf(QByteArray::fromHex("ffc2"));
    if (frame < 0)
        return QByteArray();
    const QByteArray sides = PictureContainers::bigEndian(quint32(side) << 16 | side);
    bytes.replace(frame + 5, 4, sides);
    return bytes;
}

// A little-endian TIFF of side x side pixels in one deflated strip of zeros:
// RGB, or CMYK when `cmyk`.
inline QByteArray oneStripTiff(quint32 side, bool cmyk)
{
    using PictureContainers::littleEndian;
    const int samples = cmyk ? 4 : 3;
    QByteArray strip;
    z_stream stream{};
    deflateInit(&stream, 1);
    const QByteArray zeros(1 << 20, '\0');
    char out[1 << 16];
    qint64 left = qint64(side) * side * samples;
    int status = Z_OK;
    do {
        const qint64 now = std::min<qint64>(left, zeros.size());
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(now);
        left -= now;
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            status = deflate(&stream, flush);
            strip.append(out, int(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (left > 0);
    deflateEnd(&stream);
    (void)status;

    struct Entry
    {
        quint16 tag;
        quint16 type;
        quint32 count;
        quint32 value;
    };
    const quint32 entries = cmyk ? 12 : 11;
    const quint32 directoryAt = 8;
    const quint32 bitsAt = directoryAt + 2 + entries * 12 + 4;
    const quint32 stripAt = bitsAt + 8;
    QList<Entry> list{{256, 4, 1, side},
                      {257, 4, 1, side},
                      {258, 3, quint32(samples), bitsAt},
                      {259, 3, 1, 8}, // deflate
                      {262, 3, 1, cmyk ? 5u : 2u},
                      {273, 4, 1, stripAt},
                      {277, 3, 1, quint32(samples)},
                      {278, 4, 1, side},
                      {279, 4, 1, quint32(strip.size())},
                      {284, 3, 1, 1},
                      {339, 3, 1, 1}};
    if (cmyk)
        list.insert(10, {332, 3, 1, 1}); // ink set: CMYK
    QByteArray tiff("II*\0", 4);
    tiff += littleEndian(directoryAt, 4) + littleEndian(entries, 2);
    for (const Entry &entry : list) {
        tiff += littleEndian(entry.tag, 2) + littleEndian(entry.type, 2) + littleEndian(entry.count, 4);
        tiff += entry.type == 3 && entry.count == 1 ? littleEndian(entry.value, 2) + QByteArray(2, '\0')
                                                    : littleEndian(entry.value, 4);
    }
    tiff += littleEndian(0, 4);
    for (int i = 0; i < 4; ++i)
        tiff += littleEndian(8, 2);
    return tiff + strip;
}

// A small PNG carrying some 1 GB of compressed text.
inline QByteArray pngWithGigabyteOfText()
{
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return PictureContainers::pngWithText(png, 125, 8000000);
}

} // namespace PictureBlowUps
