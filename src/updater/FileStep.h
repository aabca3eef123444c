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
// `planFolder`, when given, is the one folder that holds the stage, the
// backup and the journal: an elevated step takes them by name from the
// folder it checked, never again by path.
bool applyFiles(const UpdatePlan &plan, std::string &message, const FolderHandle *planFolder = nullptr);
void rollbackFiles(const UpdatePlan &plan, const FolderHandle *planFolder = nullptr);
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
