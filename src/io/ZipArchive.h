#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

class QIODevice;

// A ZIP archive read strictly and within bounds, for every archive the
// program takes from outside. The central directory's method, sizes and CRC
// are the ones used; an entry's local header must agree with them, so that
// no other reader of the same bytes could see another file. An entry is
// inflated in pieces into at most the size it claims, whatever its data
// would make of it, so that reading it costs neither memory nor disk beyond
// that claim. No two records may share bytes, so the claims of all entries
// add up to what unpacking them writes. Stored and deflated entries only;
// ZIP64 is refused.
class ZipArchive
{
public:
    enum class Status {
        Ok,
        CannotOpen,
        NotZip, // no end record in the last 65,557 bytes
        Zip64,
        // The central directory does not lie inside the file, or two of
        // its records claim the same bytes: one local entry named twice, or
        // one entry's header or data running into another's or into the
        // central directory.
        Damaged,
    };

    enum class EntryStatus {
        Ok,
        Encrypted,
        Zip64, // a size of 0xFFFFFFFF
        UnsupportedMethod,
        // The local header or the data does not lie inside the file.
        ArchiveDamaged,
        // The local header disagrees with the central directory, or the
        // data is not what the entry claims (length, CRC, stream).
        EntryDamaged,
        WriteFailed,
        ReaderUnavailable, // zlib could not be set up
    };

    // One entry as the central directory gives it.
    struct Entry
    {
        QByteArray rawName; // the name's bytes as stored, NUL bytes included
        quint16 madeBy = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 externalAttributes = 0;
        quint32 localHeaderOffset = 0;

        // The name decoded as UTF-8, every byte of it.
        QString name() const;
        // Any byte of the name below 32: the system would cut the name at a
        // NUL, and no other control character belongs in a file name.
        bool nameHasControlBytes() const;
        bool isEncrypted() const { return flags & 0x0001; }
        bool hasZip64Sizes() const;
        // The name ends with "/", or the attributes say folder.
        bool isFolder() const;
        // The attributes of a Unix writer say symbolic link.
        bool isSymLink() const;
    };

    ZipArchive() = default;
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Reads the end record and every central directory entry.
    Status open(const QString &path);
    // In central directory order; empty unless open() returned Ok.
    const QVector<Entry> &entries() const { return m_entries; }

    // Everything about one entry that can be known without inflating it:
    // the checks of read() but the data's length and CRC.
    EntryStatus check(int index);
    // Writes the entry's content into `sink`, never more than the entry
    // claims. On any status but Ok the sink may hold part of it.
    EntryStatus read(int index, QIODevice *sink);

private:
    struct Located
    {
        EntryStatus status = EntryStatus::Ok;
        qint64 dataStart = 0;
    };
    Located locate(int index);
    EntryStatus copyStored(const Entry &entry, QIODevice *sink);
    EntryStatus inflateDeflated(const Entry &entry, QIODevice *sink);
    bool recordsShareBytes(const QVector<Entry> &entries, qint64 directoryOffset);
    bool readAt(qint64 offset, qint64 length, QByteArray *bytes);
    bool holds(qint64 offset, qint64 length) const;

    QFile m_file;
    qint64 m_size = 0;
    QVector<Entry> m_entries;
};
