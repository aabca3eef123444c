#include "io/LibraryArchive.h"

#include "io/ZipArchive.h"
#include "update/UpdateStaging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString archiveText(const char *text)
{
    return QCoreApplication::translate("LibraryArchive", text);
}

// The bare file name an entry is written under: folders in the name, with
// either separator, are dropped, so no name can reach outside the folder.
// Empty when the entry is no library file, and for a name with a control
// byte: the system would cut it at a NUL, after its suffix was checked.
QString libraryFileName(const ZipArchive::Entry &entry, const QStringList &extensions)
{
    if (entry.nameHasControlBytes())
        return {};
    QString name = entry.name();
    if (name.endsWith(QLatin1Char('/')))
        return {};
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

// Opens a regular file directly in the folder for the entry's bytes.
// Whatever already has the name is never written through: a link or any
// other non-regular file is refused, and a regular file is replaced rather
// than truncated, so that a file linked to it from elsewhere keeps its
// bytes. Creating exclusively also refuses a link planted between the check
// and the write.
bool createEntryFile(QFile &file)
{
    const QFileInfo existing(file.fileName());
    if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
        return false;
    if (existing.exists() && !QFile::remove(file.fileName()))
        return false;
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

class Extraction
{
public:
    Extraction(ZipArchive &zip, const QString &destination, const QStringList &extensions)
        : m_zip(zip), m_destination(destination), m_extensions(extensions)
    {
    }

    // Empty when every library file of the archive may be written: the
    // claims of all of them, added up before the first byte, within the
    // budget and the free space of the folder's disk; else the message.
    QString admit(qint64 budget) const;

    // Empty when the entry was written or skipped; else the message.
    QString extract(int index, QStringList *extractedFiles);
    int writtenCount() const { return m_written; }

private:
    ZipArchive &m_zip;
    const QDir m_destination;
    const QStringList &m_extensions;
    int m_written = 0;
};

QString entryMessage(ZipArchive::EntryStatus status, const QString &fileName)
{
    switch (status) {
    case ZipArchive::EntryStatus::Ok:
        return {};
    case ZipArchive::EntryStatus::Encrypted:
        return archiveText("%1 is encrypted.").arg(fileName);
    case ZipArchive::EntryStatus::Zip64:
        return archiveText("This zip uses ZIP64, which is not supported.");
    case ZipArchive::EntryStatus::UnsupportedMethod:
        return archiveText("%1 uses a compression this reader does not support.").arg(fileName);
    case ZipArchive::EntryStatus::ArchiveDamaged:
        return archiveText("The zip archive is damaged.");
    case ZipArchive::EntryStatus::EntryDamaged:
        return archiveText("%1 is damaged inside the archive.").arg(fileName);
    case ZipArchive::EntryStatus::WriteFailed:
        return archiveText("%1 could not be written.").arg(fileName);
    case ZipArchive::EntryStatus::ReaderUnavailable:
        break;
    }
    return archiveText("The zip archive could not be read.");
}

QString Extraction::extract(int index, QStringList *extractedFiles)
{
    const ZipArchive::Entry &entry = m_zip.entries().at(index);
    const QString fileName = libraryFileName(entry, m_extensions);
    if (fileName.isEmpty())
        return {};
    if (entry.isEncrypted())
        return entryMessage(ZipArchive::EntryStatus::Encrypted, fileName);
    if (entry.hasZip64Sizes())
        return entryMessage(ZipArchive::EntryStatus::Zip64, fileName);
    // Everything but the data itself is checked before the file is touched.
    const ZipArchive::EntryStatus checked = m_zip.check(index);
    if (checked != ZipArchive::EntryStatus::Ok)
        return entryMessage(checked, fileName);

    const QString path = m_destination.absoluteFilePath(fileName);
    QFile file(path);
    if (!createEntryFile(file))
        return entryMessage(ZipArchive::EntryStatus::WriteFailed, fileName);
    ZipArchive::EntryStatus status = m_zip.read(index, &file);
    file.close();
    if (status == ZipArchive::EntryStatus::Ok && file.error() != QFileDevice::NoError)
        status = ZipArchive::EntryStatus::WriteFailed;
    if (status != ZipArchive::EntryStatus::Ok) {
        QFile::remove(path);
        return entryMessage(status, fileName);
    }
    ++m_written;
    if (extractedFiles)
        extractedFiles->append(path);
    return {};
}

QString Extraction::admit(qint64 budget) const
{
    qint64 total = 0;
    for (const ZipArchive::Entry &entry : m_zip.entries()) {
        const QString fileName = libraryFileName(entry, m_extensions);
        if (fileName.isEmpty())
            continue;
        if (entry.isEncrypted())
            return entryMessage(ZipArchive::EntryStatus::Encrypted, fileName);
        if (entry.hasZip64Sizes())
            return entryMessage(ZipArchive::EntryStatus::Zip64, fileName);
        total += entry.uncompressedSize;
        if (total > budget)
            return archiveText("The library is larger than the size allowed.");
    }
    const QString folder = m_destination.absolutePath();
    if (hasRoomToUnpack(folder, total))
        return {};
    // Told by the first file that would not fit.
    qint64 running = 0;
    for (const ZipArchive::Entry &entry : m_zip.entries()) {
        const QString fileName = libraryFileName(entry, m_extensions);
        if (fileName.isEmpty())
            continue;
        running += entry.uncompressedSize;
        if (!hasRoomToUnpack(folder, running))
            return entryMessage(ZipArchive::EntryStatus::WriteFailed, fileName);
    }
    return entryMessage(ZipArchive::EntryStatus::WriteFailed, QString());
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
    ZipArchive zip;
    switch (zip.open(archivePath)) {
    case ZipArchive::Status::Ok:
        break;
    case ZipArchive::Status::CannotOpen:
        return fail(errorString, archiveText("The downloaded file could not be opened."));
    case ZipArchive::Status::NotZip:
        return fail(errorString, archiveText("The downloaded file is not a zip archive."));
    case ZipArchive::Status::Zip64:
        return fail(errorString, archiveText("This zip uses ZIP64, which is not supported."));
    case ZipArchive::Status::Damaged:
        return fail(errorString, archiveText("The zip archive is damaged."));
    }

    QDir().mkpath(destinationFolder);

    Extraction extraction(zip, destinationFolder, extensions);
    const QString refused = extraction.admit(sizeBudgetBytes);
    if (!refused.isEmpty())
        return fail(errorString, refused);
    for (int index = 0; index < zip.entries().size(); ++index) {
        const QString message = extraction.extract(index, extractedFiles);
        if (!message.isEmpty())
            return fail(errorString, message);
    }

    if (extractedFiles && extraction.writtenCount() == 0)
        return fail(errorString, archiveText("The archive holds no library files."));
    return true;
}
