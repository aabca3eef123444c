#pragma once

#include "updater/FolderHandle.h"
#include "updater/Journal.h"
#include "updater/Platform.h"
#include "updater/UpdatePlan.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace updater {

// How a file step ended, with the sentence that says why when it did not
// end well.
struct StepResult
{
    enum End {
        Done,
        // The apply stopped; its journal tells what to undo.
        Failed,
        // A journal line could not be put on the disk; the step stopped
        // before its next change.
        NotRecorded,
        // No administrator rights: the prompt was declined, or there is no
        // way to ask for them. Nothing was run with them.
        NotAllowed,
        // The program folder's installer may not be run with administrator
        // rights; nothing was run with them.
        NotProtected,
        // A roll-back left files that are still the new version; the journal
        // stays open for the next try.
        Incomplete,
    };

    End end = Failed;
    std::string message;

    explicit operator bool() const { return end == Done; }
};

// The time that one file step may give to trying changes again. Only a
// change that failed for a reason that can pass (a file in use, a call cut
// short, the disk or a table of the system full for a moment) is tried
// again; any other failure (a file that is missing, an access refused) is
// known at the first try. The pauses and the tries after them are counted
// for the step as a whole, so that a step of many such changes ends in a
// bounded time, its later changes each tried once.
class RetryBudget
{
public:
    // True, once a pause is over, when a change that failed with `error`
    // is to be tried again.
    bool pauseBeforeRetry(int error);
    // Counts the time that a change tried again took.
    void spend(std::chrono::steady_clock::duration took) { m_spent += took; }

private:
    std::chrono::steady_clock::duration m_spent{};
};

// What backing up one file needs while the apply runs.
struct FileStepContext
{
    const UpdatePlan &plan;
    const FolderHandle &install;
    const FolderHandle &backup;
    StepResult &result;
    Journal &journal;
    // Names the step's scratch files (pendingName); the journal holds it.
    const std::string &token;
    RetryBudget &retries;
};

// How one change of the file step went. A refused change met a link where a
// file or folder belongs (or, in another account's folder, a file with a
// second name): trying again cannot help, and nothing was read or written
// through it.
struct FileChange
{
    enum Outcome { Done, Failed, Refused };
    Outcome outcome = Failed;
    std::filesystem::path link;
    int error = 0;
};

// True when the name can be brought to its one form (RelativeName.h).
bool isSafeRelativePath(const std::string &name);
// Puts a copy of `from`/name at `to`/name by way of a temporary copy beside
// the target, named by `token` (pendingName); missing folders on the
// target's way are made. The copy is on the disk, and its folder's entry
// too, when this returns Done.
FileChange replaceFile(const FolderHandle &from, const FolderHandle &to, const std::string &name,
                       const std::string &token);
// The plan's journal, read within the bound that the plan gives it.
Journal::Contents loadJournal(const UpdatePlan &plan);
// The state of the plan's journal entry.
Journal::Stamp journalStamp(const UpdatePlan &plan);

// The name of the temporary copy of the file `leaf`, in the same folder so
// that the rename that puts it in place stays within one file system: the
// leaf, a suffix that holds a backslash, which no name of a plan can hold,
// and the step's scratch token, which the journal records, so that no file
// of the old program is taken for one. A leaf near the longest that a folder
// takes is cut, at a whole character, to leave room for the suffix.
std::string pendingName(const std::string &leaf, const std::string &token);

// Backs up one installed file (its name in its one form) and writes its "B"
// or "A" line; on a failure `context.result` says why.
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

StepResult applyFiles(const UpdatePlan &plan, const CheckedFolders *checked = nullptr);
// Puts back what the journal records. Done only when every file is as it was
// before the update; then, and only then, the journal is closed.
StepResult rollbackFiles(const UpdatePlan &plan, const CheckedFolders *checked = nullptr);
// 0 when this account can make a file in the program folder, else the
// error number that the try met (writeTestOfFolder: nothing of the test
// stays in the folder).
int probeInstallFolder(const UpdatePlan &plan);
// True when `path` names an entry directly inside `folder` (an elevated step
// takes the stage, the backup and the journal from there by name).
bool liesDirectlyIn(const std::filesystem::path &path, const FolderHandle &folder);
// Appends a closing line ("END", "ROLLEDBACK"), trying once more when the
// first try fails; true once it is on the disk.
bool appendToJournal(const UpdatePlan &plan, const std::string &tag);
// Removes a journal that records no change, so that no later start takes it
// for an update to recover, and the backup folder, in which it records no
// backup (a step stopped in its first backup copy leaves a part of one).
void removeJournalWithoutChanges(const UpdatePlan &plan);
// Removes a journal that an earlier update closed, before this job's file
// step begins its own: a step that stops before that must not take the
// earlier update's changes for its own and undo them. False when one is
// left that could not be removed.
bool removeEarlierJournal(const UpdatePlan &plan);
// Removes the backup and the staging folder with everything in them.
void removeBackupAndStage(const UpdatePlan &plan);
// Runs the apply (or the roll-back) here when this account can write the
// program folder, else by the program folder's own installer with
// administrator rights. A roll-back whose journal records no change never
// needs them.
StepResult runFileStep(const Platform &platform, const UpdatePlan &plan, const std::string &planPath, bool apply);

// The reason of a roll-back that left these files (names shown as they
// stand) as the new version.
std::string stillNewReason(const std::vector<std::string> &names);
// The same, with the files that the update had removed and that could not
// be put back.
std::string undoneReason(const std::vector<std::string> &stillNew, const std::vector<std::string> &notBack);

} // namespace updater
