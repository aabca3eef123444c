/*
 * Walks a PNG stream chunk by chunk, in pieces of at most 64 KiB, and tells whether it reads
 * through to its end. storedPngIsSound checks the order, length and checksum of the chunks; the
 * header sets up a RowWalk from channelsOf and rowRuns, and the pixel chunks feed one zlib stream
 * whose output goes to that RowWalk. No pixel is kept: filter bytes are looked at and the other
 * row bytes only counted, so memory does not grow with the picture. The verdict falls at IEND,
 * when the RowWalk must have seen its last row.
 */
#include "io/StoredPngCheck.h"

#include <QByteArray>
#include <QIODevice>
#include <QVector>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct RowRun
{
    qint64 rows = 0;
    qint64 rowBytes = 0; // without the filter byte
};

// The rows of the pixel data, pass by pass: one pass, or Adam7's seven.
QVector<RowRun> rowRuns(quint32 width, quint32 height, int bitsPerPixel, bool interlaced)
{
    // Rounded up, since each row starts on a whole byte: 10 pixels of 1 bit take (10 + 7) / 8 = 2
    // bytes. Counted in 64 bits, as the widest row allowed would overflow 32.
    const auto bytesOf = [bitsPerPixel](qint64 pixels) { return (pixels * bitsPerPixel + 7) / 8; };
    QVector<RowRun> runs;
    if (!interlaced) {
        runs.append({qint64(height), bytesOf(width)});
        return runs;
    }
    // Column and row, in that order, of each pass's first pixel; `step` holds the distance to the
    // next one the same way.
    static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int pass = 0; pass < 7; ++pass) {
        // Division rounded up. In the second pass, which starts at column 4 with step 8, a width
        // of 5 gives (5 - 4 + 7) / 8 = 1 column and a width of 4 gives none.
        const qint64 columns = (qint64(width) - start[pass][0] + step[pass][0] - 1) / step[pass][0];
        const qint64 rows = (qint64(height) - start[pass][1] + step[pass][1] - 1) / step[pass][1];
        // A pass without columns or rows has no bytes in the stream, not even filter bytes; kept
        // here, it would put the walk out of step.
        if (columns > 0 && rows > 0)
            runs.append({rows, bytesOf(columns)});
    }
    return runs;
}

// Samples in a pixel, or 0 where the colour type does not allow the depth, which the caller
// refuses. Times the depth this gives the bits of a pixel: type 6 at depth 16 has 4 * 16 = 64.
int channelsOf(int colourType, int depth)
{
    switch (colourType) {
    case 0: return (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) ? 1 : 0;
    case 3: return (depth == 1 || depth == 2 || depth == 4 || depth == 8) ? 1 : 0;
    case 2: return (depth == 8 || depth == 16) ? 3 : 0;
    case 4: return (depth == 8 || depth == 16) ? 2 : 0;
    case 6: return (depth == 8 || depth == 16) ? 4 : 0;
    default: return 0;
    }
}

// The inflated pixel data followed row by row: each row starts with a
// filter byte of 0 to 4.
class RowWalk
{
public:
    explicit RowWalk(QVector<RowRun> runs)
        : m_runs(std::move(runs))
    {
        enterRun();
    }

    // Goes on from where the last call stopped, so a row may be split anywhere between calls.
    // False only for a filter byte above 4.
    bool take(const uchar *bytes, qint64 count)
    {
        qint64 at = 0;
        while (at < count) {
            if (m_run >= m_runs.size())
                return true; // data past the last row: the reader ignores it
            if (m_left == 0) {
                if (bytes[at] > 4)
                    return false;
                m_left = m_runs.at(m_run).rowBytes;
                ++at;
            } else {
                const qint64 part = std::min(m_left, count - at);
                m_left -= part;
                at += part;
            }
            // A row is at least one byte long, so this holds only once its pixel bytes are counted
            // off, not right after its filter byte.
            if (m_left == 0 && --m_rowsLeft == 0) {
                ++m_run;
                enterRun();
            }
        }
        return true;
    }

    bool complete() const { return m_run >= m_runs.size(); }

private:
    void enterRun()
    {
        // A run entered with no rows would take the countdown in take() below zero, and it would
        // not end.
        while (m_run < m_runs.size() && m_runs.at(m_run).rows == 0)
            ++m_run;
        m_rowsLeft = m_run < m_runs.size() ? m_runs.at(m_run).rows : 0;
        m_left = 0;
    }

    QVector<RowRun> m_runs;
    int m_run = 0;
    qint64 m_rowsLeft = 0;
    qint64 m_left = 0; // bytes of the current row still to come; 0 before its filter byte
};

} // namespace

bool storedPngIsSound(QIODevice *device)
{
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    char head[8];
    if (!device || device->read(head, 8) != 8 || memcmp(head, signature, 8) != 0)
        return false;

    // Zeroed, so that zlib uses its own allocator and sees no input yet.
    z_stream inflater;
    memset(&inflater, 0, sizeof inflater);
    if (inflateInit(&inflater) != Z_OK)
        return false;
    // Made only once inflateInit succeeded; from here on every return frees the zlib state.
    struct End
    {
        z_stream *stream;
        ~End() { inflateEnd(stream); }
    } end{&inflater};

    constexpr qint64 piece = 64 * 1024;
    QByteArray input(int(piece), Qt::Uninitialized);
    QByteArray output(int(piece), Qt::Uninitialized);
    std::unique_ptr<RowWalk> rows;
    // Whether pixel data may come: set by the header for colour types that need no palette, else
    // by PLTE.
    bool palette = false;
    bool first = true;
    bool dataSeen = false;
    bool dataEnded = false;
    bool streamEnded = false;
    for (;;) {
        uchar chunkHead[8];
        if (device->read(reinterpret_cast<char *>(chunkHead), 8) != 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(chunkHead);
        if (length > 0x7FFFFFFFu)
            return false;
        const bool header = memcmp(chunkHead + 4, "IHDR", 4) == 0;
        const bool data = memcmp(chunkHead + 4, "IDAT", 4) == 0;
        // Refuses both a first chunk that is not the header and a second header later.
        if (first != header)
            return false;
        first = false;
        if (data && dataEnded)
            return false; // pixel data split by another chunk
        if (dataSeen && !data)
            dataEnded = true;
        // The checksum covers the chunk's type and data, not its length.
        uLong crc = crc32(0, chunkHead + 4, 4);
        QByteArray headerBytes;
        qint64 left = length;
        while (left > 0) {
            const qint64 wanted = std::min(left, piece);
            if (device->read(input.data(), wanted) != wanted)
                return false;
            crc = crc32(crc, reinterpret_cast<const Bytef *>(input.constData()), uInt(wanted));
            left -= wanted;
            if (header && headerBytes.size() < 13)
                headerBytes.append(input.constData(), int(std::min<qint64>(wanted, 13 - headerBytes.size())));
            if (!data)
                continue;
            // Pixel bytes in a piece after the one that ended the zlib stream are refused.
            if (!rows || streamEnded)
                return false;
            inflater.next_in = reinterpret_cast<Bytef *>(input.data());
            inflater.avail_in = uInt(wanted);
            // Until this piece is taken in and inflating gives no more.
            bool more = true;
            // A full output buffer may mean more is waiting inside zlib even with all input taken.
            // Z_BUF_ERROR then only says that nothing was left to give, so it ends the loop
            // without failing.
            while (more && !streamEnded) {
                inflater.next_out = reinterpret_cast<Bytef *>(output.data());
                inflater.avail_out = uInt(piece);
                const int status = inflate(&inflater, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                    return false;
                const qint64 made = piece - inflater.avail_out;
                if (!rows->take(reinterpret_cast<const uchar *>(output.constData()), made))
                    return false;
                streamEnded = status == Z_STREAM_END;
                more = status != Z_BUF_ERROR && (inflater.avail_in > 0 || made == piece);
            }
        }
        uchar crcBytes[4];
        if (device->read(reinterpret_cast<char *>(crcBytes), 4) != 4 || qFromBigEndian<quint32>(crcBytes) != crc)
            return false;
        if (header) {
            // Checked before the fields are read: a shorter header would leave fewer than 13 bytes
            // in `headerBytes`.
            if (length != 13)
                return false;
            const auto *h = reinterpret_cast<const uchar *>(headerBytes.constData());
            const quint32 width = qFromBigEndian<quint32>(h);
            const quint32 height = qFromBigEndian<quint32>(h + 4);
            const int depth = h[8];
            const int colourType = h[9];
            const int channels = channelsOf(colourType, depth);
            if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || channels == 0
                || h[10] != 0 || h[11] != 0 || h[12] > 1)
                return false;
            rows = std::make_unique<RowWalk>(rowRuns(width, height, depth * channels, h[12] == 1));
            palette = colourType != 3;
        } else if (memcmp(chunkHead + 4, "PLTE", 4) == 0) {
            if (dataSeen)
                return false;
            palette = true;
        } else if (data) {
            if (!palette)
                return false;
            dataSeen = true;
        } else if (memcmp(chunkHead + 4, "IEND", 4) == 0) {
            // Whatever follows IEND is not read.
            return dataSeen && rows && rows->complete();
        } else if (!(chunkHead[4] & 0x20)) {
            return false; // a critical chunk the reader does not know
        }
    }
}
