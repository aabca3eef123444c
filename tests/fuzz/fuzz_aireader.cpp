// Any bytes as an Illustrator file: the private data is looked for and
// expanded, and the artwork text read, as the direct reader does; the bytes
// are read as artwork text themselves too, as for PostScript inside.
#include "FuzzApplication.h"

#include "io/readers/AiReader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void readArtwork(const QByteArray &text)
{
    const AiReadResult result = parseAiArtwork(text, 200000);
    for (const QPainterPath &path : result.outlines + result.fills)
        (void)path.boundingRect();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString reason;
    // A budget for what inflating may give a fuzzer's run.
    const QByteArray description = extractAiPrivateData(bytes, &reason, 16 * 1024 * 1024);
    if (!description.isEmpty())
        readArtwork(description);
    readArtwork(bytes);
    return 0;
}
