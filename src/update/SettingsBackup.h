#pragma once

#include <QString>

// A ZIP archive of the user's settings and plot-property presets, written
// before an update changes the program. One archive per call, named after
// the time it was made and the version being left; the program never reads
// them back.
bool backupSettings(const QString &backupsDir, const QString &presetsDir, const QString &fromVersion,
                    const QString &toVersion, QString *archivePath, QString *error);
// Deletes all but the newest `keep` "*.zip" files of the folder.
void pruneBackups(const QString &backupsDir, int keep);
