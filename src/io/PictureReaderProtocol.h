#pragma once

#include "io/PictureDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// What the program and its picture reader say to each other over the
// reader's standard input and output: messages of a 32-bit length and a
// QDataStream payload. The pixels never pass here: they stay in memory the
// reader fills and the program maps.
namespace PictureReaderProtocol {

enum class Request : quint8 {
    Open = 1,   // a PictureDecoder::Source; answered with a Header
    Read = 2,   // a QSize to decode to (invalid: as told); answered with a Picture
    Mapped = 3, // the program has mapped the last picture; no answer
};

// A picture decoded into a sealed memory file of the reader.
struct Picture
{
    bool decoded = false;
    // Not decoded because the reader's limit refused it memory.
    bool memoryShort = false;
    QString errorString;
    qint32 width = 0;
    qint32 height = 0;
    qint32 bytesPerLine = 0;
    qint32 format = QImage::Format_Invalid;
    qint32 dotsPerMeterX = 0;
    qint32 dotsPerMeterY = 0;
    QPoint offset;
    QVector<QRgb> colorTable;
    QByteArray iccProfile;
    QStringList text; // key, value, key, value ...
    qint32 descriptor = -1;
    qint64 bytes = 0;
    // Decoded from data that ends before the picture's last row.
    bool endsEarly = false;
};

// Longest message either side takes: a picture's text is cut well before.
constexpr quint32 mostMessageBytes = 16u << 20;
constexpr int mostTextBytes = 1 << 20;

QByteArray framed(const QByteArray &payload);
// Takes one whole message off the front of `buffer` into `payload`. False
// while none is whole; `broken` set when the length is past the most.
bool takeMessage(QByteArray &buffer, QByteArray *payload, bool *broken);

QByteArray openRequest(const PictureDecoder::Source &source);
QByteArray readRequest(const QSize &scaledSize);
QByteArray mappedRequest();
// The kind of a request, and what follows its kind.
bool parseRequest(const QByteArray &payload, Request *kind, PictureDecoder::Source *source, QSize *scaledSize);

QByteArray headerAnswer(const PictureDecoder::Header &header);
bool parseHeader(const QByteArray &payload, PictureDecoder::Header *header);
// The picture's description, all of it but its pixels.
void describe(const QImage &image, Picture *picture);
QByteArray pictureAnswer(const Picture &picture);
bool parsePicture(const QByteArray &payload, Picture *picture);
// The description given to a picture over memory already holding its pixels.
void applyDescription(const Picture &picture, QImage &image);

} // namespace PictureReaderProtocol
