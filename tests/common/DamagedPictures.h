#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

// JPEGs that the JPEG reader takes for pictures it can read and that stop
// before any picture: its answers about them are meaningless.
namespace DamagedPictures {

// The start and the end of a JPEG and nothing between them.
inline QByteArray fourByteJpeg()
{
    return QByteArray::fromHex("ffd8ffd9");
}

// A photo whose copy stopped inside its EXIF block.
inline QByteArray headerCutJpeg()
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray whole;
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG");
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0\x08\0\0\0", 8);
    exif += QByteArray::fromHex("0100" "1201" "0300" "01000000" "0100" "0000" "00000000");
    exif += QByteArray(400, '\0');
    QByteArray segment = QByteArray::fromHex("ffe1") + QByteArray(2, '\0') + exif;
    qToBigEndian<quint16>(quint16(exif.size() + 2), reinterpret_cast<uchar *>(segment.data() + 2));
    const QByteArray withExif = whole.left(2) + segment + whole.mid(2);
    return withExif.left(2 + 4 + 60);
}

} // namespace DamagedPictures
