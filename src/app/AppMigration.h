#pragma once

#include <QString>
#include <QStringList>

namespace AppMigration {

// The uncached choice behind sharedDataFolder(): tries "<base>/Halvik/Inkvane"
// and falls back to the per-user application data folder.
QString chooseSharedDataFolder(const QString &programDataBase);

// Copies fileName from oldFolder into newFolder when it is missing there and
// returns its path in newFolder, always. An existing target is never replaced.
QString migrateLegacyFile(const QString &fileName, const QString &newFolder,
                          const QString &oldFolder);

// Copies the "*.ivp" files of sourceFolder that targetFolder lacks. False when
// any copy failed or the target cannot be made.
bool copyLegacyPresets(const QString &sourceFolder, const QString &targetFolder,
                       QStringList *copied = nullptr, QStringList *failed = nullptr);

// The start-up migration: presets once into the user's folder, the settings
// format check and the running version.
void migrateSettings(const QString &legacyPresetFolder, const QString &userPresetFolder);

// The settings format this program writes and reads.
constexpr int settingsFormat = 1;

} // namespace AppMigration
