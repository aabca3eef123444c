#include "io/LibraryArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <memory>

#include <zlib.h>

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kLargestComment = 65535;
constexpr qint64 kCentralFixedSize = 46;
constexpr qint64 kLocalFixedSize = 30;
constexpr quint32 kZip64Size = 0xFFFFFFFF;
constexpr quint16 kZip64Count = 0xFFFF;
constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;

QString archiveText(const char *text)
{
    return QCoreApplication::translate("LibraryArchive", text);
}

// The mapped archive. Every offset and length is 64-bit, so that no sum of
// 32-bit fields read from the file can wrap around.
class ArchiveBytes
{
public:
    ArchiveBytes(const uchar *data, qint64 size) : m_data(data), m_size(size) {}

    bool holds(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    bool hasSignature(qint64 offset, qint64 fixedSize, quint32 signature) const
    {
        return holds(offset, fixedSize) && u32(offset) == signature;
    }
    // The readers below expect the caller to have checked the range.
    quint16 u16(qint64 at) const { return quint16(m_data[at] | m_data[at + 1] << 8); }
    quint32 u32(qint64 at) const { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; }
    const uchar *at(qint64 offset) const { return m_data + offset; }
    qint64 size() const { return m_size; }

private:
    const uchar *m_data;
    qint64 m_size;
};

struct CentralEntry
{
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 nameLength = 0;
    quint16 extraLength = 0;
    quint16 commentLength = 0;
    quint32 localHeaderOffset = 0;
    QString name;

    qint64 recordSize() const
    {
        return kCentralFixedSize + nameLength + extraLength + commentLength;
    }
};

CentralEntry readCentralEntry(const ArchiveBytes &bytes, qint64 offset)
{
    CentralEntry entry;
    entry.flags = bytes.u16(offset + 8);
    entry.method = bytes.u16(offset + 10);
    entry.crc = bytes.u32(offset + 16);
    entry.compressedSize = bytes.u32(offset + 20);
    entry.uncompressedSize = bytes.u32(offset + 24);
    entry.nameLength = bytes.u16(offset + 28);
    entry.extraLength = bytes.u16(offset + 30);
    entry.commentLength = bytes.u16(offset + 32);
    entry.localHeaderOffset = bytes.u32(offset + 42);
    return entry;
}

// The bare file name an entry is written under: folders in the name, with
// either separator, are dropped, so no name can reach outside the folder.
// Empty when the entry is no library file.
QString libraryFileName(const QString &entryName, const QStringList &extensions)
{
    if (entryName.endsWith(QLatin1Char('/')))
        return {};
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return {};
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    if (!extensions.contains(suffix, Qt::CaseInsensitive))
        return {};
    return name;
}

struct FreeDeleter
{
    void operator()(uchar *p) const { std::free(p); }
};
using EntryBuffer = std::unique_ptr<uchar, FreeDeleter>;

enum class InflateResult { Complete, Damaged, Unavailable };

// One call with the finish flag into a buffer of exactly the declared size:
// the stream must end and fill the buffer, or the entry is damaged.
InflateResult inflateRaw(const uchar *input, quint32 inputSize, uchar *output, quint32 outputSize)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return InflateResult::Unavailable;
    uchar spare = 0; // zlib refuses a null output even when nothing is to be written
    stream.next_in = const_cast<Bytef *>(input);
    stream.avail_in = inputSize;
    stream.next_out = outputSize ? output : &spare;
    stream.avail_out = outputSize;
    const int status = inflate(&stream, Z_FINISH);
    const bool filled = stream.avail_out == 0;
    inflateEnd(&stream);
    return status == Z_STREAM_END && filled ? InflateResult::Complete : InflateResult::Damaged;
}

// Writes a regular file directly in the folder. Whatever already has the
// name is never written through: a link or any other non-regular file is
// refused, and a regular file is replaced rather than truncated, so that a
// file linked to it from elsewhere keeps its bytes. Creating exclusively
// also refuses a link planted between the check and the write.
bool writeEntryFile(const QString &path, const uchar *data, qint64 size)
{
    const QFileInfo existing(path);
    if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
        return false;
    if (existing.exists() && !QFile::remove(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    const char *bytes = reinterpret_cast<const char *>(data);
    qint64 written = 0;
    while (written < size) {
        const qint64 chunk = file.write(bytes + written, size - written);
        if (chunk <= 0)
            break;
        written += chunk;
    }
    file.close();
    if (written == size && file.error() == QFileDevice::NoError)
        return true;
    QFile::remove(path);
    return false;
}

class Extraction
{
public:
    Extraction(const ArchiveBytes &bytes, const QString &destination, const QStringList &extensions,
               qint64 budget)
        : m_bytes(bytes), m_destination(destination), m_extensions(extensions), m_budget(budget)
    {
    }

    // Empty when the entry was written or skipped; else the message.
    QString extract(const CentralEntry &entry, QStringList *extractedFiles);
    int writtenCount() const { return m_written; }

private:
    uchar *entryBuffer(quint32 size);

    const ArchiveBytes &m_bytes;
    const QDir m_destination;
    const QStringList &m_extensions;
    const qint64 m_budget;
    qint64 m_total = 0;
    int m_written = 0;
    EntryBuffer m_buffer;
    quint32 m_bufferSize = 0;
};

// One buffer, grown as needed, serves every deflated entry: fresh large
// allocations would fault in new pages for each entry. Null when the
// memory cannot be had.
uchar *Extraction::entryBuffer(quint32 size)
{
    if (!m_buffer || m_bufferSize < size) {
        m_buffer.reset();
        m_buffer.reset(static_cast<uchar *>(std::malloc(size ? size : 1)));
        m_bufferSize = m_buffer ? size : 0;
    }
    return m_buffer.get();
}

QString Extraction::extract(const CentralEntry &entry, QStringList *extractedFiles)
{
    const QString fileName = libraryFileName(entry.name, m_extensions);
    if (fileName.isEmpty())
        return {};
    if (entry.flags & kEncryptedFlag)
        return archiveText("%1 is encrypted.").arg(fileName);
    if (entry.compressedSize == kZip64Size || entry.uncompressedSize == kZip64Size)
        return archiveText("This zip uses ZIP64, which is not supported.");
    m_total += entry.uncompressedSize;
    if (m_total > m_budget)
        return archiveText("The library is larger than the size allowed.");

    const qint64 local = entry.localHeaderOffset;
    if (!m_bytes.hasSignature(local, kLocalFixedSize, kLocalSignature))
        return archiveText("The zip archive is damaged.");
    const qint64 dataStart = local + kLocalFixedSize + m_bytes.u16(local + 26) + m_bytes.u16(local + 28);
    if (!m_bytes.holds(dataStart, entry.compressedSize))
        return archiveText("The zip archive is damaged.");
    const uchar *compressed = m_bytes.at(dataStart);

    const uchar *content = nullptr;
    if (entry.method == kStored) {
        // The budget counts the declared size, so a stored entry must hold
        // exactly that many bytes: otherwise entries declaring nothing could
        // each write the whole archive past the budget.
        if (entry.compressedSize != entry.uncompressedSize)
            return archiveText("%1 is damaged inside the archive.").arg(fileName);
        content = compressed;
    } else if (entry.method == kDeflated) {
        uchar *buffer = entryBuffer(entry.uncompressedSize);
        if (!buffer)
            return archiveText("The zip archive could not be read.");
        switch (inflateRaw(compressed, entry.compressedSize, buffer, entry.uncompressedSize)) {
        case InflateResult::Unavailable:
            return archiveText("The zip archive could not be read.");
        case InflateResult::Damaged:
            return archiveText("%1 is damaged inside the archive.").arg(fileName);
        case InflateResult::Complete:
            break;
        }
        content = buffer;
    } else {
        return archiveText("%1 uses a compression this reader does not support.").arg(fileName);
    }

    if (crc32(0L, content, entry.uncompressedSize) != entry.crc)
        return archiveText("%1 is damaged inside the archive.").arg(fileName);

    const QString path = m_destination.absoluteFilePath(fileName);
    if (!writeEntryFile(path, content, entry.uncompressedSize))
        return archiveText("%1 could not be written.").arg(fileName);
    ++m_written;
    if (extractedFiles)
        extractedFiles->append(path);
    return {};
}

bool fail(QString *errorString, const QString &message)
{
    if (errorString)
        *errorString = message;
    return false;
}

} // namespace

bool unzipLibraryArchive(const QString &archivePath, const QString &destinationFolder,
                         const QStringList &extensions, qint64 sizeBudgetBytes,
                         QStringList *extractedFiles, QString *errorString)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(errorString, archiveText("The downloaded file could not be opened."));
    const qint64 size = file.size();
    const uchar *data = size >= kEndRecordSize ? file.map(0, size) : nullptr;
    if (!data)
        return fail(errorString, archiveText("The downloaded file is not a zip archive."));
    const ArchiveBytes bytes(data, size);

    qint64 end = -1;
    const qint64 lowest = qMax<qint64>(0, size - kEndRecordSize - kLargestComment);
    for (qint64 at = size - kEndRecordSize; at >= lowest; --at) {
        if (bytes.u32(at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(errorString, archiveText("The downloaded file is not a zip archive."));

    const quint16 entryCount = bytes.u16(end + 10);
    const quint32 directorySize = bytes.u32(end + 12);
    const quint32 directoryOffset = bytes.u32(end + 16);
    if (entryCount == kZip64Count || directorySize == kZip64Size || directoryOffset == kZip64Size)
        return fail(errorString, archiveText("This zip uses ZIP64, which is not supported."));
    if (size < qint64(directoryOffset) + qint64(directorySize))
        return fail(errorString, archiveText("The zip archive is damaged."));

    QDir().mkpath(destinationFolder);

    Extraction extraction(bytes, destinationFolder, extensions, sizeBudgetBytes);
    qint64 offset = directoryOffset;
    for (int index = 0; index < entryCount; ++index) {
        if (!bytes.hasSignature(offset, kCentralFixedSize, kCentralSignature))
            return fail(errorString, archiveText("The zip archive is damaged."));
        CentralEntry entry = readCentralEntry(bytes, offset);
        if (!bytes.holds(offset + kCentralFixedSize, entry.nameLength))
            return fail(errorString, archiveText("The zip archive is damaged."));
        entry.name = QString::fromUtf8(reinterpret_cast<const char *>(bytes.at(offset + kCentralFixedSize)),
                                       entry.nameLength);
        const QString message = extraction.extract(entry, extractedFiles);
        if (!message.isEmpty())
            return fail(errorString, message);
        offset += entry.recordSize();
    }

    if (extractedFiles && extraction.writtenCount() == 0)
        return fail(errorString, archiveText("The archive holds no library files."));
    return true;
}
