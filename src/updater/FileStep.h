#pragma once

#include "updater/FolderHandle.h"
#include "updater/Platform.h"
#include "updater/UpdatePlan.h"

#include <filesystem>
#include <string>
#include <vector>

namespace updater {

class Journal;

// What backing up one file needs while the apply runs.
struct FileStepContext
{
    const UpdatePlan &plan;
    const FolderHandle &install;
    const FolderHandle &backup;
    std::string &message;
    Journal &journal;
};

// How one change of the file step went. A refused change met a link where a
// file or folder belongs: trying again cannot help, and nothing was read or
// written through it.
struct FileChange
{
    enum Outcome { Done, Failed, Refused };
    Outcome outcome = Failed;
    std::filesystem::path link;
};

bool isSafeRelativePath(const std::string &name);
// Puts a copy of `from`/name at `to`/name by way of a temporary copy beside
// the target; missing folders on the target's way are made.
FileChange replaceFile(const FolderHandle &from, const FolderHandle &to, const std::string &name);
std::vector<std::string> readJournal(const std::filesystem::path &journalPath);

bool backupFile(FileStepContext &context, const std::string &name);
// The folders that an elevated step checked, held open: it takes the stage,
// the backup and the journal by name from the plan's folder and works in the
// program folder that it held up against the registered one, never again by
// the paths that the plan gives.
struct CheckedFolders
{
    const FolderHandle &plan;
    const FolderHandle &install;
};

bool applyFiles(const UpdatePlan &plan, std::string &message, const CheckedFolders *checked = nullptr);
void rollbackFiles(const UpdatePlan &plan, const CheckedFolders *checked = nullptr);
bool installFolderWritable(const UpdatePlan &plan);
// True when `path` names an entry directly inside `folder` (an elevated step
// takes the stage, the backup and the journal from there by name).
bool liesDirectlyIn(const std::filesystem::path &path, const FolderHandle &folder);
void appendToJournal(const UpdatePlan &plan, const std::string &tag);
// The write test's file, when a killed run left it in the program folder.
void removeWriteProbe(const UpdatePlan &plan);
// Removes the backup and the staging folder with everything in them.
void removeBackupAndStage(const UpdatePlan &plan);
bool runFileStep(const Platform &platform, const UpdatePlan &plan, const std::string &planPath, bool apply,
                 std::string &message);

} // namespace updater
