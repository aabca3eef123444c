/*
 * Notes where each stored picture lies in a record stream, and later decodes them all and hands
 * them to their items. Each slot ties one item to its first and current picture by index into
 * m_pictures, so that list only grows until clear(). The steps build on each other: pass() fills
 * the lists, setLayers() and seal() fix what the items contribute, share() marks repeats,
 * totalBytes() counts what is left, decode() fills the images and apply() moves them into the
 * items. A false return leaves its reason in m_cancelled, m_readerFailure or the caller's
 * tooLarge, where there is one to tell.
 */
#include "io/PendingPictures.h"

#include "document/CutLayer.h"
#include "document/DocumentPicture.h"
#include "document/HV_ImageItem.h"
#include "engrave/EngravePipeline.h"
#include "io/DocumentFormat.h"
#include "io/RecordStreams.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <cmath>
#include <cstring>
#include <vector>

bool PendingPictures::notePicture(QDataStream &stream, QSize *tooLarge, int *index)
{
    // The position is taken before the skip, so that decodePicture() can seek back and read the
    // whole stored picture, its flag included. With a flag at 1000 and the stream left at 1504,
    // the length is 500 and the PNG bytes start at 1004.
    QIODevice *device = stream.device();
    Picture picture;
    picture.position = device->pos();
    if (!skipBoundedImage(stream, picture.held, tooLarge, &picture.told))
        return false;
    // A null picture is its flag alone; a stored one the flag and a PNG file.
    picture.length = std::max<qint64>(0, device->pos() - picture.position - 4);
    *index = m_pictures.size();
    m_pictures.append(picture);
    return true;
}

bool PendingPictures::pass(QDataStream &stream, HV_ImageItem *item, bool settingsStored, QSize *tooLarge)
{
    if (!stream.device() || stream.status() != QDataStream::Ok)
        return false;
    Slot slot;
    slot.item = item;
    slot.settingsStored = settingsStored;
    if (!notePicture(stream, tooLarge, &slot.original) || !notePicture(stream, tooLarge, &slot.current))
        return false;
    // Appended once both pictures are noted, so the two indexes of every slot are valid.
    m_slots.append(slot);
    return true;
}

// The layer's density where the item's palette index has one and the item has plot properties,
// else the item's own.
int PendingPictures::dpiOf(const HV_ImageItem &item) const
{
    // Only an item's own settings record takes the layer's settings on.
    const auto layer = m_layerDpi.constFind(item.paletteIndex);
    return layer != m_layerDpi.cend() && item.plotProperties() ? *layer : item.engraveDpi();
}

void PendingPictures::seal()
{
    for (Slot &slot : m_slots) {
        slot.settings = slot.item->engraveSettings;
        slot.sceneTransform = slot.item->sceneTransform();
        // The density is frozen here, so setLayers() has to come before seal(). The engraving
        // bytes below are reckoned from it and from the scene transform.
        slot.dpi = dpiOf(*slot.item);
        // Settings made from the picture once decoded are never adjusted.
        slot.engravingBytes = slot.settingsStored && slot.settings.adjusted
            ? DocumentPicture::engravingBytes(slot.sceneTransform, m_pictures[slot.current].told, slot.dpi)
            : 0;
    }
}

namespace {

// Bounds the buffers whatever a picture's length, and is also how much is read between two looks
// at the cancel flag.
constexpr qint64 readChunk = qint64(1) << 20;

bool raised(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

// The digest of `length` bytes at `start`, read a chunk at a time; empty
// when the device fails or `cancel` is raised.
QByteArray digestOf(QIODevice *device, qint64 start, qint64 length, const std::atomic<bool> *cancel)
{
    // The digest merely narrows the candidates: share() compares the bytes themselves, so a
    // collision costs reading and never joins two different pictures.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::vector<char> chunk(size_t(std::min(readChunk, length)));
    if (!device->seek(start))
        return QByteArray();
    for (qint64 done = 0; done < length;) {
        const qint64 step = std::min(readChunk, length - done);
        // A short read counts as failure. A length of 2.5 MiB takes steps of 1, 1 and 0.5 MiB.
        if (raised(cancel) || device->read(chunk.data(), step) != step)
            return QByteArray();
        hash.addData(chunk.data(), int(step));
        done += step;
    }
    // A SHA-1 result is 20 bytes long, so an empty return can mean nothing but failure or
    // cancelling.
    return hash.result();
}

// False as well when the device fails or `cancel` is raised.
bool sameBytes(QIODevice *device, qint64 first, qint64 second, qint64 length, const std::atomic<bool> *cancel)
{
    std::vector<char> a(size_t(std::min(readChunk, length)));
    std::vector<char> b(a.size());
    for (qint64 done = 0; done < length;) {
        const qint64 step = std::min(readChunk, length - done);
        // Both ranges lie on one device, so each read needs its own seek.
        if (raised(cancel) || !device->seek(first + done) || device->read(a.data(), step) != step
            || !device->seek(second + done) || device->read(b.data(), step) != step)
            return false;
        if (std::memcmp(a.data(), b.data(), size_t(step)) != 0)
            return false;
        done += step;
    }
    return true;
}

} // namespace

bool PendingPictures::share(QIODevice *device, const std::atomic<bool> *cancel)
{
    if (!device)
        return false;
    const auto stopped = [this, cancel] {
        m_cancelled = raised(cancel);
        return m_cancelled;
    };
    // A picture whose length no other one has shares with none, and is not
    // read here. The others are told apart by a digest of their bytes, and
    // compared in full only with the earlier ones of the same digest: a file
    // of thousands of different pictures of one length is read once, not
    // once per pair.
    QHash<qint64, int> ofLength;
    for (Picture &picture : m_pictures) {
        // Reset, so that a repeated call does not keep links from an earlier one.
        picture.sameAs = -1;
        if (picture.length > 0)
            ++ofLength[picture.length];
    }
    QHash<QByteArray, QVector<int>> firstOfDigest;
    for (int i = 0; i < m_pictures.size(); ++i) {
        if (stopped())
            return false;
        Picture &picture = m_pictures[i];
        if (picture.length == 0 || ofLength.value(picture.length) < 2)
            continue;
        const qint64 bytes = picture.position + 4;
        QByteArray key = digestOf(device, bytes, picture.length, cancel);
        if (key.isEmpty()) {
            // An empty digest does not say why it is empty; asking again sets m_cancelled, by
            // which the caller tells cancelling from a failing device.
            stopped();
            return false;
        }
        // With the length in the key, all candidates are as long as this picture, which
        // sameBytes() relies on: it takes one length for both.
        key.append(reinterpret_cast<const char *>(&picture.length), sizeof picture.length);
        QVector<int> &candidates = firstOfDigest[key];
        for (const int earlier : qAsConst(candidates)) {
            if (sameBytes(device, m_pictures[earlier].position + 4, bytes, picture.length, cancel)) {
                picture.sameAs = earlier;
                break;
            }
            // A raised flag also makes sameBytes() return false, which must not pass for a
            // difference.
            if (stopped())
                return false;
        }
        // Pictures found equal are not listed, so sameAs names the first of its kind and never
        // forms a chain: if 0, 2 and 5 are the same, both 2 and 5 point at 0.
        if (picture.sameAs < 0)
            candidates.append(i);
    }
    return true;
}

qint64 PendingPictures::totalBytes() const
{
    // Before share() has run, sameAs is -1 throughout and repeats count in full. Engravings are
    // counted per slot, as each item renders its own.
    qint64 total = 0;
    for (const Picture &picture : m_pictures) {
        if (picture.sameAs < 0)
            total += picture.held;
    }
    for (const Slot &slot : m_slots)
        total += slot.engravingBytes;
    return total;
}

bool PendingPictures::fitTotal() const
{
    return totalBytes() <= DocumentPicture::maxTotalDecodedBytes();
}

qint64 PendingPictures::storedBytes() const
{
    // Equals the last value decode() reports as progress, so it can serve as the end of the scale.
    qint64 total = 0;
    for (const Picture &picture : m_pictures)
        total += picture.length;
    return total;
}

// A picture whose reader's memory limit ended it is told too large at its
// told size (the reader says so); one whose reader crashed, hung or broke
// the protocol could not be read, and the file is told damaged.
bool PendingPictures::decodePicture(QDataStream &stream, Picture &picture, QSize *tooLarge, PictureReader &reader)
{
    QIODevice *device = stream.device();
    if (!device->seek(picture.position))
        return false;
    return readBoundedImage(stream, picture.image, tooLarge, &m_readerFailure, &reader);
}

bool PendingPictures::decode(QIODevice *device, QSize *tooLarge, PictureReader &reader,
                             const std::atomic<bool> *cancel, const std::function<void(qint64)> &progress)
{
    m_readerFailure.clear();
    m_cancelled = false;
    if (!device)
        return false;
    // A new QDataStream starts at the Qt library's own version, so the document format's is set
    // before anything is read.
    QDataStream stream(device);
    stream.setVersion(DocumentFormat::streamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    const auto stopped = [this, cancel] {
        m_cancelled = cancel && cancel->load();
        return m_cancelled;
    };
    qint64 done = 0;
    for (Picture &picture : m_pictures) {
        if (stopped())
            return false;
        // sameAs points backwards, so that image is already decoded; copying a QImage shares its
        // pixels. A null picture takes neither branch and stays null.
        if (picture.sameAs >= 0) {
            picture.image = m_pictures[picture.sameAs].image;
        } else if (picture.length > 0) {
            if (m_observer)
                m_observer();
            // QDataStream keeps an error status until it is reset, so each picture starts from a
            // good one.
            stream.resetStatus();
            if (!decodePicture(stream, picture, tooLarge, reader)) {
                stopped();
                return false;
            }
        }
        // Repeats count too: two equal pictures of 500 bytes report 500, then 1000.
        done += picture.length;
        if (progress)
            progress(done);
    }
    for (Slot &slot : m_slots) {
        if (stopped())
            return false;
        const QImage &current = m_pictures[slot.current].image;
        // Kept in the slot, as the item must not be touched on this thread; apply() passes them
        // on.
        if (!slot.settingsStored)
            slot.settings = defaultEngraveSettings(current, QString());
        // The engraving stays null, which apply() takes as the sign that there is none.
        if (!HV_ImageItem::processingAppliesTo(slot.settings, current))
            continue;
        // The size on the scene is the length of the two mapped edges, with the shift taken out. A
        // 400 by 300 picture at scale 0.5, turned by 90 degrees, maps its edges to (0, 200) and
        // (-150, 0), giving 200 by 150.
        const QPointF origin = slot.sceneTransform.map(QPointF(0, 0));
        const QPointF across = slot.sceneTransform.map(QPointF(current.width(), 0)) - origin;
        const QPointF down = slot.sceneTransform.map(QPointF(0, current.height())) - origin;
        const QSizeF corner(std::hypot(across.x(), across.y()), std::hypot(down.x(), down.y()));
        slot.engraving = renderEngraveImage(current, QTransform(), corner, slot.dpi, slot.settings);
    }
    return true;
}

void PendingPictures::apply()
{
    // The item pointers are used again here for the first time since seal(), so the items must
    // still exist.
    for (Slot &slot : m_slots) {
        slot.item->initialImage = m_pictures[slot.original].image;
        if (!slot.settingsStored)
            slot.item->engraveSettings = slot.settings;
        const QImage &current = m_pictures[slot.current].image;
        if (slot.engraving.isNull())
            slot.item->setImage(current);
        else
            slot.item->setImage(current, slot.engraving, slot.dpi);
    }
    // Drops the item pointers and this object's hold on the images; a second apply() finds no
    // slots and does nothing.
    clear();
}

void PendingPictures::setLayers(const QList<CutLayer> &layers)
{
    // Replaces the earlier layers altogether; of two with the same palette index the later one
    // counts.
    m_layerDpi.clear();
    for (const CutLayer &layer : layers)
        m_layerDpi.insert(layer.paletteIndex, HV_ImageItem::engraveDpiFor(layer.infill.scanlinesPerInch));
}

void PendingPictures::setLayers(const QList<CutLayer *> &layers)
{
    m_layerDpi.clear();
    for (const CutLayer *layer : layers) {
        if (layer)
            m_layerDpi.insert(layer->paletteIndex, HV_ImageItem::engraveDpiFor(layer->infill.scanlinesPerInch));
    }
}

void PendingPictures::clear()
{
    // The layer densities and the observer are kept, and hold for the next reading unless set
    // anew.
    m_pictures.clear();
    m_slots.clear();
    m_readerFailure.clear();
    m_cancelled = false;
}
