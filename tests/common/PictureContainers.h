#pragma once

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

// Picture files that hold another picture, built from the rules of their
// formats: each reader of these tells a size other than the one it decodes,
// or none at all.
namespace PictureContainers {

inline QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

inline QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
    return bytes;
}

// A PNG-style chunk (MNG shares the form): length, type, data and CRC.
inline QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    return bigEndian(quint32(data.size())) + body + bigEndian(crc);
}

// An ICO (type 1) or CUR (type 2) whose one directory entry says 16 x 16 and
// holds the PNG, after `gap` bytes of nothing.
inline QByteArray icoOf(const QByteArray &png, quint16 type = 1, int gap = 0)
{
    QByteArray icon = littleEndian(0, 2) + littleEndian(type, 2) + littleEndian(1, 2);
    icon += QByteArray("\x10\x10\x00\x00", 4) + littleEndian(1, 2) + littleEndian(32, 2);
    icon += littleEndian(quint32(png.size()), 4) + littleEndian(quint32(6 + 16 + gap), 4);
    return icon + QByteArray(gap, '\0') + png;
}

// An ICNS whose one entry ("ic10") is the PNG.
inline QByteArray icnsOf(const QByteArray &png)
{
    const QByteArray entry = "ic10" + bigEndian(quint32(8 + png.size())) + png;
    return "icns" + bigEndian(quint32(8 + entry.size())) + entry;
}

// An MNG of a 16 x 16 frame whose one image is the PNG.
inline QByteArray mngOf(const QByteArray &png)
{
    QByteArray header;
    for (quint32 value : {16u, 16u, 1u, 1u, 1u, 1u, 0u})
        header += bigEndian(value);
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + chunk("MHDR", header) + png.mid(8) + chunk("MEND", QByteArray());
}

// A GIF whose logical screen is width x height around one 1 x 1 frame.
inline QByteArray gifScreenOf(quint16 width, quint16 height)
{
    return QByteArray("GIF89a") + littleEndian(width, 2) + littleEndian(height, 2)
           + QByteArray("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9) + ","
           + littleEndian(0, 4) + littleEndian(1, 2) + littleEndian(1, 2) + QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

// The 54 header bytes of a 32-bit BMP whose rows run top down (a negative
// height), and no rows.
inline QByteArray bmpTopDownHeader(quint32 width, quint32 height)
{
    return QByteArray("BM") + littleEndian(54, 4) + littleEndian(0, 4) + littleEndian(54, 4) + littleEndian(40, 4)
           + littleEndian(width, 4) + littleEndian(quint32(-qint32(height)), 4) + littleEndian(1, 2)
           + littleEndian(32, 2) + QByteArray(24, '\0');
}

// A little-endian TIFF of a 16 x 16 grey page stored as one tile of
// tile x tile pixels, of which no byte is there.
inline QByteArray tiffWithTile(quint32 tile)
{
    const auto entry = [](quint16 tag, quint16 type, quint32 value) {
        return littleEndian(tag, 2) + littleEndian(type, 2) + littleEndian(1, 4) + littleEndian(value, 4);
    };
    QByteArray directory = littleEndian(10, 2);
    directory += entry(256, 4, 16) + entry(257, 4, 16) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1);
    directory += entry(277, 3, 1) + entry(322, 4, tile) + entry(323, 4, tile) + entry(324, 4, 200)
                 + entry(325, 4, tile * tile);
    return QByteArray("II*\0", 4) + littleEndian(8, 4) + directory + littleEndian(0, 4);
}

// The PNG with `count` compressed text chunks put after its header, each of
// `bytes` letters once inflated.
inline QByteArray pngWithText(const QByteArray &png, int count, int bytes)
{
    const QByteArray letters(bytes, 'a');
    uLongf packedSize = compressBound(uLong(letters.size()));
    QByteArray packed(int(packedSize), '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef *>(letters.constData()), uLong(letters.size()), 9);
    packed.resize(int(packedSize));
    const QByteArray text = chunk("zTXt", QByteArray("Comment\0\0", 9) + packed);
    const int afterHeader = 8 + 25;
    return png.left(afterHeader) + text.repeated(count) + png.mid(afterHeader);
}

// An SVG page of `side` whose one image element links `link` (whole, as
// written), with a small square beside it when `withPath`.
inline QByteArray svgPlacing(const QByteArray &link, bool withPath = true, const QByteArray &side = "100mm")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + side
           + "\" height=\"" + side + "\" viewBox=\"0 0 100 100\">"
           + (withPath ? QByteArray("<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\" fill=\"none\" stroke=\"black\"/>")
                       : QByteArray())
           + "<image x=\"0\" y=\"0\" width=\"50\" height=\"50\" xlink:href=\"" + link + "\"/></svg>";
}

inline QByteArray dataLink(const QByteArray &mime, const QByteArray &bytes)
{
    return "data:" + mime + ";base64," + bytes.toBase64();
}

} // namespace PictureContainers
