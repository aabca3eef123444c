// Any bytes as a picture, through Qt's own readers and plugins as this
// machine has them: the decoders every picture road hands outside bytes to.
#include "FuzzApplication.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize told = reader.size();
    // Keep each run to pictures a fuzzer can afford; the size bound itself
    // belongs to the program's readers, fuzzed in targets of their own.
    if (!told.isValid() || qint64(told.width()) * told.height() > 4 * 1024 * 1024)
        return 0;
    (void)reader.read();
    return 0;
}
