#include "io/PendingPictures.h"

#include "document/CutLayer.h"
#include "document/DocumentPicture.h"
#include "document/HV_ImageItem.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveSettings.h"
#include "io/RecordStreams.h"
#include "io/StoredPngCheck.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QTransform>

#include <cmath>

bool PendingPictures::pass(QDataStream &stream, HV_ImageItem *item, bool settingsStored, QSize *tooLarge)
{
    QIODevice *device = stream.device();
    if (!device || stream.status() != QDataStream::Ok)
        return false;
    Slot slot{item, device->pos(), 0, settingsStored, QSize(), QSize()};
    qint64 original = 0;
    qint64 current = 0;
    if (!skipBoundedImage(stream, original, tooLarge, &slot.original))
        return false;
    slot.currentPosition = device->pos();
    if (!skipBoundedImage(stream, current, tooLarge, &slot.current))
        return false;
    m_slots.append(slot);
    m_bytes += original + current;
    return true;
}

namespace {

// What rendering the engraving picture of an item of adjusted settings
// holds at once: the picture resampled to the item's dots, toned, and
// screened, a byte a dot each. A picture of a few pixels scaled to metres
// renders to a gigabyte.
qint64 processedBytes(const HV_ImageItem &item, const QSize &picture, int dpi)
{
    if (!item.engraveSettings.adjusted || picture.isEmpty())
        return 0;
    const QTransform scene = item.sceneTransform();
    const QPointF origin = scene.map(QPointF(0, 0));
    const QPointF across = scene.map(QPointF(picture.width(), 0)) - origin;
    const QPointF down = scene.map(QPointF(0, picture.height())) - origin;
    const QSizeF corner(std::hypot(across.x(), across.y()), std::hypot(down.x(), down.y()));
    const QSize dots = engraveRasterSize(corner, dpi);
    constexpr qint64 bytesPerDot = 3;
    return dots.isValid() ? bytesPerDot * dots.width() * dots.height() : 0;
}

// The stored picture at `position` decoded. One that passed every check
// before decoding, whose bytes are sound, and that still does not decode
// was refused for the memory decoding it takes: it is told too large at its
// told size, never damaged.
bool decodeAt(QDataStream &stream, qint64 position, const QSize &told, QImage &image, QSize *tooLarge,
              QString *readerFailure)
{
    QIODevice *device = stream.device();
    if (!device->seek(position))
        return false;
    if (readBoundedImage(stream, image, tooLarge, readerFailure))
        return true;
    // A reader that never started has not judged the picture at all.
    if (readerFailure->isEmpty() && tooLarge && !tooLarge->isValid() && told.isValid() && device->seek(position + 4)
        && storedPngIsSound(device))
        *tooLarge = told;
    return false;
}

} // namespace

qint64 PendingPictures::totalBytes() const
{
    qint64 total = m_bytes;
    for (const Slot &slot : m_slots)
        total += processedBytes(*slot.item, slot.current,
                                m_layerDpi.value(slot.item->paletteIndex, slot.item->engraveDpi()));
    return total;
}

bool PendingPictures::fitTotal() const
{
    return totalBytes() <= DocumentPicture::maxTotalDecodedBytes();
}

bool PendingPictures::decode(QDataStream &stream, QSize *tooLarge)
{
    // A later reading of the same records under another revision may have
    // failed after the one whose pictures these are.
    stream.resetStatus();
    m_readerFailure.clear();
    QIODevice *device = stream.device();
    for (const Slot &slot : qAsConst(m_slots)) {
        QImage original;
        QImage current;
        if (!device || !decodeAt(stream, slot.position, slot.original, original, tooLarge, &m_readerFailure)
            || !decodeAt(stream, slot.currentPosition, slot.current, current, tooLarge, &m_readerFailure))
            return false;
        slot.item->initialImage = original;
        if (!slot.settingsStored)
            slot.item->engraveSettings = defaultEngraveSettings(current, QString());
        slot.item->setImage(current);
    }
    return true;
}

void PendingPictures::setLayers(const QList<CutLayer> &layers)
{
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
    m_slots.clear();
    m_bytes = 0;
    m_readerFailure.clear();
}
