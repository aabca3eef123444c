#pragma once

#include "io/PictureDecoder.h"
#include "platform/DescriptorSocket.h"
#include "platform/ForkServerProtocol.h"
#include "platform/MessageFrames.h"
#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <vector>

// What the program and its picture reader say to each other over the
// socket that is the reader's standard input and output: messages of a
// 32-bit length, the number of descriptors that travel with them, and a
// QDataStream payload. No picture passes here, neither its bytes nor its
// pixels: the bytes the program holds go over in a sealed memory file,
// files as descriptors the program opened, each beside the message that
// names it, and the pixels come back in the memory file the program hands
// over beside a Read, which the reader fills and seals against writing.
// Nothing travels beside an answer.
namespace PictureReaderProtocol {

enum class Request : quint8 {
    Open = 1,   // a SourceRequest; answered with a Header
    Read = 2,   // a QSize to decode to (invalid: as told), the memory file beside it; answered with a Picture
    Format = 3, // a SourceRequest; answered with a Header naming the format its content alone has
};

// A file the program opened for the reader, and the name the reader's
// decoding opens it by: as written (a relative link is taken against the
// working folder, which the reader shares with the program) and absolute.
struct HandedFile
{
    QString name;
    QString absolutePath;
};

// A source as a request carries it. Its descriptors follow in this order:
// the memory file of its bytes where it has bytes, then one for each file.
struct SourceRequest
{
    PictureDecoder::Source source; // its bytes travel in the memory file
    qint64 byteCount = -1;         // -1: the source has no bytes, it names a file
    QVector<HandedFile> files;

    int descriptorCount() const { return (byteCount >= 0 ? 1 : 0) + files.size(); }
};

// A picture decoded into the memory file the program handed over with the
// request, `bytes` of it filled.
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
    qint64 bytes = 0;
    // Decoded from data that ends before the picture's last row.
    bool endsEarly = false;
};

// The reader speaks the framing every serving process speaks; a picture's
// text is cut well before its longest message, and a request names files,
// never holds a picture.
using Platform::MessageFrames::Message;
using Platform::MessageFrames::mostMessageBytes;
using Platform::MessageFrames::framed;
using Platform::MessageFrames::takeMessage;
constexpr int mostTextBytes = 1 << 20;
// Files one request hands over beside its bytes.
constexpr int mostHandedFiles = Platform::DescriptorSocket::mostDescriptors - 1;

// The reader's first message, once it is ready for requests: a reader that
// ends before it was never started.
QByteArray readyAnswer();
bool isReadyAnswer(const QByteArray &payload);

QByteArray sourceRequest(Request kind, const SourceRequest &request);
QByteArray readRequest(const QSize &scaledSize);
// The kind of a request, and what follows its kind.
bool parseRequest(const QByteArray &payload, Request *kind, SourceRequest *source, QSize *scaledSize);

QByteArray headerAnswer(const PictureDecoder::Header &header);
bool parseHeader(const QByteArray &payload, PictureDecoder::Header *header);
// The picture's description, all of it but its pixels.
void describe(const QImage &image, Picture *picture);
QByteArray pictureAnswer(const Picture &picture);
bool parsePicture(const QByteArray &payload, Picture *picture);
// The description given to a picture over memory already holding its pixels.
void applyDescription(const Picture &picture, QImage &image);

// The reader's server and the program speak what every fork server and
// its program speak: the server never sees a source; asked to serve one,
// it forks a child that serves it alone over the socket handed beside the
// request, its standard error the pipe handed after it.
using ServerRequest = Platform::ForkServerProtocol::Request;
using ServerNotice = Platform::ForkServerProtocol::Notice;
using ServerMessage = Platform::ForkServerProtocol::Message;

// The exit status of a child whose memory limit refused what it needed and
// that could not go on: told as such, not as a crash.
constexpr int memoryLimitExitStatus = 86;

inline QByteArray serverRequest(ServerRequest kind, const ServerMessage &message)
{
    return Platform::ForkServerProtocol::request(kind, message);
}
inline bool parseServerRequest(const QByteArray &payload, ServerRequest *kind, ServerMessage *message)
{
    return Platform::ForkServerProtocol::parseRequest(payload, kind, message);
}
inline QByteArray serverNotice(ServerNotice kind, const ServerMessage &message)
{
    return Platform::ForkServerProtocol::notice(kind, message);
}
inline bool parseServerNotice(const QByteArray &payload, ServerNotice *kind, ServerMessage *message)
{
    return Platform::ForkServerProtocol::parseNotice(payload, kind, message);
}

} // namespace PictureReaderProtocol
