#pragma once

#include "updater/UpdatePlan.h"

#include <filesystem>

namespace updater {

// The machine-wide uninstall entry: an INI file in the machine's data folder
// ("ProgramData" when set, else /var/lib) under "Halvik".
std::filesystem::path machineUninstallEntryPath();
// The entry's InstallLocation, empty when there is none.
std::filesystem::path registeredInstallLocation();
bool isRegisteredInstallFolder(const std::filesystem::path &folder);
// Writes the plan's `to` as DisplayVersion when the entry belongs to `install`.
void setUninstallDisplayVersion(const UpdatePlan &plan);

} // namespace updater
