#include "io/PendingPictures.h"

#include "document/DocumentPicture.h"
#include "document/HV_ImageItem.h"
#include "engrave/ImageEngraveSettings.h"
#include "io/RecordStreams.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>

bool PendingPictures::pass(QDataStream &stream, HV_ImageItem *item, bool settingsStored, QSize *tooLarge)
{
    QIODevice *device = stream.device();
    if (!device || stream.status() != QDataStream::Ok)
        return false;
    const qint64 position = device->pos();
    qint64 original = 0;
    qint64 current = 0;
    if (!skipBoundedImage(stream, original, tooLarge) || !skipBoundedImage(stream, current, tooLarge))
        return false;
    m_slots.append({item, position, settingsStored});
    m_bytes += original + current;
    return true;
}

bool PendingPictures::fitTotal() const
{
    return m_bytes <= DocumentPicture::maxTotalDecodedBytes();
}

bool PendingPictures::decode(QDataStream &stream, QSize *tooLarge)
{
    // A later reading of the same records under another revision may have
    // failed after the one whose pictures these are.
    stream.resetStatus();
    QIODevice *device = stream.device();
    for (const Slot &slot : qAsConst(m_slots)) {
        QImage original;
        QImage current;
        if (!device || !device->seek(slot.position) || !readBoundedImage(stream, original, tooLarge)
            || !readBoundedImage(stream, current, tooLarge))
            return false;
        slot.item->initialImage = original;
        if (!slot.settingsStored)
            slot.item->engraveSettings = defaultEngraveSettings(current, QString());
        slot.item->setImage(current);
    }
    return true;
}

void PendingPictures::clear()
{
    m_slots.clear();
    m_bytes = 0;
}
