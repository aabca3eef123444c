/*
 * Carries files and settings from older locations into the current ones at start-up and picks a
 * writable data folder. Copies never replace a file that already exists at the destination, so
 * each step can run again after a partial failure. migrateSettings ties the preset copy to a
 * stored flag, then compares the stored settings format with the one this program knows. Problems
 * are logged as warnings and start-up goes on.
 */
#include "app/AppMigration.h"

#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace AppMigration {

namespace {

// A write test that cannot be redirected: a fresh, exclusively created file
// with a unique name, removed again when the test is done.
bool canWriteIn(const QString &folder)
{
    // open() replaces the XXXXXX with a unique suffix and creates the file; the destructor removes
    // it on return.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".inkvane-write-test-XXXXXX")));
    return probe.open();
}

} // namespace

QString chooseSharedDataFolder(const QString &programDataBase)
{
    const QString candidate = QDir(programDataBase).filePath(QStringLiteral("Halvik/Inkvane"));
    // mkpath also succeeds for a folder that already exists, even one this user cannot write to,
    // hence the separate write test.
    if (QDir().mkpath(candidate) && canWriteIn(candidate))
        return QDir::cleanPath(QDir::fromNativeSeparators(candidate));

    qWarning() << "AppMigration:" << candidate << "is not writable; using the per-user folder";
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(perUser);
    return perUser;
}

QString migrateLegacyFile(const QString &fileName, const QString &newFolder,
                          const QString &oldFolder)
{
    const QString target = QDir(newFolder).filePath(fileName);
    const QString source = QDir(oldFolder).filePath(fileName);
    // The target path is returned whether or not a file is there, so a caller may get the path of
    // a file that does not exist yet.
    if (!QFileInfo::exists(target) && QFileInfo(source).isFile()) {
        // fileName may hold subfolders, and QFile::copy does not create them.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFile::copy(source, target)) {
            // The copy takes over the source's permissions; without the added owner bit a
            // read-only source would give a read-only target.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        } else {
            qWarning() << "AppMigration: could not copy" << source << "to" << target;
        }
    }
    return target;
}

bool copyLegacyPresets(const QString &sourceFolder, const QString &targetFolder,
                       QStringList *copied, QStringList *failed)
{
    // An empty path would make QDir mean the current directory, and presets would be taken from
    // there. Having nothing to copy counts as success here and in the next two checks.
    if (sourceFolder.isEmpty())
        return true;
    const QDir source(sourceFolder);
    if (!source.exists())
        return true;
    const QStringList presets = source.entryList({QStringLiteral("*.ivp")}, QDir::Files, QDir::Name);
    if (presets.isEmpty())
        return true;

    const QDir target(targetFolder);
    // The target folder is created only once there is a preset to copy. If that fails, every
    // preset is reported as failed.
    if (!QDir().mkpath(targetFolder)) {
        qWarning() << "AppMigration: cannot create" << targetFolder;
        if (failed)
            *failed << presets;
        return false;
    }

    bool allCopied = true;
    for (const QString &name : presets) {
        const QString destination = target.filePath(name);
        // A preset already present is neither copied nor failed, so it appears in neither list.
        if (QFileInfo::exists(destination))
            continue;
        if (QFile::copy(source.filePath(name), destination)) {
            // Presets keep the permissions they had in the program folder.
            // The "user" flags describe the current user's access and would
            // turn into owner bits when set, so only the stored bits are copied.
            const QFileDevice::Permissions userBits =
                QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
            QFile::setPermissions(destination, QFile::permissions(source.filePath(name)) & ~userBits);
            if (copied)
                copied->append(name);
        } else {
            qWarning() << "AppMigration: could not copy preset" << name << "to" << targetFolder;
            if (failed)
                failed->append(name);
            // One failure does not stop the loop; the remaining presets are still tried.
            allCopied = false;
        }
    }
    return allCopied;
}

void migrateSettings(const QString &legacyPresetFolder, const QString &userPresetFolder)
{
    if (!AppSettings::presetsMigrated()) {
        // The comparison is textual after cleaning, so "a/../b" equals "b". For equal folders the
        // flag stays unset, and the check is repeated at the next start.
        const bool sameFolder = QDir::cleanPath(legacyPresetFolder) == QDir::cleanPath(userPresetFolder);
        if (!sameFolder) {
            QStringList copied;
            // The flag is set only after complete success. Otherwise the next start tries again,
            // and presets copied earlier are skipped because they exist.
            if (copyLegacyPresets(legacyPresetFolder, userPresetFolder, &copied)) {
                AppSettings::setPresetsMigrated(true);
                if (!copied.isEmpty())
                    qInfo() << "AppMigration: copied" << copied.size() << "preset(s) to" << userPresetFolder;
            }
        }
    }

    const int stored = AppSettings::settingsFormat();
    // A newer format number is left in place, so the newer program still finds its own mark. Older
    // values, including the 0 of fresh settings, are raised to the current format.
    if (stored > settingsFormat) {
        qWarning().nospace() << "AppMigration: settings were saved by a newer Inkvane (format "
                             << stored << ", this one reads " << settingsFormat << ")";
    } else {
        AppSettings::setSettingsFormat(settingsFormat);
    }

    AppSettings::setLastRunVersion(QCoreApplication::applicationVersion());
}

} // namespace AppMigration
