/*
 * Reads a ZIP archive's central directory from its raw bytes and notes for each entry the method,
 * both sizes and whether its data fits in the file. readStoredZipEntries finds the end record in
 * the tail, loads the directory in one read and walks its records, going back to the file for each
 * local header. isPlausible then judges an entry from those fields alone. The byte helpers check
 * no bounds, so their callers test the length first.
 */
#include "update/StoredZipEntry.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace {

constexpr int zipStored = 0;
constexpr int zipDeflated = 8;
// Deflate's best case: a length-258 match in two bits.
constexpr qint64 deflateLargestRatio = 1032;
constexpr int localHeaderSize = 30;

quint32 zipWord(const QByteArray &data, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 zipHalf(const QByteArray &data, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// The local header has name and extra lengths of its own, so only it tells where the data starts.
// A header at 100 with an 8-byte name and no extra puts the data at 138; 50 compressed bytes then
// need an archive of at least 188.
bool dataEndsInside(QFile &file, qint64 archiveSize, qint64 localHeader, qint64 compressedSize)
{
    if (localHeader + localHeaderSize > archiveSize || !file.seek(localHeader))
        return false;
    const QByteArray header = file.read(localHeaderSize);
    if (header.size() != localHeaderSize || zipWord(header, 0) != 0x04034b50u)
        return false;
    const qint64 dataStart = localHeader + localHeaderSize + zipHalf(header, 26) + zipHalf(header, 28);
    return dataStart + compressedSize <= archiveSize;
}

} // namespace

bool StoredZipEntry::isPlausible() const
{
    if (!dataInside)
        return false;
    if (method == zipStored)
        return uncompressedSize <= compressedSize;
    // Five compressed bytes may claim up to 5160; with none, only a claim of 0 passes.
    if (method == zipDeflated)
        return uncompressedSize <= compressedSize * deflateLargestRatio;
    // Qt's reader unpacks no other method, so it never sizes a buffer by it.
    return true;
}

bool readStoredZipEntries(const QString &path, QVector<StoredZipEntry> *entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The end record is 22 bytes plus a comment of at most 65535, so it starts within this tail.
    const qint64 tailSize = std::min<qint64>(size, 65535 + 22);
    if (tailSize < 22 || !file.seek(size - tailSize))
        return false;
    const QByteArray tail = file.read(tailSize);
    int end = -1;
    for (int at = tail.size() - 22; at >= 0; --at) {
        if (zipWord(tail, at) == 0x06054b50u) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    const quint16 count = zipHalf(tail, end + 10);
    const quint32 directorySize = zipWord(tail, end + 12);
    const quint32 directoryOffset = zipWord(tail, end + 16);
    // The sum is taken in 64 bits so that two 32-bit fields cannot wrap, and the cap of 256 MiB
    // keeps the size within an int.
    if (qint64(directoryOffset) + directorySize > size || directorySize > 256u * 1024 * 1024 || !file.seek(directoryOffset))
        return false;
    const QByteArray directory = file.read(directorySize);
    if (directory.size() != int(directorySize))
        return false;
    // Filled apart from the caller's list, which stays as it was on failure.
    QVector<StoredZipEntry> found;
    int at = 0;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > directory.size() || zipWord(directory, at) != 0x02014b50u)
            return false;
        const bool utf8 = zipHalf(directory, at + 8) & 0x0800;
        const int nameLength = zipHalf(directory, at + 28);
        const int extraLength = zipHalf(directory, at + 30);
        const int commentLength = zipHalf(directory, at + 32);
        if (at + 46 + nameLength > directory.size())
            return false;
        StoredZipEntry entry;
        const QByteArray name = directory.mid(at + 46, nameLength);
        // Flag bit 11 marks a UTF-8 name.
        entry.name = utf8 ? QString::fromUtf8(name) : QFile::decodeName(name);
        entry.method = zipHalf(directory, at + 10);
        entry.compressedSize = zipWord(directory, at + 20);
        entry.uncompressedSize = zipWord(directory, at + 24);
        entry.dataInside = dataEndsInside(file, size, zipWord(directory, at + 42), entry.compressedSize);
        found.append(entry);
        at += 46 + nameLength + extraLength + commentLength;
    }
    *entries = found;
    return true;
}
