#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

// Needs Qt's private include path, which every test program has.
#include <private/qzipwriter_p.h>

#include "common/ZipBytes.h"

// Release archives for the update tests: a folder of program files with the
// release's "files.json", packed by the real zip tool, by Qt's ZIP writer or
// byte by byte from the format's rule, honest or hostile.
namespace ReleaseArchive {

using Entries = QList<QPair<QString, QByteArray>>;

inline QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

inline QByteArray fileList(const QString &version, const QString &executable, const Entries &files)
{
    QJsonArray list;
    for (const auto &file : files) {
        list.append(QJsonObject{{"path", file.first},
                                {"size", double(file.second.size())},
                                {"sha256", sha256Hex(file.second)},
                                {"exec", file.first == executable}});
    }
    return QJsonDocument(QJsonObject{{"schema", 1}, {"version", version}, {"executable", executable}, {"files", list}})
        .toJson();
}

inline bool writeTree(const QString &folder, const Entries &files)
{
    for (const auto &file : files) {
        const QString path = folder + QLatin1Char('/') + file.first;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.second) != file.second.size())
            return false;
    }
    return true;
}

inline bool zipFolder(const QString &folder, const QString &zipPath, bool keepLinks, QString *error)
{
    QFile::remove(zipPath);
    QProcess zip;
    zip.setWorkingDirectory(folder);
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-r")};
    if (keepLinks)
        arguments << QStringLiteral("-y");
    arguments << QFileInfo(zipPath).absoluteFilePath() << QStringLiteral(".");
    zip.start(QStringLiteral("zip"), arguments);
    if (!zip.waitForFinished(60000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        if (error)
            *error = zip.errorString() + QString::fromLocal8Bit(zip.readAllStandardError());
        return false;
    }
    return true;
}

inline bool writeQtZip(const QString &zipPath, const Entries &entries)
{
    QZipWriter writer(zipPath);
    for (const auto &entry : entries) {
        if (entry.first.endsWith(QLatin1Char('/')))
            writer.addDirectory(entry.first);
        else
            writer.addFile(entry.first, entry.second);
    }
    writer.close();
    return writer.status() == QZipWriter::NoError;
}

// Rewrites the sizes that the central directory claims for one entry (a
// negative value keeps the stored one), as a damaged or hostile archive
// would claim them; the entry's data stays as it is.
inline bool setClaimedSizes(const QString &zipPath, const QString &name, qint64 compressed, qint64 uncompressed)
{
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray zip = file.readAll();
    file.close();
    const QByteArray stored = name.toUtf8();
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const auto half = [&zip](int i) { return int(uchar(zip[i])) | int(uchar(zip[i + 1])) << 8; };
        if (at + 46 > zip.size() || zip.mid(at + 46, half(at + 28)) != stored)
            continue;
        const auto put = [&zip](int i, qint64 value) {
            for (int k = 0; k < 4; ++k)
                zip[i + k] = char((quint64(value) >> (8 * k)) & 0xff);
        };
        if (compressed >= 0)
            put(at + 20, compressed);
        if (uncompressed >= 0)
            put(at + 24, uncompressed);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(zip) == zip.size();
    }
    return false;
}

inline bool makeInstalledProgram(const QString &folder, const QString &version)
{
    const Entries files{{QStringLiteral("Inkvane_v6"), QByteArray("old program")},
                        {QStringLiteral("InkvaneUpdater"), QByteArray("#!/bin/sh\nexit 0\n")}};
    if (!writeTree(folder, files))
        return false;
    QFile list(folder + QStringLiteral("/files.json"));
    const QByteArray json = fileList(version, QStringLiteral("Inkvane_v6"), files);
    return list.open(QIODevice::WriteOnly) && list.write(json) == json.size();
}

// The entries written from the format's rule; with `sizesFollow` every file
// leaves its CRC and sizes to a data descriptor, as streaming writers do.
inline QByteArray packedByRule(const Entries &entries, bool sizesFollow)
{
    QList<ZipBytes::Entry> packed;
    for (const auto &entry : entries) {
        ZipBytes::Entry e;
        e.name = entry.first.toUtf8();
        e.content = entry.second;
        if (entry.first.endsWith(QLatin1Char('/'))) {
            e.method = 0;
            e.unixMode = 040755;
        } else {
            e.sizesFollow = sizesFollow;
        }
        packed.append(e);
    }
    return ZipBytes::archive(packed);
}

// The ways a hostile archive lies about one of its files.
enum class Hostile {
    // Claims the file's size and CRC in both headers, and its data
    // inflates to 256 MiB.
    InflatesPastItsClaim,
    // The central directory says stored, the local header deflated.
    StoredOverDeflated,
    // Method 99, claiming 0x7FFFFFF0 bytes in both headers.
    UnknownMethod,
    // The file's name, a NUL and ".txt".
    NulInName,
};

inline const QByteArray &deflatedQuarterGibOfZeros()
{
    static const QByteArray data = ZipBytes::deflatedZeros(qint64(256) << 20);
    return data;
}

// The entries written from the format's rule, `victim` made hostile.
inline QByteArray hostileArchive(const Entries &entries, const QString &victim, Hostile kind)
{
    QList<ZipBytes::Entry> packed;
    for (const auto &entry : entries) {
        ZipBytes::Entry e;
        e.name = entry.first.toUtf8();
        e.content = entry.second;
        if (entry.first == victim) {
            switch (kind) {
            case Hostile::InflatesPastItsClaim:
                e.data = deflatedQuarterGibOfZeros();
                break;
            case Hostile::StoredOverDeflated: {
                const QByteArray deflated = ZipBytes::deflateRaw(entry.second);
                e.centralMethod = 0;
                e.centralCompressed = quint32(deflated.size());
                e.centralUncompressed = quint32(deflated.size());
                e.centralCrc = ZipBytes::crcOf(deflated);
                break;
            }
            case Hostile::UnknownMethod:
                e.method = 99;
                e.data = QByteArray(64, 'x');
                e.centralUncompressed = 0x7FFFFFF0;
                e.localUncompressed = 0x7FFFFFF0;
                break;
            case Hostile::NulInName:
                e.name += QByteArray("\0.txt", 5);
                break;
            }
        }
        packed.append(e);
    }
    return ZipBytes::archive(packed);
}

// CRC-32 of `size` zero bytes, without making them.
inline quint32 crcOfZeros(qint64 size)
{
    constexpr int pieceSize = 1 << 20;
    const QByteArray piece(pieceSize, '\0');
    const uLong pieceCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(piece.constData()), pieceSize);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (qint64 i = 0; i < size / pieceSize; ++i)
        crc = crc32_combine(crc, pieceCrc, pieceSize);
    const int rest = int(size % pieceSize);
    const uLong restCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(piece.constData()), uInt(rest));
    return quint32(crc32_combine(crc, restCrc, rest));
}

// An honest entry of `size` zero bytes, deflated (2 GiB in about 2 MB).
inline ZipBytes::Entry zerosEntry(const QString &name, qint64 size)
{
    ZipBytes::Entry entry;
    entry.name = name.toUtf8();
    entry.data = ZipBytes::deflatedZeros(size);
    entry.centralCrc = entry.localCrc = crcOfZeros(size);
    entry.centralCompressed = entry.localCompressed = quint32(entry.data->size());
    entry.centralUncompressed = entry.localUncompressed = quint32(size);
    return entry;
}

inline QString sha256OfZeros(qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray piece(1 << 20, '\0');
    for (qint64 left = size; left > 0; left -= piece.size())
        hash.addData(piece.constData(), int(std::min<qint64>(left, piece.size())));
    return QString::fromLatin1(hash.result().toHex());
}

// A JSON file list with one more file listed: `size` zero bytes at `path`
// (`extra` holds the keys the list's kind asks for beyond path, size and
// digest).
inline QByteArray listingZerosToo(const QByteArray &listJson, const QString &path, qint64 size,
                                  const QJsonObject &extra = QJsonObject())
{
    QJsonObject list = QJsonDocument::fromJson(listJson).object();
    QJsonArray files = list.value(QStringLiteral("files")).toArray();
    QJsonObject file = extra;
    file.insert(QStringLiteral("path"), path);
    file.insert(QStringLiteral("size"), double(size));
    file.insert(QStringLiteral("sha256"), sha256OfZeros(size));
    files.append(file);
    list.insert(QStringLiteral("files"), files);
    return QJsonDocument(list).toJson();
}

inline QList<ZipBytes::Entry> byRule(const Entries &entries)
{
    QList<ZipBytes::Entry> packed;
    for (const auto &entry : entries) {
        ZipBytes::Entry e;
        e.name = entry.first.toUtf8();
        e.content = entry.second;
        packed.append(e);
    }
    return packed;
}

// The archive with `count` central records of the entry named `name` in
// place of its one, all naming its one local entry: each claims what the
// entry claims, from the same bytes.
inline QByteArray withRecordsRepeated(const QByteArray &zip, const QString &name, int count)
{
    const auto half = [&zip](int i) { return int(uchar(zip[i])) | int(uchar(zip[i + 1])) << 8; };
    const auto word = [&](int i) { return quint32(half(i)) | quint32(half(i + 2)) << 16; };
    const int end = zip.size() - 22;
    const int entries = half(end + 10);
    const int directory = int(word(end + 16));
    QByteArray central;
    int at = directory;
    for (int i = 0; i < entries; ++i) {
        const int length = 46 + half(at + 28) + half(at + 30) + half(at + 32);
        const QByteArray record = zip.mid(at, length);
        const bool repeated = zip.mid(at + 46, half(at + 28)) == name.toUtf8();
        for (int copy = 0; copy < (repeated ? count : 1); ++copy)
            central.append(record);
        at += length;
    }
    const int total = entries - 1 + count;
    QByteArray out = zip.left(directory) + central;
    ZipBytes::putWord(out, 0x06054b50);
    ZipBytes::putHalf(out, 0);
    ZipBytes::putHalf(out, 0);
    ZipBytes::putHalf(out, quint16(total));
    ZipBytes::putHalf(out, quint16(total));
    ZipBytes::putWord(out, quint32(central.size()));
    ZipBytes::putWord(out, quint32(directory));
    ZipBytes::putHalf(out, 0);
    return out;
}

// The files under a folder, by path relative to it.
inline QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << QDir(folder).relativeFilePath(walk.next());
    files.sort();
    return files;
}

} // namespace ReleaseArchive
