/*
 * Packs the settings and the preset files into a time-stamped ZIP before a version change, and
 * deletes the oldest archives beyond a given number. backupSettings builds the archive under a
 * ".part" name and renames it only once all of it is written, so a half-written one neither
 * carries the final name nor counts in pruneBackups, which looks at "*.zip" alone.
 */
#include "update/SettingsBackup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <private/qzipwriter_p.h>

namespace {

// The controller's SSH password would lie in every archive in the clear, and
// archives outlive the setting; it is the one key a backup leaves out.
const QString backupExcludedKey = QStringLiteral("machine/sshPassword");

// Always returns false, so that a caller can fail and set the text in one statement; error may be
// null.
bool backupFails(QString *error, const char *text)
{
    if (error)
        *error = QCoreApplication::translate("SettingsBackup", text);
    return false;
}

// Copies the settings through a temporary INI file, so the archive holds the same readable format
// even where the system keeps settings elsewhere, as in the Windows registry.
QByteArray settingsSnapshot()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    {
        const QSettings source;
        QSettings copy(path, QSettings::IniFormat);
        for (const QString &key : source.allKeys()) {
            if (key != backupExcludedKey)
                copy.setValue(key, source.value(key));
        }
        // Writes the copy to disk before the file is read back below; without it the values could
        // still be in memory only.
        copy.sync();
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString freeArchivePath(const QString &backupsDir, const QString &stamp, const QString &fromVersion)
{
    QString path = backupsDir + QLatin1Char('/') + QStringLiteral("%1_from-%2.zip").arg(stamp, fromVersion);
    // A second archive from the same second and version ends in "_2.zip", the next in "_3.zip".
    for (int n = 2; QFile::exists(path); ++n)
        path = backupsDir + QLatin1Char('/') + QStringLiteral("%1_from-%2_%3.zip").arg(stamp, fromVersion).arg(n);
    return path;
}

} // namespace

bool backupSettings(const QString &backupsDir, const QString &presetsDir, const QString &fromVersion,
                    const QString &toVersion, QString *archivePath, QString *error)
{
    if (!QDir().mkpath(backupsDir))
        return backupFails(error, QT_TRANSLATE_NOOP("SettingsBackup", "Could not create the backup folder."));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path = freeArchivePath(backupsDir, stamp, fromVersion);
    const QString part = path + QStringLiteral(".part");

    // The writer reports only whether it could start; the file itself keeps
    // the errors of every later write, a full disk among them.
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return backupFails(error, QT_TRANSLATE_NOOP("SettingsBackup", "Could not write the backup."));
    QZipWriter writer(&file);
    if (writer.status() != QZipWriter::NoError) {
        file.close();
        return backupFails(error, QT_TRANSLATE_NOOP("SettingsBackup", "Could not write the backup."));
    }

    writer.addFile(QStringLiteral("settings.ini"), settingsSnapshot());
    int presets = 0;
    const QDir presetFolder(presetsDir);
    for (const QString &name : presetFolder.entryList({QStringLiteral("*.ivp")}, QDir::Files, QDir::Unsorted)) {
        QFile preset(presetFolder.filePath(name));
        // A preset that cannot be read is left out and not counted; the backup goes on without it.
        if (!preset.open(QIODevice::ReadOnly))
            continue;
        writer.addFile(QStringLiteral("presets/") + name, preset.readAll());
        ++presets;
    }
    const QString info = QStringLiteral("Inkvane settings backup\nBefore changing from %1 to %2\nMade %3\nPresets: %4\n")
                             .arg(fromVersion, toVersion, QDateTime::currentDateTime().toString(Qt::ISODate))
                             .arg(presets);
    writer.addFile(QStringLiteral("info.txt"), info.toUtf8());
    // Writes the ZIP's closing directory, so it has to come before the checks: without that
    // directory the archive cannot be opened.
    writer.close();
    const bool written = writer.status() == QZipWriter::NoError && file.flush() && file.error() == QFile::NoError;
    file.close();
    if (!written) {
        QFile::remove(part);
        return backupFails(error, QT_TRANSLATE_NOOP("SettingsBackup", "Could not finish the backup. Is the disk full?"));
    }
    // QFile::rename does not overwrite, so an archive that took this name in the meantime stays
    // and this backup fails.
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        return backupFails(error, QT_TRANSLATE_NOOP("SettingsBackup", "Could not save the backup."));
    }
    if (archivePath)
        *archivePath = path;
    return true;
}

void pruneBackups(const QString &backupsDir, int keep)
{
    const QDir folder(backupsDir);
    // Names begin with the time from year down to second, so sorting by name puts the oldest
    // first.
    const QStringList archives = folder.entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    // With 5 archives and keep at 3, indexes 0 and 1 go. With no more archives than keep, the loop
    // does not run.
    for (int i = 0; i < archives.size() - keep; ++i)
        QFile::remove(folder.filePath(archives.at(i)));
}
