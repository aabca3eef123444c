#include "update/ReleaseUnpacker.h"

#include "update/DownloadLimit.h"
#include "update/UpdateStaging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

ReleaseUnpacker::Outcome unpackerOutcome(ReleaseUnpacker::Problem problem, const QString &name = QString())
{
    return {problem, name};
}

} // namespace

ReleaseUnpacker::ReleaseUnpacker(const QString &fileListName, ListedSizes listedSizes)
    : m_fileListName(fileListName)
    , m_readListedSizes(std::move(listedSizes))
{
}

ReleaseUnpacker::Outcome ReleaseUnpacker::open(const QString &zipPath)
{
    m_listRead = false;
    m_listedSizes.clear();
    if (m_zip.open(zipPath) != ZipArchive::Status::Ok)
        return unpackerOutcome(Problem::NotZip);
    if (m_zip.entries().isEmpty())
        return unpackerOutcome(Problem::Empty);
    return {};
}

qint64 ReleaseUnpacker::unpackedBytes() const
{
    qint64 total = 0;
    for (const ZipArchive::Entry &entry : m_zip.entries()) {
        if (!entry.isFolder() && !entry.isSymLink())
            total += entry.uncompressedSize;
    }
    return total;
}

QString ReleaseUnpacker::entryName(int index) const
{
    QString name = m_zip.entries().at(index).name();
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

ReleaseUnpacker::Outcome ReleaseUnpacker::nameProblem(int index) const
{
    const ZipArchive::Entry &entry = m_zip.entries().at(index);
    const QString name = entryName(index);
    if (entry.isSymLink())
        return unpackerOutcome(Problem::Link, name);
    // The bytes as stored, not only their decoded text: a NUL cuts the name
    // the system is handed.
    if (entry.nameHasControlBytes() || !isSafeRelativeName(name))
        return unpackerOutcome(Problem::UnsafeName, name);
    return {};
}

ReleaseUnpacker::Outcome ReleaseUnpacker::sizeProblem(int index)
{
    const qint64 claimed = m_zip.entries().at(index).uncompressedSize;
    const QString name = entryName(index);
    if (name == m_fileListName && claimed > DownloadLimit::fetchedBody)
        return unpackerOutcome(Problem::FileListTooLarge, name);
    if (claimed > listedSizes().value(name, std::numeric_limits<qint64>::max()))
        return unpackerOutcome(Problem::LargerThanListed, name);
    return {};
}

// From the last file entry of that name, the one the folder ends up with.
const QHash<QString, qint64> &ReleaseUnpacker::listedSizes()
{
    if (m_listRead)
        return m_listedSizes;
    m_listRead = true;
    const QVector<ZipArchive::Entry> &entries = m_zip.entries();
    for (int index = entries.size() - 1; index >= 0; --index) {
        const ZipArchive::Entry &entry = entries.at(index);
        if (entry.rawName != m_fileListName.toUtf8() || entry.isFolder() || entry.isSymLink())
            continue;
        if (entry.uncompressedSize > DownloadLimit::fetchedBody)
            break;
        QBuffer list;
        list.open(QIODevice::WriteOnly);
        if (m_zip.read(index, &list) == ZipArchive::EntryStatus::Ok)
            m_listedSizes = m_readListedSizes(list.data());
        break;
    }
    return m_listedSizes;
}

ReleaseUnpacker::Outcome ReleaseUnpacker::check()
{
    for (int index = 0; index < m_zip.entries().size(); ++index) {
        const Outcome named = nameProblem(index);
        if (!named.ok())
            return named;
        if (m_zip.entries().at(index).isFolder())
            continue;
        if (m_zip.check(index) != ZipArchive::EntryStatus::Ok)
            return unpackerOutcome(Problem::Damaged, entryName(index));
        const Outcome sized = sizeProblem(index);
        if (!sized.ok())
            return sized;
    }
    return {};
}

ReleaseUnpacker::Outcome ReleaseUnpacker::unpackInto(const QString &folder)
{
    const Outcome outcome = unpackEntries(folder);
    if (!outcome.ok()) {
        // Damage the data shows only once read, or a disk that filled up:
        // nothing of a refused archive stays.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    return outcome;
}

ReleaseUnpacker::Outcome ReleaseUnpacker::unpackEntries(const QString &folder)
{
    for (int index = 0; index < m_zip.entries().size(); ++index) {
        const Outcome named = nameProblem(index);
        if (!named.ok())
            return named;
        const QString name = entryName(index);
        const QString target = folder + QLatin1Char('/') + name;
        if (m_zip.entries().at(index).isFolder()) {
            QDir().mkpath(target);
            continue;
        }
        const Outcome sized = sizeProblem(index);
        if (!sized.ok())
            return sized;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return unpackerOutcome(Problem::CannotCreate, name);
        const ZipArchive::EntryStatus status = m_zip.read(index, &out);
        if (status == ZipArchive::EntryStatus::WriteFailed)
            return unpackerOutcome(Problem::WriteFailed, name);
        if (status != ZipArchive::EntryStatus::Ok)
            return unpackerOutcome(Problem::Damaged, name);
        const bool flushed = out.flush();
        out.close();
        if (!flushed || out.error() != QFileDevice::NoError)
            return unpackerOutcome(Problem::WriteFailed, name);
    }
    return {};
}
