// Any bytes as what the picture reader writes back: framed messages, each
// taken as a header and as a picture answer, and a picture answer's layout
// laid over memory of the size it names, as the program lays it over the
// memory file it made for the reader once the reader filled it, then
// described and drawn from.
#include "FuzzApplication.h"

#include "document/DocumentPicture.h"
#include "io/PictureReaderProtocol.h"
#include "platform/SharedMapping.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>

namespace {

// Memory one run may lay a picture over.
constexpr qint64 mostMappedBytes = qint64(1) << 20;

void layOut(const PictureReaderProtocol::Picture &picture)
{
    if (!picture.decoded || !DocumentPicture::isFormat(picture.format))
        return;
    // The memory file the program made for the reader, filled there as far
    // as it holds and cut here to the size the answer names.
    Platform::SharedMapping reserved = Platform::SharedMapping::reserve(mostMappedBytes);
    if (reserved.descriptor() < 0)
        return;
    {
        Platform::SharedMapping filler =
            Platform::SharedMapping::mapToFill(Platform::UniqueDescriptor(fcntl(reserved.descriptor(), F_DUPFD_CLOEXEC, 0)));
        if (!filler.isValid())
            return;
        std::memset(filler.data(), 0xa5, size_t(std::min(filler.size(), std::max<qint64>(0, picture.bytes))));
        if (!filler.sealFilled())
            return;
    }
    Platform::SharedMapping mapping = reserved.takeFilled(picture.bytes);
    if (!mapping.isValid())
        return;
    QImage image = mapping.intoImage(picture.width, picture.height, picture.bytesPerLine,
                                     QImage::Format(picture.format));
    if (image.isNull())
        return;
    PictureReaderProtocol::applyDescription(picture, image);
    (void)image.pixel(image.width() - 1, image.height() - 1);
    (void)image.scaled(7, 5).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    QByteArray pending(reinterpret_cast<const char *>(data), int(size));
    // Descriptors as many as a message may claim: memory files, as the
    // program receives them beside the answers.
    std::deque<Platform::UniqueDescriptor> descriptors;
    for (int i = 0; i < 4; ++i) {
        Platform::SharedMapping memory = Platform::SharedMapping::create(4096);
        if (memory.isValid() && memory.seal())
            descriptors.emplace_back(fcntl(memory.descriptor(), F_DUPFD_CLOEXEC, 0));
    }
    PictureReaderProtocol::Message message;
    bool broken = false;
    while (PictureReaderProtocol::takeMessage(pending, descriptors, &message, &broken)) {
        PictureDecoder::Header header;
        PictureReaderProtocol::parseHeader(message.payload, &header);
        PictureReaderProtocol::Picture picture;
        if (PictureReaderProtocol::parsePicture(message.payload, &picture))
            layOut(picture);
        // What a reader's server tells the program, over the same framing.
        PictureReaderProtocol::ServerNotice notice;
        PictureReaderProtocol::ServerMessage told;
        PictureReaderProtocol::parseServerNotice(message.payload, &notice, &told);
    }
    return 0;
}
