#include "io/PictureReaderService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <system_error>
#include <thread>

namespace {

// Linux 5.14's MADV_POPULATE_WRITE, which older headers do not name.
constexpr int populateWrite = 23;
constexpr qint64 mostMappedAhead = qint64(256) << 20;
// Below this a thread costs more than the pages it maps.
constexpr qint64 leastMappedAhead = qint64(4) << 20;

// The decoded picture in the memory file the program handed over for it,
// sealed: where the decoder filled it in place, as it is, else copied in.
PictureReaderProtocol::Picture handOver(QImage image, Platform::SharedMapping &into, const uchar *decodedAt)
{
    PictureReaderProtocol::Picture picture;
    PictureReaderProtocol::describe(image, &picture);
    const qint64 bytes = image.sizeInBytes();
    const bool inPlace = decodedAt && image.constBits() == decodedAt;
    if (inPlace) {
        image = QImage(); // unmaps the writable mapping before sealing
    } else {
        if (!into.mapForWriting() || bytes > into.size()) {
            // More than the program takes of a picture it was told of.
            picture.memoryShort = true;
            picture.errorString = QStringLiteral("Out of memory");
            return picture;
        }
        std::memcpy(into.data(), image.constBits(), size_t(bytes));
        image = QImage();
    }
    if (!into.sealFilled()) {
        picture.errorString = QStringLiteral("The picture could not be handed over");
        return picture;
    }
    picture.decoded = true;
    picture.bytes = bytes;
    return picture;
}

} // namespace

bool PictureReaderService::answer(PictureReaderProtocol::Message request, Answer *answer)
{
    PictureReaderProtocol::Request kind;
    PictureReaderProtocol::SourceRequest source;
    QSize scaledSize;
    *answer = Answer();
    if (!PictureReaderProtocol::parseRequest(request.payload, &kind, &source, &scaledSize))
        return false;
    switch (kind) {
    case PictureReaderProtocol::Request::Open: {
        Platform::SharedMapping bytes;
        if (!takeSource(source, request, &bytes))
            return false;
        answer->payload = PictureReaderProtocol::headerAnswer(m_decoder.open(source.source));
        // Only now: the decoder has let go of the last picture's bytes.
        m_bytes = std::move(bytes);
        return true;
    }
    case PictureReaderProtocol::Request::Format: {
        Platform::SharedMapping bytes;
        if (!takeSource(source, request, &bytes))
            return false;
        answer->payload = format(source.source);
        return true;
    }
    case PictureReaderProtocol::Request::Read:
        if (request.descriptors.size() != 1)
            return false;
        *answer = read(scaledSize, std::move(request.descriptors.front()));
        return true;
    }
    return false;
}

bool PictureReaderService::takeSource(PictureReaderProtocol::SourceRequest &request,
                                      PictureReaderProtocol::Message &message, Platform::SharedMapping *bytes)
{
    if (int(message.descriptors.size()) != request.descriptorCount())
        return false;
    size_t next = 0;
    std::vector<HandedFiles::File> files;
    if (request.byteCount > 0) {
        if (request.byteCount > std::numeric_limits<int>::max())
            return false;
        Platform::UniqueDescriptor page(fcntl(message.descriptors[next].get(), F_DUPFD_CLOEXEC, 0));
        *bytes = Platform::SharedMapping::mapSealed(std::move(message.descriptors[next++]), request.byteCount);
        if (!bytes->isValid() || !page.isValid())
            return false;
        // Read where the program put them: no copy of a large picture here.
        request.source.bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes->data()),
                                                       int(request.byteCount));
        // A page from a folder is read as a file of that folder, the only
        // way Qt's renderer takes its relative links against it.
        PictureDecoder::Source &source = request.source;
        if (QDir::isAbsolutePath(source.folder) && !source.bytes.startsWith("\x1f\x8b")) {
            const QString name = QDir::cleanPath(source.folder) + QStringLiteral("/.inkvane-page-drawn-from-bytes");
            files.push_back(HandedFiles::File{name, name, std::move(page)});
            source.path = name;
            source.bytes.clear();
        }
    }
    for (const PictureReaderProtocol::HandedFile &file : qAsConst(request.files))
        files.push_back(HandedFiles::File{file.name, file.absolutePath, std::move(message.descriptors[next++])});
    m_files.replace(std::move(files));
    return true;
}

QByteArray PictureReaderService::format(const PictureDecoder::Source &source)
{
    PictureDecoder::Header header;
    QByteArray bytes = source.bytes;
    QBuffer buffer(&bytes);
    QFile file(source.path);
    QIODevice *device = source.path.isEmpty() ? static_cast<QIODevice *>(&buffer) : &file;
    // Asked of the readers through the device alone, so that the name's
    // suffix cannot make one of them claim it.
    if (device->open(QIODevice::ReadOnly))
        header.format = QImageReader::imageFormat(device);
    header.canRead = !header.format.isEmpty();
    return PictureReaderProtocol::headerAnswer(header);
}

PictureReaderService::Answer PictureReaderService::read(const QSize &scaledSize, Platform::UniqueDescriptor handed)
{
    Answer answer;
    // The one memory file this picture may fill: the program made it at
    // the most it takes, and it cannot grow.
    Platform::SharedMapping decodedInto = Platform::SharedMapping::mapToFill(std::move(handed));
    const uchar *decodedAt = nullptr;
    const auto allocate = [&decodedInto, &decodedAt](const QSize &size, QImage::Format format) {
        const int depth = QImage::toPixelFormat(format).bitsPerPixel();
        const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
        if (depth <= 0 || bytesPerLine > std::numeric_limits<int>::max() || !decodedInto.data()
            || bytesPerLine * size.height() > decodedInto.size())
            return QImage();
        decodedAt = decodedInto.data();
        return decodedInto.intoImage(size.width(), size.height(), int(bytesPerLine), format);
    };
    QString error;
    if (m_memoryRefused)
        *m_memoryRefused = false;
    // Shared memory costs the system more per page than private memory;
    // another thread maps it while the decoder fills it. Not for the largest
    // pictures: a few bytes that tell one and hold nothing would cost that
    // much memory before failing; nor for small ones.
    std::thread populate;
    const auto allocateAhead = [&allocate, &populate](const QSize &size, QImage::Format format) {
        QImage image = allocate(size, format);
        if (!image.isNull() && image.sizeInBytes() >= leastMappedAhead && image.sizeInBytes() <= mostMappedAhead) {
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
    QImage image = m_decoder.read(scaledSize, allocateAhead, &error);
    if (populate.joinable())
        populate.join();
    PictureReaderProtocol::Picture picture;
    if (image.isNull())
        picture.errorString = error;
    else
        picture = handOver(std::move(image), decodedInto, decodedAt);
    picture.memoryShort = (picture.memoryShort || (m_memoryRefused && *m_memoryRefused)) && !picture.decoded;
    picture.endsEarly = picture.decoded && m_decoder.endedEarly();
    // The picture is done: its files go (a reader confined to what it was
    // handed keeps none of them longer than it needs).
    m_files.clear();
    answer.payload = PictureReaderProtocol::pictureAnswer(picture);
    return answer;
}
