// Any bytes as any picture format Qt reads here, through the picture
// reader's decoding as the reader program runs it: what its reader tells
// first, then the pixels, within the document bound. The same bytes are also
// taken as the reader's answers, which the program parses, and walked as
// the structure of a JPEG and of a TGA header.
#include "FuzzApplication.h"

#include "document/DocumentPicture.h"
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureStructure.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

namespace {

// What one run may decode: the fuzzer's own memory limit is far below the
// reader's, which is what bounds a picture there.
constexpr qint64 mostFuzzedBytes = qint64(64) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    if (size < 2)
        return 0;
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2, int(size) - 2);

    PictureDecoder::Header parsedHeader;
    PictureReaderProtocol::parseHeader(bytes, &parsedHeader);
    PictureReaderProtocol::Picture parsedPicture;
    PictureReaderProtocol::parsePicture(bytes, &parsedPicture);
    (void)PictureStructure::tgaKind(bytes);
    (void)PictureStructure::endsWithTgaFooter(bytes);
    {
        QByteArray walked = bytes;
        QBuffer device(&walked);
        device.open(QIODevice::ReadOnly);
        (void)PictureStructure::jpegEndsEarly(device);
    }

    // The first byte picks the format (0: by content), the second the options.
    PictureDecoder::Source source;
    source.bytes = bytes;
    const int pick = data[0] % (formats.size() + 1);
    if (pick > 0)
        source.format = formats.at(pick - 1);
    source.contentDecidesFormat = data[1] & 1;
    source.autoTransform = data[1] & 2;
    const bool scaled = data[1] & 4;

    PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.open(source);
    if (!header.canRead || header.told.unreadable)
        return 0;
    if (!header.told.known() && !PictureSize::decodesOnePicture(header.format))
        return 0;
    if (header.told.known() && header.told.bytes() > mostFuzzedBytes)
        return 0;
    const auto allocate = [](const QSize &pictureSize, QImage::Format format) {
        return QImage(pictureSize, format);
    };
    QString error;
    const QImage image = decoder.read(scaled ? QSize(33, 17) : QSize(), allocate, &error);
    if (!image.isNull())
        (void)DocumentPicture::fits(image);
    return 0;
}
