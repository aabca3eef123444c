#pragma once

#include "updater/Platform.h"
#include "updater/UpdatePlan.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace updater {

// What backing up one file needs while the apply runs.
struct FileStepContext
{
    const UpdatePlan &plan;
    std::error_code error;
    std::string &message;
    std::ofstream &journal;
};

bool isSafeRelativePath(const std::string &name);
std::filesystem::path pendingCopyPath(const std::filesystem::path &target);
bool replaceFile(const std::filesystem::path &source, const std::filesystem::path &target);
std::vector<std::string> readJournal(const std::filesystem::path &journalPath);
void writeJournalLine(std::ofstream &journal, const std::string &tag, const std::string &name = std::string());

bool backupFile(FileStepContext &context, const std::string &name);
bool applyFiles(const UpdatePlan &plan, std::string &message);
void rollbackFiles(const UpdatePlan &plan);
bool installFolderWritable(const UpdatePlan &plan);
bool runFileStep(const Platform &platform, const UpdatePlan &plan, const std::string &planPath, bool apply,
                 std::string &message);

} // namespace updater
