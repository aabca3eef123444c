#pragma once

#include <filesystem>
#include <string>

namespace updater {

// The installer's own file name in the program folder.
extern const char *const installerFileName;

// The real path of `folder`/`name`, links resolved, when that file and every
// folder on its real path belong to root and no one else can write to them;
// empty otherwise. Only such a program may be run with administrator rights:
// a program, or a folder on its way, that another account can change could
// be replaced between the look and the approval. A root-owned folder with
// the sticky bit counts as safe, as no other account can rename what root
// owns in it.
std::string protectedProgram(const std::filesystem::path &folder, const std::string &name);

} // namespace updater
