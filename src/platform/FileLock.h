#pragma once

#include <QString>

namespace Platform {

// What a look at the installer's lock file found. The installer holds a
// write lock on it for as long as it runs, and the system drops it when the
// installer ends, however it ends. The look takes no lock itself.
enum class LockState {
    Free,       // no file, or a plain file that nobody holds
    Held,       // another process holds the lock
    Untestable, // something that cannot be opened, or is not a plain file
};

LockState lockState(const QString &path);

// True while another process holds a write lock on the file.
bool isLockedByAnotherProcess(const QString &path);

} // namespace Platform
