#pragma once

#include "document/CutLayer.h"
#include "document/PlotProperties.h"
#include "io/DocumentFormat.h"

#include <QByteArray>
#include <QDataStream>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <zlib.h>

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
                    bool visible = true, bool hidden = false, bool locked = false, bool withProperties = true)
    {
        out << pos << QTransform() << z << visible << true << paletteIndex << withProperties;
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
