#pragma once

#include <QString>

namespace Platform {

// True while another process holds a write lock on the file: the installer
// holds one on its lock file for as long as it runs, and the system drops it
// when the installer ends, however it ends. The test takes no lock itself.
bool isLockedByAnotherProcess(const QString &path);

} // namespace Platform
