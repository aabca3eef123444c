#include "io/DocumentBytes.h"

#include "io/PngTextKeys.h"

#include <QImageWriter>
#include <QIODevice>

#include <algorithm>
#include <limits>

DocumentBytes::DocumentBytes(int streamVersion)
    : m_buffer(&m_bytes)
{
    m_buffer.open(QIODevice::WriteOnly);
    m_stream.setDevice(&m_buffer);
    m_stream.setVersion(streamVersion);
    m_stream.setByteOrder(QDataStream::BigEndian);
}

void DocumentBytes::writePicture(const QImage &picture, const QString &owner)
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
    m_places.append({m_buffer.pos(), *found, owner});
}

namespace {

// Bytes written to a device, kept as well for the places of the same
// picture that follow: the picture's first place is written while it is
// encoded, as a stream of the records would write it.
class KeptWrite : public QIODevice
{
public:
    // Without `kept`, only passes the bytes on, telling a short write of
    // the target from a picture the encoder refused.
    KeptWrite(QIODevice *target, QByteArray *kept)
        : m_target(target)
        , m_kept(kept)
    {
        open(QIODevice::WriteOnly);
    }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_failed || (m_target && m_target->write(data, length) != length)) {
            m_failed = true;
            return -1;
        }
        if (m_kept)
            m_kept->append(data, int(length));
        return length;
    }

private:
    QIODevice *m_target;
    QByteArray *m_kept;
    bool m_failed = false;
};

// The PNG of a photo is nearly as large as its rows: room for them keeps
// the bytes from being moved as they grow. Room not written to is never
// touched.
void reserveFor(QByteArray &bytes, const QImage &picture)
{
    bytes.reserve(int(std::min<qint64>(picture.sizeInBytes() + (qint64(1) << 16), std::numeric_limits<int>::max() / 2)));
}

// As QDataStream's own picture form writes it: the PNG writer with its
// default settings, straight to the device.
bool encodePng(const QImage &picture, QIODevice *device)
{
    QImageWriter writer(device, "png");
    return writer.write(withWritablePngText(picture));
}

} // namespace

QByteArray DocumentBytes::encodedPng(const QImage &picture)
{
    QByteArray png;
    reserveFor(png, picture);
    KeptWrite kept(nullptr, &png);
    encodePng(picture, &kept);
    return png;
}

namespace {

bool writeWhole(QIODevice *device, const char *data, qint64 length)
{
    return length == 0 || device->write(data, length) == length;
}

} // namespace

bool DocumentBytes::writeTo(QIODevice *device, const std::atomic<bool> *cancel, Refusal *refusal) const
{
    const auto refused = [this, refusal](const Place &place) {
        if (refusal)
            *refusal = {place.owner, m_pictures[place.picture].size()};
        return false;
    };
    // A picture's PNG is kept from its first place to its last, no longer.
    QVector<int> lastPlace(m_pictures.size(), -1);
    for (int i = 0; i < m_places.size(); ++i)
        lastPlace[m_places[i].picture] = i;
    QHash<int, QByteArray> kept;
    qint64 written = 0;
    for (int i = 0; i < m_places.size(); ++i) {
        if (cancel && cancel->load())
            return false;
        const Place &place = m_places[i];
        if (!writeWhole(device, m_bytes.constData() + written, place.offset - written))
            return false;
        written = place.offset;
        const auto png = kept.find(place.picture);
        const bool last = lastPlace[place.picture] == i;
        if (png != kept.end()) {
            if (!writeWhole(device, png->constData(), png->size()))
                return false;
            if (last)
                kept.erase(png);
        } else if (last) {
            // A picture written once is encoded straight to the device.
            KeptWrite write(device, nullptr);
            if (!encodePng(m_pictures[place.picture], &write))
                return write.failed() ? false : refused(place);
        } else {
            QByteArray &bytes = kept[place.picture];
            reserveFor(bytes, m_pictures[place.picture]);
            KeptWrite write(device, &bytes);
            if (!encodePng(m_pictures[place.picture], &write) || write.failed())
                return write.failed() ? false : refused(place);
        }
    }
    return writeWhole(device, m_bytes.constData() + written, m_bytes.size() - written);
}

void writeRecordPicture(QDataStream &stream, const QImage &picture, DocumentBytes *bytes, const QString &owner)
{
    if (bytes)
        bytes->writePicture(picture, owner);
    else
        stream << withWritablePngText(picture);
}
