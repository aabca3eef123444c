#pragma once

#include <QHash>
#include <QString>
#include <QList>
#include <QSize>
#include <QVector>
#include <QtGlobal>

struct CutLayer;
class HV_ImageItem;
class QDataStream;
class QSize;

// The pictures of one document or library entry, decoded only once every
// record is read and their sum is known to keep to the total that all the
// pictures of a file keep to (DocumentPicture::maxTotalDecodedBytes): a
// file of too many pictures is refused with none of them decoded.
class PendingPictures
{
public:
    // At the two pictures of a picture item's record: checks their headers
    // as reading them would, passes over their bytes and notes them for the
    // item, whose pictures stay null until decode(). `settingsStored` is
    // false where the record keeps no engraving settings: they are then
    // made from the current picture once it is decoded. False, the stream
    // marked corrupt, where reading would refuse them before decoding.
    bool pass(QDataStream &stream, HV_ImageItem *item, bool settingsStored, QSize *tooLarge);

    // What the pictures noted so far will hold decoded, with the engraving
    // pictures that items of adjusted settings render from them at their
    // size on the scene (read once the records, and the groups the items
    // sit in, are all read).
    qint64 totalBytes() const;
    bool fitTotal() const;

    // Decodes every noted picture into its item, reading the stream at the
    // places noted. False where one does not decode (the stream marked
    // corrupt, the size that refused it in *tooLarge, as well where sound
    // bytes did not decode for the memory they take).
    bool decode(QDataStream &stream, QSize *tooLarge);
    // Where decode failed because the picture reader could not be started:
    // its sentence, which is what the document is refused with.
    const QString &readerFailure() const { return m_readerFailure; }

    // The layers whose settings the items will take on once placed: an
    // item on one of them is engraved at the layer's density, not its own.
    void setLayers(const QList<CutLayer> &layers);
    void setLayers(const QList<CutLayer *> &layers);

    // Forgets what was noted, for another reading of the same records.
    void clear();

private:
    struct Slot
    {
        HV_ImageItem *item = nullptr;
        qint64 position = 0;        // of the first picture
        qint64 currentPosition = 0; // of the current one
        bool settingsStored = true;
        QSize original; // the first picture's told size
        QSize current;  // the current picture's told size
    };
    QVector<Slot> m_slots;
    qint64 m_bytes = 0;
    QString m_readerFailure;
    QHash<int, int> m_layerDpi; // by palette index
};
