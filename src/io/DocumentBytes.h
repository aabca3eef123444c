#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>

class QIODevice;

// A document file or library entry laid out in memory but for its
// pictures, so that the costly part, encoding them as PNG, can run off the
// GUI thread on values the layout owns. Records write their pictures
// through writePicture: each picture, however many records hold it (an
// item's first and current picture while it is unedited, copies of one
// item), is encoded once, and the same PNG bytes are written in each
// place. What writeTo writes is, byte for byte, what writing the records
// to the device with QDataStream's own picture form would.
class DocumentBytes
{
public:
    explicit DocumentBytes(int streamVersion);
    DocumentBytes(const DocumentBytes &) = delete;
    DocumentBytes &operator=(const DocumentBytes &) = delete;

    // The big-endian stream the records are written to.
    QDataStream &stream() { return m_stream; }

    // A picture in the stream's form: a flag (0 for a null picture), then
    // the picture as a complete PNG file, filled in by writeTo. `owner`
    // names what holds it, for a writer that refuses it.
    void writePicture(const QImage &picture, const QString &owner = QString());

    // A picture the PNG writer refused, and what held it.
    struct Refusal
    {
        QString owner;
        QSize size;
    };

    // The layout with its pictures, written to the device. False where a
    // write fell short, `cancel` was raised or the PNG writer refused a
    // picture, which then is told in *refusal (when given). Any thread; not
    // twice at once.
    bool writeTo(QIODevice *device, const std::atomic<bool> *cancel = nullptr, Refusal *refusal = nullptr) const;

    // The picture as QDataStream writes it after its flag: a PNG file.
    static QByteArray encodedPng(const QImage &picture);

private:
    struct Place
    {
        qint64 offset;
        int picture;
        QString owner;
    };

    QByteArray m_bytes;
    QBuffer m_buffer;
    QDataStream m_stream;
    QVector<Place> m_places;
    QVector<QImage> m_pictures;
    QHash<qint64, int> m_pictureOf; // by cache key: shared pictures have one
};

// Writes a picture of a record: through `bytes` when given (the stream is
// then its stream), else in QDataStream's own form. Either way text keys
// the PNG writer would refuse are cleaned (withWritablePngText).
void writeRecordPicture(QDataStream &stream, const QImage &picture, DocumentBytes *bytes,
                        const QString &owner = QString());
