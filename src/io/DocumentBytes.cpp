#include "io/DocumentBytes.h"

#include <QImageWriter>
#include <QIODevice>

DocumentBytes::DocumentBytes(int streamVersion)
    : m_buffer(&m_bytes)
{
    m_buffer.open(QIODevice::WriteOnly);
    m_stream.setDevice(&m_buffer);
    m_stream.setVersion(streamVersion);
    m_stream.setByteOrder(QDataStream::BigEndian);
}

void DocumentBytes::writePicture(const QImage &picture)
{
    if (picture.isNull()) {
        m_stream << qint32(0);
        return;
    }
    m_stream << qint32(1);
    const qint64 key = picture.cacheKey();
    auto found = m_pictureOf.constFind(key);
    if (found == m_pictureOf.cend()) {
        found = m_pictureOf.insert(key, m_pictures.size());
        m_pictures.append(picture);
    }
    m_places.append({m_buffer.pos(), *found});
}

QByteArray DocumentBytes::encodedPng(const QImage &picture)
{
    // As QDataStream's own picture form writes it: the PNG writer with its
    // default settings, straight to the device.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(picture);
    return png;
}

namespace {

bool writeWhole(QIODevice *device, const char *data, qint64 length)
{
    return length == 0 || device->write(data, length) == length;
}

} // namespace

bool DocumentBytes::writeTo(QIODevice *device, const std::atomic<bool> *cancel) const
{
    // A picture's PNG is kept from its first place to its last, no longer.
    QVector<int> lastPlace(m_pictures.size(), -1);
    for (int i = 0; i < m_places.size(); ++i)
        lastPlace[m_places[i].picture] = i;
    QHash<int, QByteArray> encoded;
    qint64 written = 0;
    for (int i = 0; i < m_places.size(); ++i) {
        if (cancel && cancel->load())
            return false;
        const Place &place = m_places[i];
        if (!writeWhole(device, m_bytes.constData() + written, place.offset - written))
            return false;
        written = place.offset;
        auto png = encoded.find(place.picture);
        if (png == encoded.end())
            png = encoded.insert(place.picture, encodedPng(m_pictures[place.picture]));
        if (!writeWhole(device, png->constData(), png->size()))
            return false;
        if (lastPlace[place.picture] == i)
            encoded.erase(png);
    }
    return writeWhole(device, m_bytes.constData() + written, m_bytes.size() - written);
}

void writeRecordPicture(QDataStream &stream, const QImage &picture, DocumentBytes *bytes)
{
    if (bytes)
        bytes->writePicture(picture);
    else
        stream << picture;
}
