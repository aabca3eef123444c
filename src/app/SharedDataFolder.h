#pragma once

#include <QString>

// The machine-wide data folder (machine profiles, the controller's address),
// chosen once per process: "<ProgramData>/Halvik/Inkvane" when it can be
// written, otherwise the per-user application data folder.
QString sharedDataFolder();

// The path of a data file in the shared data folder; a file still missing
// there is first copied from the program folder.
QString dataFilePath(const QString &fileName);
