#pragma once

#include "document/CutLayer.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PlotProperties.h"
#include "engrave/ImageEngraveSettings.h"
#include "io/DocumentFormat.h"
#include "io/FileController.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <utility>

// Document files written value by value, for versions and faults that the
// program's writer never produces.
class HandMadeDocument
{
public:
    explicit HandMadeDocument(int streamVersion = DocumentFormat::streamVersion)
        : out(&bytes, QIODevice::WriteOnly)
    {
        out.setVersion(streamVersion);
        out.setByteOrder(QDataStream::BigEndian);
    }

    QByteArray bytes;
    QDataStream out;

    void header(quint16 version, const QList<CutLayer> &layers, qint32 activePalette,
                qint32 magic = DocumentFormat::documentMagic)
    {
        out << magic << version << qint32(layers.size());
        for (const CutLayer &layer : layers)
            writeCutLayer(out, layer, &version);
        out << activePalette;
    }

    // The item header of a plot object at a position, with the default settings record.
    void itemHeader(quint16 version, QPointF pos = QPointF(), qint32 paletteIndex = 0, double z = 0.0,
                    bool visible = true, bool hidden = false, bool locked = false, bool withProperties = true,
                    const QTransform &transform = QTransform())
    {
        out << pos << transform << z << visible << true << paletteIndex << withProperties;
        if (withProperties)
            out << *defaultPlotProperties;
        if (version >= DocumentFormat::hiddenLockedVersion)
            out << hidden << locked;
    }

    void pathRecord(quint16 version, const QPainterPath &path, QPointF pos = QPointF(), qint32 paletteIndex = 0,
                    double z = 0.0)
    {
        out << qint32(DocumentFormat::pathType);
        itemHeader(version, pos, paletteIndex, z);
        out << path;
        if (version >= DocumentFormat::vectorNetworkVersion)
            out << false;
    }

    // A picture item's record of the current version: its two pictures as
    // the given PNG files, default engraving settings.
    void imageRecord(const QByteArray &firstPng, const QByteArray &currentPng, QPointF pos = QPointF(),
                     double z = 0.0, const QTransform &transform = QTransform(),
                     const QString &sourceName = QStringLiteral("photo.png"))
    {
        const quint16 version = DocumentFormat::formatVersion;
        out << qint32(DocumentFormat::imageType);
        itemHeader(version, pos, 0, z, true, false, false, true, transform);
        out << sourceName;
        for (const QByteArray &png : {firstPng, currentPng}) {
            out << qint32(1);
            out.writeRawData(png.constData(), png.size());
        }
        out << ImageEngraveSettings();
    }

    // A group record's start: what follows are its members' records.
    void groupStart(quint16 version, qint32 memberCount, qint32 paletteIndex = 0)
    {
        out << qint32(DocumentFormat::groupType);
        itemHeader(version, QPointF(), paletteIndex, 0.0, true, false, false, false);
        out << memberCount;
    }
};

inline QPainterPath squarePath(double x = 0, double y = 0, double side = 10)
{
    QPainterPath path;
    path.addRect(x, y, side, side);
    return path;
}

inline CutLayer layerWithIndex(int paletteIndex, const QString &name = QString())
{
    CutLayer layer = CutLayer::newLayer(paletteIndex);
    layer.name = name;
    return layer;
}

// A complete PNG file whose header declares the size; its pixel data is a
// token that no decoder gets to.
inline QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        QByteArray body(type, 4);
        body += data;
        QDataStream s(&png, QIODevice::Append);
        s << quint32(data.size());
        s.writeRawData(body.constData(), body.size());
        s << quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    };
    QByteArray ihdr;
    {
        QDataStream s(&ihdr, QIODevice::WriteOnly);
        s << width << height << quint8(8) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    }
    chunk("IHDR", ihdr);
    chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    chunk("IEND", QByteArray());
    return png;
}

// A real, valid PNG file whose rows all hold one pattern of bytes (zero
// bytes when none is given), as large as its header says and packed as
// tightly as deflate packs such rows, so that it passes for the real picture
// it is. One deflate segment of rows, ended by a full flush, refers to
// nothing before it, so the segment repeated is a valid stream of many rows,
// made in the time one takes.
inline QByteArray uniformPng(quint32 width, quint32 height, quint8 colourType, quint8 bitDepth,
                             const QByteArray &pattern = QByteArray(1, '\0'))
{
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const quint64 rowBytes = 1 + (quint64(width) * channels * bitDepth + 7) / 8;
    const quint64 rowsPerSegment = std::max<quint64>(1, (quint64(4) << 20) / rowBytes);
    QByteArray row(int(rowBytes), '\0'); // filter byte 0: the row as it stands
    for (int i = 1; i < row.size(); ++i)
        row[i] = pattern.at((i - 1) % pattern.size());
    const auto segmentOf = [&row](quint64 rows) {
        const QByteArray raw = row.repeated(int(rows));
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(int(deflateBound(&z, uLong(raw.size()))) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(int(out.size() - z.avail_out));
        deflateEnd(&z);
        return std::make_pair(out, adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(raw.constData()),
                                           uInt(raw.size())));
    };
    QByteArray idat("\x78\xda", 2);
    uLong adler = adler32(0, nullptr, 0);
    const auto full = segmentOf(rowsPerSegment);
    for (quint64 row = 0; row < height; row += rowsPerSegment) {
        const quint64 rows = std::min<quint64>(rowsPerSegment, height - row);
        const auto segment = rows == rowsPerSegment ? full : segmentOf(rows);
        idat += segment.first;
        adler = adler32_combine(adler, segment.second, z_off_t(rows * rowBytes));
    }
    idat += QByteArray("\x03\x00", 2); // an empty final block
    {
        QDataStream s(&idat, QIODevice::Append);
        s << quint32(adler);
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        QDataStream s(&png, QIODevice::Append);
        s << quint32(data.size());
        s.writeRawData(type, 4);
        s.writeRawData(data.constData(), data.size());
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        s << quint32(crc);
    };
    QByteArray ihdr;
    {
        QDataStream s(&ihdr, QIODevice::WriteOnly);
        s << width << height << bitDepth << colourType << quint8(0) << quint8(0) << quint8(0);
    }
    chunk("IHDR", ihdr);
    chunk("IDAT", idat);
    chunk("IEND", QByteArray());
    return png;
}

// A 4 x 4 picture of one colour as a PNG file stored without compression:
// every such file is of one length, whatever the colour.
inline QByteArray storedSmallPng(QRgb colour)
{
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !small.save(&buffer, "png", 100))
        return QByteArray();
    return png;
}

// The record of a picture item whose first picture is the given PNG file.
inline void imageRecordWithPng(HandMadeDocument &file, quint16 version, const QByteArray &png)
{
    file.out << qint32(DocumentFormat::imageType);
    file.itemHeader(version);
    file.out << QStringLiteral("picture.png") << qint32(1);
    file.out.writeRawData(png.constData(), png.size());
    QImage current(2, 2, QImage::Format_RGB32);
    current.fill(Qt::white);
    file.out << current;
    if (version >= DocumentFormat::engraveSettingsVersion)
        file.out << ImageEngraveSettings();
}

// Settings unlike the defaults in every field.
inline PlotProperties customSettings()
{
    PlotProperties p;
    p.name = QStringLiteral("Birch");
    p.infill = {210.0, 150.0, 35.5, 15000, 80, 300, 0, 4, -0.2, 0, 0};
    p.outline = {14.0, 180.0, 60.0, 22.0, 18000, 3, 0.5};
    return p;
}

// One record in a given revision of the older form, written field by field.
inline void writeOlderHeader(QDataStream &out, int revision, int type, const PlotProperties &p,
                             const QTransform &transform, qint8 renderFlags = 1, bool visible = true,
                             bool selectable = true)
{
    out << qint32(type) << QString() << transform << renderFlags << p.name;
    const InfillSettings &in = p.infill;
    out << in.engraveSpeed << in.infillTravelSpeed << in.infillPower << in.infillFrequency << in.dotTime
        << in.scanlinesPerInch << in.endToEnd << in.drawPattern << in.reverseOffset << in.bandSelection;
    if (revision >= 108)
        out << qint32(0);
    const OutlineSettings &o = p.outline;
    out << o.cutSpeed << o.outlineTravelSpeed << o.maxPower;
    if (revision >= 104)
        out << o.minPower;
    out << o.outlineFrequency << o.passes << o.zStepPerPass;
    out << visible << selectable << qint32(0) << qint32(0) << qint32(0) << qint32(0);
}

inline void writeOlderShape(QDataStream &out, int revision, const QPainterPath &path, const QTransform &transform)
{
    writeOlderHeader(out, revision, DocumentFormat::drawingType, customSettings(), transform);
    out << path << qint8(0) << qint8(0);
}

// A picture record of the older form whose first picture is the given PNG file.
inline void writeOlderPicture(QDataStream &out, int revision, const QByteArray &png)
{
    writeOlderHeader(out, revision, DocumentFormat::imageType, customSettings(), QTransform());
    out << qint32(1);
    out.writeRawData(png.constData(), png.size());
    QImage current(2, 2, QImage::Format_RGB32);
    current.fill(Qt::white);
    out << current;
}

inline QByteArray olderStreamBytes(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(DocumentFormat::olderStreamVersion);
    write(out);
    return bytes;
}

// The scene's document items, bottom to top.
inline QList<QGraphicsItem *> documentItems(const HV_QGraphicsScene &scene)
{
    QList<QGraphicsItem *> items;
    for (QGraphicsItem *item : scene.plotObjects(Qt::AscendingOrder)) {
        if (isDocumentItem(item))
            items.append(item);
    }
    return items;
}

// A document of `items` picture items, each of two different RGB pictures
// of side x side pixels (every current picture edited, as it were), all
// pictures of the document different: none is shared on opening. Made
// without decoding any: each PNG is of one colour.
inline QByteArray documentOfDifferentPictures(int items, quint32 side)
{
    HandMadeDocument document;
    document.header(DocumentFormat::formatVersion, {}, 0);
    for (int item = 0; item < items; ++item) {
        QByteArray pngs[2];
        for (int picture = 0; picture < 2; ++picture) {
            const int shade = item * 2 + picture + 1;
            const char colour[3] = {char(shade), char(100), char(200 - shade)};
            pngs[picture] = uniformPng(side, side, 2, 8, QByteArray(colour, 3));
        }
        document.imageRecord(pngs[0], pngs[1], QPointF(item * 100.0, 0), item, QTransform::fromScale(0.01, 0.01),
                             QStringLiteral("photo%1.png").arg(item));
    }
    return document.bytes;
}

// A document of one picture item whose picture takes its reader seconds:
// 16000 x 16000 with alpha, 1 GB decoded from 1 MB.
inline QByteArray documentOfALargePicture()
{
    const QByteArray png = uniformPng(16000, 16000, 6, 8, QByteArray("\x14\x28\x3c\xff", 4));
    HandMadeDocument document;
    document.header(DocumentFormat::formatVersion, {}, 0);
    document.imageRecord(png, png, QPointF(), 0.0, QTransform::fromScale(0.01, 0.01));
    return document.bytes;
}
