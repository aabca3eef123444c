// The picture reader: decodes the pictures the program gets from outside,
// one after another, as the program asks over this process's standard input
// and output. It runs under an address-space and a time limit the program
// sets; a decoder that crashes or passes them ends this process alone.

#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "platform/ConfinedProcess.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// Every allocation of the reader and of the decoders it loads comes here
// first: a decoder that fails because the address-space limit refused it
// memory reports that as damage, and the program is to hear the truth.
namespace {
bool memoryRefused = false;
}

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size)
{
    void *block = __libc_malloc(size);
    if (!block && size)
        memoryRefused = true;
    return block;
}

void *calloc(size_t count, size_t size)
{
    void *block = __libc_calloc(count, size);
    if (!block && count && size)
        memoryRefused = true;
    return block;
}

void *realloc(void *block, size_t size)
{
    void *moved = __libc_realloc(block, size);
    if (!moved && size)
        memoryRefused = true;
    return moved;
}
}

namespace {

// Linux 5.14's MADV_POPULATE_WRITE, which older headers do not name.
constexpr int populateWrite = 23;
constexpr qint64 mostMappedAhead = qint64(256) << 20;

bool writeAll(int descriptor, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

// The next whole message on standard input; false once it ends.
bool nextMessage(QByteArray &pending, QByteArray *payload)
{
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(pending, payload, &broken))
            return true;
        if (broken)
            return false;
        char block[65536];
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(block, int(got));
    }
}

// The decoded picture in a sealed memory file: in the one it was decoded
// into where the decoder filled that, else copied into a new one.
PictureReaderProtocol::Picture handOver(QImage image, Platform::SharedMapping &decodedInto,
                                        const uchar *decodedAt, Platform::SharedMapping &handed)
{
    PictureReaderProtocol::Picture picture;
    PictureReaderProtocol::describe(image, &picture);
    const qint64 bytes = image.sizeInBytes();
    const bool inPlace = decodedInto.descriptor() >= 0 && image.constBits() == decodedAt;
    if (inPlace) {
        image = QImage(); // unmaps the writable mapping before sealing
        handed = std::move(decodedInto);
    } else {
        decodedInto = Platform::SharedMapping();
        handed = Platform::SharedMapping::create(bytes);
        if (!handed.isValid()) {
            picture.errorString = QStringLiteral("Out of memory");
            return picture;
        }
        std::memcpy(handed.data(), image.constBits(), size_t(bytes));
        image = QImage();
    }
    if (!handed.seal()) {
        handed = Platform::SharedMapping();
        picture.errorString = QStringLiteral("The picture could not be handed over");
        return picture;
    }
    picture.decoded = true;
    picture.descriptor = handed.descriptor();
    picture.bytes = bytes;
    return picture;
}

} // namespace

int main(int argc, char **argv)
{
    // No window is ever shown; drawings placed as pictures still need fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Seconds one request may take before this process ends itself.
    const unsigned selfLimit = argc > 1 ? unsigned(std::max(0, std::atoi(argv[1]))) : 0;
    PictureDecoder decoder;
    // The memory file decoding goes into, and the one last handed over,
    // held open until the program has mapped it.
    Platform::SharedMapping decodedInto;
    Platform::SharedMapping handed;
    const uchar *decodedAt = nullptr;
    QByteArray pending;
    QByteArray payload;
    while (nextMessage(pending, &payload)) {
        PictureReaderProtocol::Request kind;
        PictureDecoder::Source source;
        QSize scaledSize;
        if (!PictureReaderProtocol::parseRequest(payload, &kind, &source, &scaledSize))
            return 2;
        handed = Platform::SharedMapping();
        if (kind == PictureReaderProtocol::Request::Mapped)
            continue;
        alarm(selfLimit);
        QByteArray answer;
        if (kind == PictureReaderProtocol::Request::Open) {
            answer = PictureReaderProtocol::headerAnswer(decoder.open(source));
        } else {
            decodedAt = nullptr;
            const auto allocate = [&decodedInto, &decodedAt](const QSize &size, QImage::Format format) {
                const int depth = QImage::toPixelFormat(format).bitsPerPixel();
                const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
                if (depth <= 0 || bytesPerLine > std::numeric_limits<int>::max())
                    return QImage();
                decodedInto = Platform::SharedMapping::create(bytesPerLine * size.height());
                decodedAt = decodedInto.data();
                return decodedInto.intoImage(size.width(), size.height(), int(bytesPerLine), format);
            };
            QString error;
            memoryRefused = false;
            // Shared memory costs the system more per page than private
            // memory; another thread maps it while the decoder fills it. Not
            // for the largest pictures: a few bytes that tell one and hold
            // nothing would cost that much memory before failing.
            std::thread populate;
            const auto allocateAhead = [&allocate, &populate](const QSize &size, QImage::Format format) {
                QImage image = allocate(size, format);
                if (!image.isNull() && image.sizeInBytes() <= mostMappedAhead) {
                    void *pixels = image.bits();
                    const size_t length = size_t(image.sizeInBytes());
                    try {
                        populate = std::thread([pixels, length] { madvise(pixels, length, populateWrite); });
                    } catch (const std::system_error &) {
                        // No thread to be had: the decoder maps it as it goes.
                    }
                }
                return image;
            };
            QImage image = decoder.read(scaledSize, allocateAhead, &error);
            if (populate.joinable())
                populate.join();
            PictureReaderProtocol::Picture picture;
            if (image.isNull()) {
                decodedInto = Platform::SharedMapping();
                picture.errorString = error;
            } else {
                picture = handOver(std::move(image), decodedInto, decodedAt, handed);
            }
            picture.memoryShort = memoryRefused && !picture.decoded;
            picture.endsEarly = picture.decoded && decoder.endedEarly();
            answer = PictureReaderProtocol::pictureAnswer(picture);
        }
        alarm(0);
        if (!writeAll(STDOUT_FILENO, PictureReaderProtocol::framed(answer)))
            return 3;
    }
    return 0;
}
