#pragma once

#include "engrave/ImageEngraveSettings.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <functional>

struct CutLayer;
class HV_ImageItem;
class PictureReader;
class QDataStream;
class QIODevice;

// The pictures of one document or library entry, decoded only once every
// record is read and their sum is known to keep to the total that all the
// pictures of a document keep to (DocumentPicture::maxTotalDecodedBytes):
// a file of too many pictures is refused with none of them decoded.
// Pictures of the same stored bytes (an item's first and current picture
// while it is unedited, copies of one item) are decoded once and shared,
// as editing shares them, and counted once.
//
// pass, setLayers, seal and apply run on the thread that reads the records
// and owns the items; share, totalBytes and decode touch no item and may
// run on another thread meanwhile, reading the file at the places noted.
class PendingPictures
{
public:
    // At the two pictures of a picture item's record: checks their headers
    // as reading them would, passes over their bytes and notes them for the
    // item, whose pictures stay null until apply(). `settingsStored` is
    // false where the record keeps no engraving settings: they are then
    // made from the current picture once it is decoded. False, the stream
    // marked corrupt, where reading would refuse them before decoding.
    bool pass(QDataStream &stream, HV_ImageItem *item, bool settingsStored, QSize *tooLarge);

    // The layers whose settings the items will take on once placed: an
    // item on one of them is engraved at the layer's density, not its own.
    void setLayers(const QList<CutLayer> &layers);
    void setLayers(const QList<CutLayer *> &layers);

    // Once the records, and the groups the items sit in, are all read:
    // takes from the items what the rest needs (their place on the scene,
    // density and settings), so that no later step but apply touches them.
    void seal();

    // Finds the pictures whose stored bytes are the same as an earlier
    // one's, reading them where they were noted. False when the device
    // fails or `cancel` is raised.
    bool share(QIODevice *device, const std::atomic<bool> *cancel = nullptr);

    // What the pictures noted will hold decoded, each shared picture once,
    // with the engraving pictures that items of adjusted settings render
    // from them at their size on the scene.
    qint64 totalBytes() const;
    bool fitTotal() const;
    // The stored bytes of every picture noted, shared ones each time.
    qint64 storedBytes() const;

    // Decodes every picture once through `reader`, and renders the
    // engraving pictures, reading the device at the places noted.
    // `progress` gets the stored bytes done so far. False where one does
    // not decode (the size that refused it in *tooLarge, as well where
    // sound bytes did not decode for the memory they take) and where
    // `cancel` was raised (cancelled() then).
    bool decode(QIODevice *device, QSize *tooLarge, PictureReader &reader, const std::atomic<bool> *cancel = nullptr,
                const std::function<void(qint64)> &progress = {});
    bool cancelled() const { return m_cancelled; }
    // Where decode failed because the picture reader could not be started:
    // its sentence, which is what the document is refused with.
    const QString &readerFailure() const { return m_readerFailure; }
    // Called on the decoding thread before each picture is decoded.
    void setDecodeObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // Puts the decoded pictures into their items.
    void apply();

    // Whether no picture item was noted.
    bool isEmpty() const { return m_slots.isEmpty(); }

    // Forgets what was noted, for another reading of the same records.
    void clear();

private:
    struct Picture
    {
        qint64 position = 0; // of the flag before it
        qint64 length = 0;   // of its PNG file; 0 for a null picture
        qint64 held = 0;     // decoded, with its text
        QSize told;
        int sameAs = -1; // an earlier picture of the same bytes
        QImage image;
    };
    struct Slot
    {
        HV_ImageItem *item = nullptr;
        int original = -1;
        int current = -1;
        bool settingsStored = true;
        // Taken by seal().
        ImageEngraveSettings settings;
        QTransform sceneTransform;
        int dpi = 0;
        qint64 engravingBytes = 0;
        QImage engraving; // rendered by decode
    };

    bool notePicture(QDataStream &stream, QSize *tooLarge, int *index);
    bool decodePicture(QDataStream &stream, Picture &picture, QSize *tooLarge, PictureReader &reader);
    int dpiOf(const HV_ImageItem &item) const;

    QVector<Picture> m_pictures;
    QVector<Slot> m_slots;
    QString m_readerFailure;
    bool m_cancelled = false;
    QHash<int, int> m_layerDpi; // by palette index
    std::function<void()> m_observer;
};
