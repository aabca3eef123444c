#include "io/ZipArchive.h"

#include <QIODevice>

#include <algorithm>

#include <zlib.h>

namespace {

// The ZIP layout (PKWARE's application note), little-endian throughout.
namespace ZipLayout {
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 descriptorSignature = 0x08074b50;
constexpr qint64 endRecordSize = 22;
constexpr qint64 largestComment = 65535;
constexpr qint64 centralFixedSize = 46;
constexpr qint64 localFixedSize = 30;
constexpr qint64 descriptorSize = 16; // with its signature
constexpr quint32 zip64Size = 0xFFFFFFFF;
constexpr quint16 zip64Count = 0xFFFF;
constexpr quint16 encryptedFlag = 0x0001;
constexpr quint16 sizesFollowFlag = 0x0008;
constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;
// Hosts whose attributes carry a Unix mode in their upper half.
constexpr int unixHost = 3;
constexpr int darwinHost = 19;
constexpr quint32 modeTypeMask = 0170000;
constexpr quint32 modeFolder = 0040000;
constexpr quint32 modeLink = 0120000;
constexpr quint32 dosFolderAttribute = 0x10;
} // namespace ZipLayout

// Data passes in pieces of this size, whatever an entry claims.
constexpr qint64 zipPieceSize = 64 * 1024;

quint16 zipHalfAt(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

quint32 zipWordAt(const QByteArray &bytes, int at)
{
    return quint32(zipHalfAt(bytes, at)) | quint32(zipHalfAt(bytes, at + 2)) << 16;
}

bool isUnixWriter(quint16 madeBy)
{
    const int host = madeBy >> 8;
    return host == ZipLayout::unixHost || host == ZipLayout::darwinHost;
}

// A local field that the flags allow to be zero, the value following the
// data, agrees when it is zero or the central directory's.
bool localFieldAgrees(quint32 local, quint32 central, bool mayBeZero)
{
    return local == central || (mayBeZero && local == 0);
}

bool writeWhole(QIODevice *sink, const char *data, qint64 length)
{
    return sink->write(data, length) == length;
}

} // namespace

QString ZipArchive::Entry::name() const
{
    // With its length: the QByteArray overload stops at a NUL.
    return QString::fromUtf8(rawName.constData(), rawName.size());
}

bool ZipArchive::Entry::nameHasControlBytes() const
{
    return std::any_of(rawName.cbegin(), rawName.cend(), [](char c) { return uchar(c) < 32; });
}

bool ZipArchive::Entry::hasZip64Sizes() const
{
    return compressedSize == ZipLayout::zip64Size || uncompressedSize == ZipLayout::zip64Size;
}

bool ZipArchive::Entry::isFolder() const
{
    if (rawName.endsWith('/'))
        return true;
    if (isUnixWriter(madeBy))
        return ((externalAttributes >> 16) & ZipLayout::modeTypeMask) == ZipLayout::modeFolder;
    return externalAttributes & ZipLayout::dosFolderAttribute;
}

bool ZipArchive::Entry::isSymLink() const
{
    return isUnixWriter(madeBy) && ((externalAttributes >> 16) & ZipLayout::modeTypeMask) == ZipLayout::modeLink;
}

bool ZipArchive::holds(qint64 offset, qint64 length) const
{
    return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
}

bool ZipArchive::readAt(qint64 offset, qint64 length, QByteArray *bytes)
{
    if (!holds(offset, length) || !m_file.seek(offset))
        return false;
    *bytes = m_file.read(length);
    return bytes->size() == length;
}

ZipArchive::Status ZipArchive::open(const QString &path)
{
    using namespace ZipLayout;
    m_entries.clear();
    m_file.close();
    m_file.setFileName(path);
    // Unbuffered: the reads jump between headers and data, and a buffer
    // would read ahead at every jump what the next one throws away.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Status::CannotOpen;
    m_size = m_file.size();
    if (m_size < endRecordSize)
        return Status::NotZip;

    const qint64 tailStart = std::max<qint64>(0, m_size - endRecordSize - largestComment);
    QByteArray tail;
    if (!readAt(tailStart, m_size - tailStart, &tail))
        return Status::NotZip;
    int end = -1;
    for (int at = tail.size() - int(endRecordSize); at >= 0; --at) {
        if (zipWordAt(tail, at) == endSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Status::NotZip;

    const quint16 count = zipHalfAt(tail, end + 10);
    const quint32 directorySize = zipWordAt(tail, end + 12);
    const quint32 directoryOffset = zipWordAt(tail, end + 16);
    if (count == zip64Count || directorySize == zip64Size || directoryOffset == zip64Size)
        return Status::Zip64;
    if (!holds(directoryOffset, directorySize))
        return Status::Damaged;

    QVector<Entry> entries;
    entries.reserve(count);
    qint64 offset = directoryOffset;
    for (int index = 0; index < count; ++index) {
        QByteArray fixed;
        if (!readAt(offset, centralFixedSize, &fixed) || zipWordAt(fixed, 0) != centralSignature)
            return Status::Damaged;
        Entry entry;
        entry.madeBy = zipHalfAt(fixed, 4);
        entry.flags = zipHalfAt(fixed, 8);
        entry.method = zipHalfAt(fixed, 10);
        entry.crc = zipWordAt(fixed, 16);
        entry.compressedSize = zipWordAt(fixed, 20);
        entry.uncompressedSize = zipWordAt(fixed, 24);
        const quint16 nameLength = zipHalfAt(fixed, 28);
        const quint16 extraLength = zipHalfAt(fixed, 30);
        const quint16 commentLength = zipHalfAt(fixed, 32);
        entry.externalAttributes = zipWordAt(fixed, 38);
        entry.localHeaderOffset = zipWordAt(fixed, 42);
        if (!readAt(offset + centralFixedSize, nameLength, &entry.rawName))
            return Status::Damaged;
        entries.append(entry);
        offset += centralFixedSize + nameLength + extraLength + commentLength;
    }
    if (recordsShareBytes(entries, directoryOffset))
        return Status::Damaged;
    m_entries = entries;
    return Status::Ok;
}

// Each local entry, from its header to the end of its data, belongs to one
// record and lies before the central directory. Records that share one, or
// whose entries run into each other or into the directory, let a small
// archive claim its bytes many times over: every claim would be inflated
// from the same data. An entry whose header cannot be read, whose data runs
// past the file's end or that claims ZIP64 sizes has no extent here: reading
// it refuses it on its own.
bool ZipArchive::recordsShareBytes(const QVector<Entry> &entries, qint64 directoryOffset)
{
    using namespace ZipLayout;
    QVector<quint32> starts;
    starts.reserve(entries.size());
    for (const Entry &entry : entries)
        starts.append(entry.localHeaderOffset);
    std::sort(starts.begin(), starts.end());
    if (std::adjacent_find(starts.cbegin(), starts.cend()) != starts.cend())
        return true;

    QVector<int> order(entries.size());
    for (int index = 0; index < order.size(); ++index)
        order[index] = index;
    std::sort(order.begin(), order.end(), [&entries](int a, int b) {
        return entries.at(a).localHeaderOffset < entries.at(b).localHeaderOffset;
    });
    qint64 previousEnd = 0;
    for (const int index : qAsConst(order)) {
        const Entry &entry = entries.at(index);
        const qint64 start = entry.localHeaderOffset;
        if (start < previousEnd)
            return true;
        QByteArray local;
        if (entry.hasZip64Sizes() || !readAt(start, localFixedSize, &local) || zipWordAt(local, 0) != localSignature)
            continue;
        const qint64 dataStart = start + localFixedSize + zipHalfAt(local, 26) + zipHalfAt(local, 28);
        if (holds(dataStart, entry.compressedSize))
            previousEnd = dataStart + entry.compressedSize;
        else
            previousEnd = std::max(previousEnd, start + localFixedSize);
        if (previousEnd > directoryOffset)
            return true;
    }
    return false;
}

ZipArchive::Located ZipArchive::locate(int index)
{
    using namespace ZipLayout;
    const Entry &entry = m_entries.at(index);
    Located located;
    if (entry.isEncrypted()) {
        located.status = EntryStatus::Encrypted;
        return located;
    }
    if (entry.hasZip64Sizes()) {
        located.status = EntryStatus::Zip64;
        return located;
    }
    QByteArray local;
    if (!readAt(entry.localHeaderOffset, localFixedSize, &local) || zipWordAt(local, 0) != localSignature) {
        located.status = EntryStatus::ArchiveDamaged;
        return located;
    }
    const quint16 nameLength = zipHalfAt(local, 26);
    const qint64 dataStart = qint64(entry.localHeaderOffset) + localFixedSize + nameLength + zipHalfAt(local, 28);
    if (!holds(dataStart, entry.compressedSize)) {
        located.status = EntryStatus::ArchiveDamaged;
        return located;
    }
    if (entry.method != stored && entry.method != deflated) {
        located.status = EntryStatus::UnsupportedMethod;
        return located;
    }
    located.status = EntryStatus::EntryDamaged;
    // A stored entry must hold exactly what it claims: budgets and space
    // tests count the claim.
    if (entry.method == stored && entry.compressedSize != entry.uncompressedSize)
        return located;

    // Readers that take the local header's word would see another file.
    const quint16 localFlags = zipHalfAt(local, 6);
    QByteArray localName;
    if (!readAt(qint64(entry.localHeaderOffset) + localFixedSize, nameLength, &localName) || localName != entry.rawName
        || zipHalfAt(local, 8) != entry.method || (localFlags & encryptedFlag) != (entry.flags & encryptedFlag))
        return located;
    const bool sizesFollow = localFlags & sizesFollowFlag;
    if (!localFieldAgrees(zipWordAt(local, 14), entry.crc, sizesFollow)
        || !localFieldAgrees(zipWordAt(local, 18), entry.compressedSize, sizesFollow)
        || !localFieldAgrees(zipWordAt(local, 22), entry.uncompressedSize, sizesFollow))
        return located;
    if (sizesFollow) {
        // Without its optional signature a descriptor cannot be told from
        // the next header; with it, it must say what the directory says.
        const qint64 dataEnd = dataStart + entry.compressedSize;
        QByteArray descriptor;
        if (readAt(dataEnd, descriptorSize, &descriptor) && zipWordAt(descriptor, 0) == descriptorSignature
            && (zipWordAt(descriptor, 4) != entry.crc || zipWordAt(descriptor, 8) != entry.compressedSize
                || zipWordAt(descriptor, 12) != entry.uncompressedSize))
            return located;
    }
    located.status = EntryStatus::Ok;
    located.dataStart = dataStart;
    return located;
}

ZipArchive::EntryStatus ZipArchive::check(int index)
{
    return locate(index).status;
}

ZipArchive::EntryStatus ZipArchive::read(int index, QIODevice *sink)
{
    const Located located = locate(index);
    if (located.status != EntryStatus::Ok)
        return located.status;
    if (!m_file.seek(located.dataStart))
        return EntryStatus::ArchiveDamaged;
    const Entry &entry = m_entries.at(index);
    return entry.method == ZipLayout::stored ? copyStored(entry, sink) : inflateDeflated(entry, sink);
}

ZipArchive::EntryStatus ZipArchive::copyStored(const Entry &entry, QIODevice *sink)
{
    QByteArray piece(int(zipPieceSize), Qt::Uninitialized);
    quint32 crc = crc32(0L, Z_NULL, 0);
    qint64 left = entry.compressedSize;
    while (left > 0) {
        const qint64 got = m_file.read(piece.data(), std::min(left, zipPieceSize));
        if (got <= 0)
            return EntryStatus::ArchiveDamaged;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(got));
        if (!writeWhole(sink, piece.constData(), got))
            return EntryStatus::WriteFailed;
        left -= got;
    }
    return crc == entry.crc ? EntryStatus::Ok : EntryStatus::EntryDamaged;
}

ZipArchive::EntryStatus ZipArchive::inflateDeflated(const Entry &entry, QIODevice *sink)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return EntryStatus::ReaderUnavailable;
    struct StreamEnd
    {
        z_stream *stream;
        ~StreamEnd() { inflateEnd(stream); }
    } streamEnd{&stream};

    QByteArray input(int(zipPieceSize), Qt::Uninitialized);
    QByteArray output(int(zipPieceSize), Qt::Uninitialized);
    qint64 inputLeft = entry.compressedSize;
    const qint64 claimed = entry.uncompressedSize;
    qint64 produced = 0;
    quint32 crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const qint64 got = m_file.read(input.data(), std::min(inputLeft, zipPieceSize));
            if (got <= 0)
                return EntryStatus::ArchiveDamaged;
            inputLeft -= got;
            stream.next_in = reinterpret_cast<Bytef *>(input.data());
            stream.avail_in = uInt(got);
        }
        // Room for one byte past the claim at most: that byte is the proof
        // of more data, and nothing beyond it is ever inflated.
        const qint64 room = std::min(zipPieceSize, claimed - produced + 1);
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = uInt(room);
        const uInt inputBefore = stream.avail_in;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qint64 made = room - stream.avail_out;
        if (status == Z_MEM_ERROR)
            return EntryStatus::ReaderUnavailable;
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return EntryStatus::EntryDamaged;
        produced += made;
        if (produced > claimed)
            return EntryStatus::EntryDamaged;
        if (made > 0) {
            crc = crc32(crc, reinterpret_cast<const Bytef *>(output.constData()), uInt(made));
            if (!writeWhole(sink, output.constData(), made))
                return EntryStatus::WriteFailed;
        }
        if (status == Z_STREAM_END)
            break;
        // The data ended before the stream did, or zlib can go no further.
        if (made == 0 && stream.avail_in == inputBefore && (inputLeft == 0 || stream.avail_in > 0))
            return EntryStatus::EntryDamaged;
    }
    if (produced != claimed || crc != entry.crc)
        return EntryStatus::EntryDamaged;
    return EntryStatus::Ok;
}
