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
