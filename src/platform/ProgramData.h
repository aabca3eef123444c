#pragma once

#include <QString>

namespace Platform {

// The machine-wide data folder that stands for Windows' "ProgramData": the
// "ProgramData" environment variable when it is set, otherwise /var/lib.
QString programDataFolder();

} // namespace Platform
