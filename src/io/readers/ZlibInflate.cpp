#include "io/readers/ZlibInflate.h"

#include <zlib.h>

namespace {

// windowBits as zlib takes them: 15 for a zlib header, 31 for a gzip one.
QByteArray inflateStream(const QByteArray &compressed, int windowBits, qint64 maxOutput, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    if (compressed.isEmpty())
        return {};

    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());

    constexpr int kStep = 65536;
    QByteArray output;
    char buffer[kStep];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kStep;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const int produced = kStep - int(stream.avail_out);
        if (output.size() + qint64(produced) > maxOutput) {
            if (tooLarge)
                *tooLarge = true;
            output.clear();
            break;
        }
        output.append(buffer, produced);
        if (status == Z_STREAM_END) {
            // A gzip file may hold more members, one after the other; Qt's
            // SVG reader inflates them all, and so must whoever checks what
            // it will read.
            if (windowBits != 31 || stream.avail_in == 0 || inflateReset(&stream) != Z_OK)
                break;
        }
    }
    inflateEnd(&stream);
    return output;
}

} // namespace

QByteArray inflateZlibStream(const QByteArray &compressed, qint64 maxOutput, bool *tooLarge)
{
    return inflateStream(compressed, 15, maxOutput, tooLarge);
}

QByteArray inflateGzipStream(const QByteArray &compressed, qint64 maxOutput, bool *tooLarge)
{
    return inflateStream(compressed, 31, maxOutput, tooLarge);
}
