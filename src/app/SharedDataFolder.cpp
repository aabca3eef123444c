/*
 * Resolves data file names against one folder that stays the same for the life of the process.
 */
#include "app/SharedDataFolder.h"

#include "app/AppMigration.h"
#include "platform/ProgramData.h"

#include <QCoreApplication>

QString sharedDataFolder()
{
    // Chosen once per process (thread-safe static initialisation).
    static const QString folder = AppMigration::chooseSharedDataFolder(Platform::programDataFolder());
    return folder;
}

QString dataFilePath(const QString &fileName)
{
    // Runs on every call; applicationDirPath() needs the application object to exist already.
    return AppMigration::migrateLegacyFile(fileName, sharedDataFolder(),
                                           QCoreApplication::applicationDirPath());
}
