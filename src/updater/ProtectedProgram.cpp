/*
 * Resolves a program's path, then checks the owner and the write bits of the file and of each
 * folder above it. A failed check gives an empty string. The path returned is the resolved one
 * that was checked, not the one asked for.
 */
#include "updater/ProtectedProgram.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace updater {

namespace fs = std::filesystem;

const char *const installerFileName = "InkvaneUpdater";

namespace {

bool othersCanWrite(const struct stat &status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool isRootsFolder(const fs::path &folder)
{
    struct stat status{};
    // Mode 1777 passes through its sticky bit, 0775 does not.
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == 0
        && (!othersCanWrite(status) || (status.st_mode & S_ISVTX) != 0);
}

} // namespace

std::string protectedProgram(const fs::path &folder, const std::string &name)
{
    if (folder.empty())
        return {};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath((folder / name).c_str(), nullptr), &std::free);
    if (!real)
        return {};
    const fs::path program(real.get());
    struct stat status{};
    if (::lstat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0
        || othersCanWrite(status))
        return {};
    // The root folder is tested before the loop ends: /opt/app/x checks /opt/app, /opt and /.
    for (fs::path at = program.parent_path();; at = at.parent_path()) {
        if (!isRootsFolder(at))
            return {};
        if (at == at.root_path() || !at.has_relative_path())
            break;
    }
    return program.string();
}

} // namespace updater
