// Any bytes as a plotter file, through the HP-GL reader and its bound.
#include "FuzzApplication.h"

#include "io/readers/HpglReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    (void)looksLikeHpgl(bytes);
    // A point budget a fuzzer can afford; the default bound is the reader's
    // own and is tested apart.
    const HpglReadResult result = parseHpgl(bytes, 200000);
    for (const HpglPenGroup &group : result.groups) {
        for (const QPainterPath &path : group.paths)
            (void)path.boundingRect();
    }
    return 0;
}
