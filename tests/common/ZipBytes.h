#pragma once

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <optional>

#include <zlib.h>

// ZIP archives written byte by byte from the format's rule (PKWARE's
// application note), so that the reader's tests meet headers no tool would
// write: local headers that disagree with the central directory, data
// descriptors, claims the data cannot back, names with control bytes.
namespace ZipBytes {

// Raw deflate (no zlib header), as ZIP stores it.
inline QByteArray deflateRaw(const QByteArray &data, int level = Z_BEST_COMPRESSION)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

// Raw deflate of `count` zero bytes as one self-contained piece: a full
// flush ends it on a byte boundary with no reference before its start, so
// copies of it can follow each other in one stream.
inline QByteArray deflatedZeroPiece(int count)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const QByteArray zeros(count, '\0');
    QByteArray out(int(deflateBound(&stream, uLong(count))) + 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    stream.avail_in = uInt(count);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FULL_FLUSH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return status == Z_OK && stream.avail_in == 0 ? out : QByteArray();
}

// Raw deflate of `size` zero bytes, built from repeated pieces so that a
// body of gigabytes costs no time to make.
inline QByteArray deflatedZeros(qint64 size)
{
    constexpr int pieceSize = 1 << 20;
    const QByteArray piece = deflatedZeroPiece(pieceSize);
    const QByteArray rest = deflatedZeroPiece(int(size % pieceSize));
    if (piece.isEmpty() || rest.isEmpty())
        return {};
    QByteArray out;
    out.reserve(int(piece.size() * (size / pieceSize) + rest.size() + 2));
    for (qint64 i = 0; i < size / pieceSize; ++i)
        out.append(piece);
    out.append(rest);
    out.append("\x03\x00", 2); // an empty final block
    return out;
}

inline quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// One entry. By default an honest one: the fields say what the content is.
// Every optional field replaces what the writer would put in that header.
struct Entry
{
    QByteArray name;
    QByteArray content;
    quint16 method = 8; // 0 stored, 8 deflated
    // Flag bit 3: zero CRC and sizes in the local header, and a data
    // descriptor (with its signature unless told otherwise) after the data.
    bool sizesFollow = false;
    bool descriptorSignature = true;
    quint32 unixMode = 0100644;

    std::optional<QByteArray> data; // the stored bytes, in place of the packed content
    std::optional<quint16> centralMethod;
    std::optional<quint32> centralCrc;
    std::optional<quint32> centralCompressed;
    std::optional<quint32> centralUncompressed;
    std::optional<QByteArray> localName;
    std::optional<quint16> localMethod;
    std::optional<quint32> localCrc;
    std::optional<quint32> localCompressed;
    std::optional<quint32> localUncompressed;
    std::optional<quint32> descriptorCrc;
};

inline void putHalf(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

inline void putWord(QByteArray &out, quint32 value)
{
    putHalf(out, quint16(value & 0xffff));
    putHalf(out, quint16(value >> 16));
}

inline QByteArray archive(const QList<Entry> &entries)
{
    QByteArray out;
    QByteArray central;
    for (const Entry &entry : entries) {
        const QByteArray data = entry.data ? *entry.data
                                           : (entry.method == 8 ? deflateRaw(entry.content) : entry.content);
        const quint32 crc = crcOf(entry.content);
        const quint32 compressed = quint32(data.size());
        const quint32 uncompressed = quint32(entry.content.size());
        const quint16 flags = quint16(0x0800 | (entry.sizesFollow ? 0x0008 : 0));
        const quint32 offset = quint32(out.size());
        const QByteArray localName = entry.localName.value_or(entry.name);

        putWord(out, 0x04034b50);
        putHalf(out, 20);
        putHalf(out, flags);
        putHalf(out, entry.localMethod.value_or(entry.method));
        putHalf(out, 0); // time
        putHalf(out, 0x21); // date: 1980-01-01
        putWord(out, entry.localCrc.value_or(entry.sizesFollow ? 0 : crc));
        putWord(out, entry.localCompressed.value_or(entry.sizesFollow ? 0 : compressed));
        putWord(out, entry.localUncompressed.value_or(entry.sizesFollow ? 0 : uncompressed));
        putHalf(out, quint16(localName.size()));
        putHalf(out, 0);
        out.append(localName);
        out.append(data);
        if (entry.sizesFollow) {
            if (entry.descriptorSignature)
                putWord(out, 0x08074b50);
            putWord(out, entry.descriptorCrc.value_or(crc));
            putWord(out, compressed);
            putWord(out, uncompressed);
        }

        putWord(central, 0x02014b50);
        putHalf(central, quint16(3 << 8 | 20)); // made on Unix
        putHalf(central, 20);
        putHalf(central, flags);
        putHalf(central, entry.centralMethod.value_or(entry.method));
        putHalf(central, 0);
        putHalf(central, 0x21);
        putWord(central, entry.centralCrc.value_or(crc));
        putWord(central, entry.centralCompressed.value_or(compressed));
        putWord(central, entry.centralUncompressed.value_or(uncompressed));
        putHalf(central, quint16(entry.name.size()));
        putHalf(central, 0); // extra
        putHalf(central, 0); // comment
        putHalf(central, 0); // disk
        putHalf(central, 0); // internal attributes
        putWord(central, entry.unixMode << 16);
        putWord(central, offset);
        central.append(entry.name);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(central);
    putWord(out, 0x06054b50);
    putHalf(out, 0);
    putHalf(out, 0);
    putHalf(out, quint16(entries.size()));
    putHalf(out, quint16(entries.size()));
    putWord(out, quint32(central.size()));
    putWord(out, directoryOffset);
    putHalf(out, 0);
    return out;
}

} // namespace ZipBytes
