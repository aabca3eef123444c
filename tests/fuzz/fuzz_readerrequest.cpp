// The picture reader's side of its protocol, as the reader program runs it:
// any bytes as a request (with memory files beside it that hold the same
// bytes), and any bytes as the contents of the memory file an Open request
// hands over, opened and then decoded within a bound. The first byte picks
// the way and its options.
#include "FuzzApplication.h"

#include "io/HandedFiles.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderService.h"
#include "platform/SharedMapping.h"

#include <QByteArray>
#include <QImageReader>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>

namespace {

// What one run may decode: the fuzzer's own memory limit is far below the
// reader's, which is what bounds a picture there.
constexpr qint64 mostFuzzedBytes = qint64(64) << 20;

Platform::UniqueDescriptor memoryHolding(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Platform::UniqueDescriptor();
    Platform::SharedMapping memory = Platform::SharedMapping::create(bytes.size());
    if (!memory.isValid())
        return Platform::UniqueDescriptor();
    std::memcpy(memory.data(), bytes.constData(), size_t(bytes.size()));
    if (!memory.seal())
        return Platform::UniqueDescriptor();
    return Platform::UniqueDescriptor(fcntl(memory.descriptor(), F_DUPFD_CLOEXEC, 0));
}

// A request that names a file by path is only answered where the file is
// among those it hands over: the real reader can open nothing else.
bool namesOnlyHandedFiles(const QByteArray &payload)
{
    PictureReaderProtocol::Request kind;
    PictureReaderProtocol::SourceRequest source;
    QSize scaled;
    if (!PictureReaderProtocol::parseRequest(payload, &kind, &source, &scaled) || source.source.path.isEmpty())
        return true;
    QSet<QString> handed;
    for (const PictureReaderProtocol::HandedFile &file : qAsConst(source.files))
        handed << HandedFiles::keyOf(file.name) << HandedFiles::keyOf(file.absolutePath);
    return handed.contains(HandedFiles::keyOf(source.source.path));
}

void decodeWithinBound(PictureReaderService &service, const QByteArray &headerPayload, bool scaled)
{
    PictureDecoder::Header header;
    if (!PictureReaderProtocol::parseHeader(headerPayload, &header) || !header.canRead || header.told.unreadable)
        return;
    if (!header.told.known() || header.told.bytes() > mostFuzzedBytes)
        return;
    // The memory file the picture is decoded into, made as the program makes
    // it: large enough for the bound in the deepest format, never to grow.
    Platform::SharedMapping reserved = Platform::SharedMapping::reserve(2 * mostFuzzedBytes);
    if (reserved.descriptor() < 0)
        return;
    PictureReaderProtocol::Message read;
    read.payload = PictureReaderProtocol::readRequest(scaled ? QSize(33, 17) : QSize());
    read.descriptors.emplace_back(fcntl(reserved.descriptor(), F_DUPFD_CLOEXEC, 0));
    PictureReaderService::Answer answer;
    service.answer(std::move(read), &answer);
    PictureReaderProtocol::Picture picture;
    if (!PictureReaderProtocol::parsePicture(answer.payload, &picture) || !picture.decoded) {
        reserved.empty();
        return;
    }
    Platform::SharedMapping mapping = reserved.takeFilled(picture.bytes);
    const QImage image = mapping.intoImage(picture.width, picture.height, picture.bytesPerLine,
                                           QImage::Format(picture.format));
    if (!image.isNull())
        (void)image.pixel(image.width() - 1, image.height() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    if (size < 2)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size) - 1);
    const int options = data[0];
    // What the reader's server takes from the program: it parses, and
    // never reads what a source's socket carries.
    PictureReaderProtocol::ServerRequest asked;
    PictureReaderProtocol::ServerMessage message;
    PictureReaderProtocol::parseServerRequest(bytes, &asked, &message);
    // A service of its own each run: nothing opened in one run is decoded
    // in the next without its size being looked at.
    PictureReaderService service;
    PictureReaderService::Answer answer;
    if (options & 1) {
        if (!namesOnlyHandedFiles(bytes))
            return 0;
        PictureReaderProtocol::Message request;
        request.payload = bytes;
        for (int i = 0; i < (options >> 1) % 4; ++i)
            request.descriptors.push_back(memoryHolding(bytes));
        // Only a request that opens nothing is answered in full: an Open
        // asks for a decode next, within the bound.
        PictureReaderProtocol::Request kind;
        PictureReaderProtocol::SourceRequest source;
        QSize scaled;
        const bool parsed = PictureReaderProtocol::parseRequest(bytes, &kind, &source, &scaled);
        if (parsed && kind == PictureReaderProtocol::Request::Read)
            return 0;
        if (service.answer(std::move(request), &answer) && parsed && kind == PictureReaderProtocol::Request::Open)
            decodeWithinBound(service, answer.payload, options & 8);
        return 0;
    }
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    PictureReaderProtocol::SourceRequest source;
    const int pick = (options >> 1) % (formats.size() + 1);
    if (pick > 0)
        source.source.format = formats.at(pick - 1);
    source.source.contentDecidesFormat = options & 0x40;
    source.source.autoTransform = options & 0x80;
    source.byteCount = bytes.size();
    PictureReaderProtocol::Message request;
    request.payload = PictureReaderProtocol::sourceRequest(PictureReaderProtocol::Request::Open, source);
    request.descriptors.push_back(memoryHolding(bytes));
    if (service.answer(std::move(request), &answer))
        decodeWithinBound(service, answer.payload, options & 0x20);
    return 0;
}
