// A picture reader gone wrong, for the tests of the program's side: it speaks
// the reader's protocol, tells every picture 16 × 16 pixels of RGB32, and
// answers a decode with the lie its own file name names (tests start it
// through a link named "honest", "garbage" ...; the program hands a reader
// no environment of its own to say it in). The real reader cannot be made
// to lie; this one only lies. With "tells what it was handed" it answers an
// Open with what came with the request: the names and first bytes of the
// files, and the bytes' size; with "cannot read, in no words" it tells every
// picture unreadable without a reason; with "notes its requests" it is
// honest and notes the kind of each request it answers in a file beside the
// link, its name with ".requests" added; with "crashes where asked" it
// crashes on a picture whose format is "crash" and is honest otherwise. Each
// child that serves a source notes its start in a file beside the link, its
// name with ".starts" added.
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderServer.h"
#include "platform/DescriptorSocket.h"
#include "platform/SharedMapping.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unistd.h>

namespace {

// The source's socket, in the child the stand-in's server forked for it.
Platform::DescriptorSocket channel;

bool sendAll(const QByteArray &payload, int descriptor = -1)
{
    QVector<int> descriptors;
    if (descriptor >= 0)
        descriptors << descriptor;
    return channel.send(PictureReaderProtocol::framed(payload, descriptors.size()), descriptors, -1)
        == Platform::DescriptorSocket::Outcome::Done;
}

bool writeRaw(const QByteArray &bytes)
{
    return channel.send(bytes, {}, -1) == Platform::DescriptorSocket::Outcome::Done;
}

bool nextMessage(QByteArray &pending, std::deque<Platform::UniqueDescriptor> &descriptors,
                 PictureReaderProtocol::Message *message)
{
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(pending, descriptors, message, &broken))
            return true;
        if (broken || channel.receive(pending, descriptors, -1) != Platform::DescriptorSocket::Outcome::Done)
            return false;
    }
}

// Waits for the end of its input: a reader that never answers.
void hang()
{
    QByteArray ignored;
    std::deque<Platform::UniqueDescriptor> descriptors;
    while (channel.receive(ignored, descriptors, -1) == Platform::DescriptorSocket::Outcome::Done)
        ignored.clear();
    std::_Exit(0);
}

// What came with a request: the bytes' size, then each file's name and its
// first bytes as read through the descriptor.
QString handed(const PictureReaderProtocol::SourceRequest &request, PictureReaderProtocol::Message &message)
{
    QStringList said{QStringLiteral("bytes %1").arg(request.byteCount)};
    size_t next = request.byteCount > 0 ? 1 : 0;
    if (request.byteCount > 0) {
        Platform::SharedMapping bytes = Platform::SharedMapping::mapSealed(std::move(message.descriptors[0]), request.byteCount);
        said << (bytes.isValid() ? QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                                  int(std::min<qint64>(8, request.byteCount))).toHex())
                                 : QStringLiteral("unmapped"));
    }
    for (const PictureReaderProtocol::HandedFile &file : request.files) {
        char head[8] = {};
        const ssize_t got = next < message.descriptors.size() ? pread(message.descriptors[next].get(), head, sizeof head, 0) : -1;
        ++next;
        said << file.name + QLatin1Char('=') + QString::fromLatin1(QByteArray(head, int(std::max<ssize_t>(0, got))).toHex());
    }
    return said.join(QLatin1Char('|'));
}

} // namespace

// One source, as the lie would serve it.
int serveLying(const QByteArray &lie, char **argv)
{
    channel = Platform::DescriptorSocket(Platform::UniqueDescriptor(STDIN_FILENO));
    {
        QFile starts(QString::fromLocal8Bit(argv[0]) + QStringLiteral(".starts"));
        if (starts.open(QIODevice::Append))
            starts.write("started\n");
    }
    QByteArray pending;
    std::deque<Platform::UniqueDescriptor> descriptors;
    PictureReaderProtocol::Message message;
    while (nextMessage(pending, descriptors, &message)) {
        PictureReaderProtocol::Request kind;
        PictureReaderProtocol::SourceRequest source;
        QSize scaledSize;
        if (!PictureReaderProtocol::parseRequest(message.payload, &kind, &source, &scaledSize))
            return 2;
        if (lie == "notes its requests") {
            QFile requests(QString::fromLocal8Bit(argv[0]) + QStringLiteral(".requests"));
            if (requests.open(QIODevice::Append))
                requests.write(kind == PictureReaderProtocol::Request::Open     ? "open\n"
                                   : kind == PictureReaderProtocol::Request::Read ? "read\n"
                                                                                  : "format\n");
        }
        if (kind != PictureReaderProtocol::Request::Read) {
            if (lie == "crashes on every picture" || (lie == "crashes where asked" && source.source.format == "crash"))
                std::abort();
            if (lie == "floods its standard error") {
                // Far past what the program keeps: each write beyond it fails.
                const QByteArray line(1023, 'e');
                for (int i = 0; i < 4096; ++i) {
                    if (::write(STDERR_FILENO, (line + '\n').constData(), 1024) < 0) {
                        // Dropped, as the program closed its end.
                    }
                }
            }
            PictureDecoder::Header header;
            header.canRead = true;
            header.format = "png";
            header.told.size = QSize(16, 16);
            header.told.bitsPerPixel = 32;
            header.placed.size = QSize(0, 0);
            // Told large, so that the program makes a large file to fill.
            if (lie == "a full memory file for one pixel")
                header.told.size = QSize(4096, 4096);
            if (lie == "tells what it was handed")
                header.errorString = handed(source, message);
            if (lie == "cannot read, in no words")
                header.canRead = false;
            if (!sendAll(PictureReaderProtocol::headerAnswer(header)))
                return 3;
            continue;
        }
        PictureReaderProtocol::Picture picture;
        picture.decoded = true;
        picture.width = 16;
        picture.height = 16;
        picture.bytesPerLine = 64;
        picture.format = QImage::Format_RGB32;
        qint64 filled = 1024;
        if (lie == "larger than told") {
            picture.width = picture.height = 32;
            picture.bytesPerLine = 128;
            filled = 4096;
        } else if (lie == "rows past the mapping") {
            picture.height = 1000;
        } else if (lie == "stride short of the width") {
            picture.bytesPerLine = 16;
        } else if (lie == "format outside QImage") {
            picture.format = 1018110272;
        } else if (lie == "invalid format") {
            picture.format = QImage::Format_Invalid;
        } else if (lie == "negative width") {
            picture.width = -16;
        } else if (lie == "a full memory file for one pixel") {
            picture.width = picture.height = 1;
            picture.bytesPerLine = 4;
        }
        // Filled into the memory file the program handed over, as far as
        // it holds; its own beside the answer only where that is the lie.
        Platform::SharedMapping handed = message.descriptors.size() == 1
            ? Platform::SharedMapping::mapToFill(std::move(message.descriptors.front()))
            : Platform::SharedMapping();
        if (!handed.isValid())
            return 4;
        if (lie == "a full memory file for one pixel")
            filled = handed.size();
        if (lie == "ends at its memory limit")
            std::_Exit(PictureReaderProtocol::memoryLimitExitStatus);
        if (lie == "crashes on the decode")
            std::abort();
        std::memset(handed.data(), 0x5a, size_t(std::min(filled, handed.size())));
        if (lie != "unsealed" && !handed.sealFilled())
            return 5;
        picture.bytes = filled;
        if (lie == "size past the mapping")
            picture.bytes = 1 << 20;
        else if (lie == "negative size")
            picture.bytes = -1024;
        int descriptor = -1;
        if (lie == "a socket for memory")
            descriptor = STDIN_FILENO;
        else if (lie == "memory of its own beside the answer")
            descriptor = handed.descriptor();
        const QByteArray answer = PictureReaderProtocol::pictureAnswer(picture);
        if (lie == "never answers")
            hang();
        if (lie == "dies mid-answer") {
            const QByteArray whole = PictureReaderProtocol::framed(answer, 1);
            writeRaw(whole.left(whole.size() / 2));
            std::_Exit(1);
        }
        if (lie == "garbage") {
            writeRaw(QByteArray("\0\0\0\x0c\0not a pictureof any kind", 29));
            continue;
        }
        if (lie == "length past the most") {
            writeRaw(QByteArray("\x7f\xff\xff\xff\0", 5));
            continue;
        }
        if (lie == "answers twice" && !sendAll(answer, descriptor))
            return 3;
        if (!sendAll(answer, descriptor))
            return 3;
    }
    return 0;
}

int main(int, char **argv)
{
    const char *slash = std::strrchr(argv[0], '/');
    const QByteArray lie = slash ? slash + 1 : argv[0];
    if (lie == "ends before it is ready")
        return 7;
    // A child that ends before it is ready ends before it holds a source.
    const auto prepare = [&lie] {
        if (lie == "child ends before it is ready")
            std::_Exit(7);
        return QString();
    };
    return PictureReaderServer::run(Platform::DescriptorSocket{Platform::UniqueDescriptor(STDIN_FILENO)}, prepare,
                                    [&lie, argv] { return serveLying(lie, argv); });
}
