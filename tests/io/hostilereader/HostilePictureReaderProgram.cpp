// A picture reader gone wrong, for the tests of the program's side: it speaks
// the reader's protocol, tells every picture 16 × 16 pixels of RGB32, and
// answers a decode with the lie its own file name names (tests start it
// through a link named "honest", "garbage" ...; the program hands a reader
// no environment of its own to say it in). The real reader cannot be made
// to lie; this one only lies.
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "platform/ConfinedProcess.h"

#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool writeAll(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

bool nextMessage(QByteArray &pending, QByteArray *payload)
{
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(pending, payload, &broken))
            return true;
        if (broken)
            return false;
        char block[4096];
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(block, int(got));
    }
}

// Waits for the end of its input: a reader that never answers.
void hang()
{
    char block[256];
    while (::read(STDIN_FILENO, block, sizeof block) != 0) {
    }
    std::_Exit(0);
}

} // namespace

int main(int, char **argv)
{
    const char *slash = std::strrchr(argv[0], '/');
    const QByteArray lie = slash ? slash + 1 : argv[0];
    Platform::SharedMapping handed;
    QByteArray pending;
    QByteArray payload;
    while (nextMessage(pending, &payload)) {
        PictureReaderProtocol::Request kind;
        PictureDecoder::Source source;
        QSize scaledSize;
        if (!PictureReaderProtocol::parseRequest(payload, &kind, &source, &scaledSize))
            return 2;
        if (kind == PictureReaderProtocol::Request::Mapped) {
            handed = Platform::SharedMapping();
            continue;
        }
        if (kind == PictureReaderProtocol::Request::Open) {
            PictureDecoder::Header header;
            header.canRead = true;
            header.format = "png";
            header.told.size = QSize(16, 16);
            header.told.bitsPerPixel = 32;
            if (!writeAll(PictureReaderProtocol::framed(PictureReaderProtocol::headerAnswer(header))))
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
        }
        handed = Platform::SharedMapping::create(filled);
        if (!handed.isValid())
            return 4;
        std::memset(handed.data(), 0x5a, size_t(filled));
        if (lie != "unsealed" && !handed.seal())
            return 5;
        picture.descriptor = handed.descriptor();
        picture.bytes = filled;
        if (lie == "size past the mapping")
            picture.bytes = 1 << 20;
        else if (lie == "negative size")
            picture.bytes = -1024;
        else if (lie == "a socket for memory")
            picture.descriptor = STDIN_FILENO;
        const QByteArray answer = PictureReaderProtocol::framed(PictureReaderProtocol::pictureAnswer(picture));
        if (lie == "never answers")
            hang();
        if (lie == "dies mid-answer") {
            writeAll(answer.left(answer.size() / 2));
            std::_Exit(1);
        }
        if (lie == "garbage") {
            writeAll(QByteArray("\0\0\0\x0cnot a pictureof any kind", 28));
            continue;
        }
        if (lie == "length past the most") {
            writeAll(QByteArray("\x7f\xff\xff\xff", 4));
            continue;
        }
        if (!writeAll(answer))
            return 3;
    }
    return 0;
}
