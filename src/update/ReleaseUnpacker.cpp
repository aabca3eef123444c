/*
 * Holds the entries of a release archive against the file list inside it and writes them to a
 * folder. open comes first and forgets the previous list; readFileList then reads the new one
 * once, when the first entry needs it, and check and unpackInto share the result. check judges
 * without writing, while unpackInto repeats the name and list tests for each entry just before
 * writing it. Refusals travel back as an Outcome, and the first one ends the walk.
 */
#include "update/ReleaseUnpacker.h"

#include "update/DownloadLimit.h"
#include "update/UpdateStaging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

ReleaseUnpacker::Outcome unpackerOutcome(ReleaseUnpacker::Problem problem, const QString &name = QString(),
                                         const QString &detail = QString())
{
    return {problem, name, detail};
}

// The one form a name is compared in: "." parts dropped, so that "./a" and
// "a" are one file, as they are on disk.
QString comparedName(const QString &name)
{
    return QDir::cleanPath(name);
}

// A file being unpacked, counted piece by piece: the caller follows the
// unpacking and may stop it between two pieces.
class CountedUnpackFile : public QIODevice
{
public:
    // Keeps references only: the file, the counter and the callback must outlive this object. The
    // counter belongs to the caller and runs on from one file to the next.
    CountedUnpackFile(QFile &file, qint64 &written, qint64 total, const ReleaseUnpacker::Progress &progress)
        : m_file(file), m_written(written), m_total(total), m_progress(progress)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool stopped() const { return m_stopped; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 put = m_file.write(data, length);
        // A short write counts as a failure, so a full disk never passes for a complete file.
        if (put != length)
            return -1;
        m_written += put;
        if (m_progress && !m_progress(m_written, m_total)) {
            // The reader gets the same -1 as for a failed write; this flag is what tells the two
            // apart afterwards.
            m_stopped = true;
            return -1;
        }
        return put;
    }

private:
    QFile &m_file;
    qint64 &m_written;
    const qint64 m_total;
    const ReleaseUnpacker::Progress &m_progress;
    bool m_stopped = false;
};

} // namespace

// The list's name is compared with cleaned entry names, so it must come in cleaned form itself:
// "./list.json" would never match.
ReleaseUnpacker::ReleaseUnpacker(const QString &fileListName, ReadFileList readFileList)
    : m_fileListName(fileListName)
    , m_readFileList(std::move(readFileList))
{
}

ReleaseUnpacker::Outcome ReleaseUnpacker::open(const QString &zipPath)
{
    // Reset before opening, so that a second archive is not judged by the list of the first.
    m_listState = ListState::Unread;
    m_fileList = FileList();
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
        // A name that occurs twice counts twice, because unpackEntries writes both entries one
        // after the other.
        if (!entry.isFolder() && !entry.isSymLink())
            total += entry.uncompressedSize;
    }
    return total;
}

QString ReleaseUnpacker::entryName(int index) const
{
    QString name = m_zip.entries().at(index).name();
    // Folder entries end in "/": "docs/" becomes "docs".
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

ReleaseUnpacker::Outcome ReleaseUnpacker::nameProblem(int index) const
{
    const ZipArchive::Entry &entry = m_zip.entries().at(index);
    const QString name = entryName(index);
    // Asked before the name, so a link is told as a link even when its name is unsafe too.
    if (entry.isSymLink())
        return unpackerOutcome(Problem::Link, name);
    // The bytes as stored, not only their decoded text: a NUL cuts the name
    // the system is handed.
    if (entry.nameHasControlBytes() || !isSafeRelativeName(name))
        return unpackerOutcome(Problem::UnsafeName, name);
    return {};
}

// A file entry is the file list itself or one of the files it names, no
// larger than it says; anything else is refused before it is written.
ReleaseUnpacker::Outcome ReleaseUnpacker::listProblem(int index)
{
    const qint64 claimed = m_zip.entries().at(index).uncompressedSize;
    const QString name = entryName(index);
    const QString compared = comparedName(name);
    // The list is not looked up in itself; the bound for bodies held in memory is its only size
    // limit.
    if (compared == m_fileListName) {
        if (claimed > DownloadLimit::fetchedBody)
            return unpackerOutcome(Problem::FileListTooLarge, name);
        return {};
    }
    readFileList();
    switch (m_listState) {
    // readFileList never leaves Unread behind, so this case only completes the switch.
    case ListState::Unread:
    case ListState::Absent:
        return unpackerOutcome(Problem::NoFileList, m_fileListName);
    case ListState::TooLarge:
        return unpackerOutcome(Problem::FileListTooLarge, m_fileListName);
    case ListState::Damaged:
        return unpackerOutcome(Problem::Damaged, m_fileListName);
    case ListState::Read:
        break;
    }
    if (!m_fileList.readable)
        return unpackerOutcome(Problem::FileListUnreadable, m_fileListName, m_fileList.error);
    const auto listed = m_fileList.sizes.constFind(compared);
    if (listed == m_fileList.sizes.constEnd())
        return unpackerOutcome(Problem::NotListed, name);
    // Listed with 1000 bytes, a claim of 1001 is refused and one of 900 passes. A listed 0 means
    // the size is not compared.
    if (listed.value() > 0 && claimed > listed.value())
        return unpackerOutcome(Problem::LargerThanListed, name);
    return {};
}

// From the last file entry of that name, the one the folder ends up with.
void ReleaseUnpacker::readFileList()
{
    if (m_listState != ListState::Unread)
        return;
    // Set before the search, so that an archive without a list is searched only once, not again
    // for each entry.
    m_listState = ListState::Absent;
    const QVector<ZipArchive::Entry> &entries = m_zip.entries();
    // Walks backwards because a later entry overwrites an earlier one of the same name when
    // unpacked; the list judged is thus the list left on disk.
    for (int index = entries.size() - 1; index >= 0; --index) {
        const ZipArchive::Entry &entry = entries.at(index);
        if (entry.isFolder() || entry.isSymLink() || entry.nameHasControlBytes()
            || comparedName(entryName(index)) != m_fileListName)
            continue;
        // Refused by the claimed size, before the buffer below takes in any of it.
        if (entry.uncompressedSize > DownloadLimit::fetchedBody) {
            m_listState = ListState::TooLarge;
            return;
        }
        QBuffer list;
        list.open(QIODevice::WriteOnly);
        if (m_zip.read(index, &list) != ZipArchive::EntryStatus::Ok) {
            m_listState = ListState::Damaged;
            return;
        }
        // Read means only that the bytes came out of the archive whole; whether they make a usable
        // list is told by readable.
        m_listState = ListState::Read;
        const FileList read = m_readFileList(list.data());
        m_fileList.readable = read.readable;
        m_fileList.error = read.error;
        // Keys take the same form as the entry names, so "./bin/app" in the list matches "bin/app"
        // in the archive.
        for (auto listed = read.sizes.cbegin(); listed != read.sizes.cend(); ++listed)
            m_fileList.sizes.insert(comparedName(listed.key()), listed.value());
        return;
    }
}

ReleaseUnpacker::Outcome ReleaseUnpacker::check()
{
    // Names first: an unsafe name is told as such wherever it stands.
    for (int index = 0; index < m_zip.entries().size(); ++index) {
        const Outcome named = nameProblem(index);
        if (!named.ok())
            return named;
    }
    // Folders need no place in the list. For a file, damage is looked for first, so a broken entry
    // is told as damaged even when the list does not name it.
    for (int index = 0; index < m_zip.entries().size(); ++index) {
        if (m_zip.entries().at(index).isFolder())
            continue;
        if (m_zip.check(index) != ZipArchive::EntryStatus::Ok)
            return unpackerOutcome(Problem::Damaged, entryName(index));
        const Outcome listed = listProblem(index);
        if (!listed.ok())
            return listed;
    }
    return {};
}

ReleaseUnpacker::Outcome ReleaseUnpacker::unpackInto(const QString &folder, const Progress &progress)
{
    const Outcome outcome = unpackEntries(folder, progress);
    if (!outcome.ok()) {
        // Damage the data shows only once read, a disk that filled up or a
        // stop: nothing of a refused archive stays.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    return outcome;
}

ReleaseUnpacker::Outcome ReleaseUnpacker::unpackEntries(const QString &folder, const Progress &progress)
{
    // Progress is measured against the claimed sizes.
    const qint64 total = unpackedBytes();
    qint64 written = 0;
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
        const Outcome listed = listProblem(index);
        if (!listed.ok())
            return listed;
        // An archive may hold "a/b.txt" without an entry for "a/", so the parent folder is made
        // here as well.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return unpackerOutcome(Problem::CannotCreate, name);
        CountedUnpackFile counted(out, written, total, progress);
        const ZipArchive::EntryStatus status = m_zip.read(index, &counted);
        // Asked before the status: a stop reaches the reader as a failed write and could otherwise
        // be told as a disk error.
        if (counted.stopped())
            return unpackerOutcome(Problem::Cancelled, name);
        if (status == ZipArchive::EntryStatus::WriteFailed)
            return unpackerOutcome(Problem::WriteFailed, name);
        if (status != ZipArchive::EntryStatus::Ok)
            return unpackerOutcome(Problem::Damaged, name);
        // Buffered bytes may fail only now, on a full disk for instance. The result is kept
        // because close comes before the test, which then also catches an error from closing.
        const bool flushed = out.flush();
        out.close();
        if (!flushed || out.error() != QFileDevice::NoError)
            return unpackerOutcome(Problem::WriteFailed, name);
    }
    return {};
}
