#pragma once

#include "updater/JournalBound.h"

#include <filesystem>
#include <string>
#include <vector>

namespace updater {

class FolderHandle;

// What the application's plan file asks the installer to do.
struct UpdatePlan
{
    std::filesystem::path install;
    std::filesystem::path stage;
    std::filesystem::path backup;
    std::filesystem::path journal;
    std::filesystem::path result;
    std::filesystem::path marker;
    std::filesystem::path log;
    std::string exe;
    std::string from;
    std::string to;
    int pid = 0;
    int exitWait = 60;
    int markerWait = 45;
    std::vector<std::string> newFiles;
    std::vector<std::string> oldFiles;
};

std::string trim(const std::string &text);
std::filesystem::path pathFromUtf8(const std::string &text);
std::string pathToUtf8(const std::filesystem::path &path);

// The bound of the journal that the plan's file step may write
// (JournalBound), over the plan's names: it lives no longer than the plan.
JournalBound journalBound(const UpdatePlan &plan);
// The size that the plan's journal is read within.
std::size_t journalSizeLimit(const UpdatePlan &plan);

// Fills the plan from the file; the plan is changed only when the whole file
// was read and is complete.
bool readPlan(const std::filesystem::path &planPath, UpdatePlan &plan, std::string &message);
// As above, the file opened by name inside the folder and never through a link.
bool readPlan(const FolderHandle &folder, const std::string &name, UpdatePlan &plan, std::string &message);
// The single-valued keys of the plan's first lines (planHeadLimit), for a job
// whose plan cannot be read whole: enough to write its result and start the
// old program again. True when `install` and `exe` were found; the lists stay
// empty.
bool readPlanHead(const std::filesystem::path &planPath, UpdatePlan &plan);
// Replaces the result file as a whole: a temporary file beside it, put on
// the disk, then renamed over it, so that a reader finds the old result or
// the new one, never a part. A failed try is made once more. True when there
// is no result path or the result is in place; else false with `error` set.
bool writeResult(const UpdatePlan &plan, const std::string &status, const std::string &reason, int *error = nullptr);
// The value of the result file's first line of `key`, empty when there is
// none.
std::string readResultValue(const UpdatePlan &plan, const std::string &key);
// The status of the result file, empty when there is none.
std::string readResultStatus(const UpdatePlan &plan);
// True when something stands at the result path.
bool resultFileExists(const UpdatePlan &plan);

} // namespace updater
