/*
 * Reads and rewrites the machine's uninstall entry as a list of lines, of which only the [General]
 * section is interpreted. Each lookup reads the file afresh, and nothing is kept between calls. A
 * version is written only after the plan's folder has matched the registered one; the entry is
 * then rebuilt from its lines, so keys and sections unknown to this code are carried over.
 */
#include "updater/UninstallEntry.h"

#include "updater/FolderHandle.h"
#include "updater/RelativeName.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace updater {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> readEntryLines()
{
    // A file that cannot be opened gives no lines, which reads as no registration. Carriage
    // returns are dropped here, so a rewritten entry has plain line feeds.
    std::vector<std::string> lines;
    std::ifstream in(machineUninstallEntryPath());
    std::string line;
    while (in.is_open() && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool sameFolder(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    if (!fs::is_directory(a, error) || !fs::is_directory(b, error))
        return false;
    // Compares the folders themselves, not their spelling, so a path through a link matches its
    // target.
    const bool same = fs::equivalent(a, b, error);
    return same && !error;
}

} // namespace

fs::path machineUninstallEntryPath()
{
    const char *programData = std::getenv("ProgramData");
    const fs::path base = programData && *programData ? fs::path(programData) : fs::path("/var/lib");
    return base / "Halvik" / "inkvane-uninstall.ini";
}

fs::path registeredInstallLocation()
{
    bool general = false;
    for (const std::string &raw : readEntryLines()) {
        const std::string line = trim(raw);
        if (!line.empty() && line[0] == '[') {
            general = line == "[General]";
            continue;
        }
        const std::size_t equals = line.find('=');
        // The first match wins, and only the first "=" splits, so a path may contain one.
        if (general && equals != std::string::npos && trim(line.substr(0, equals)) == "InstallLocation")
            return pathFromUtf8(trim(line.substr(equals + 1)));
    }
    return {};
}

bool isRegisteredInstallFolder(const fs::path &folder)
{
    const fs::path registered = registeredInstallLocation();
    return !registered.empty() && sameFolder(registered, folder);
}

void setUninstallDisplayVersion(const UpdatePlan &plan)
{
    // The version comes from the account's plan and is written with root's
    // rights: a byte below 32 (a carriage return, which other readers of the
    // entry take for a line end) could add a key of its own.
    if (plan.to != printableName(plan.to) || !isRegisteredInstallFolder(plan.install))
        return;
    std::vector<std::string> lines = readEntryLines();
    bool general = false;
    bool written = false;
    // Stays at the end of the list when no other section follows [General].
    std::size_t endOfGeneral = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trim(lines[i]);
        if (!line.empty() && line[0] == '[') {
            // With the lines [General], InstallLocation=/x and [Other] the index is 2, so a new
            // key lands just before [Other]; appended at the end it would belong to [Other].
            if (general && !written)
                endOfGeneral = i;
            general = line == "[General]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (general && equals != std::string::npos && trim(line.substr(0, equals)) == "DisplayVersion") {
            // The loop goes on after this, so a key repeated in [General] gets the new version in
            // each place.
            lines[i] = "DisplayVersion=" + plan.to;
            written = true;
        }
    }
    if (!written)
        lines.insert(lines.begin() + std::ptrdiff_t(std::min(endOfGeneral, lines.size())), "DisplayVersion=" + plan.to);
    std::string text;
    for (const std::string &line : lines)
        text += line + '\n';
    // Written whole or not at all: the entry also holds the location that
    // every later elevated step is checked against.
    const fs::path path = machineUninstallEntryPath();
    FolderHandle::open(path.parent_path()).replaceWholeFile(path.filename().string(), text);
}

} // namespace updater
