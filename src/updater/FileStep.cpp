#include "updater/FileStep.h"

#include <cerrno>
#include <set>
#include <thread>

#include <time.h>

#ifdef INKVANE_UPDATER_JOURNAL_HOOK
// Test builds only: crash points after every journal line, every restore of
// a roll-back, and while a temporary copy exists.
void inkvaneUpdaterJournalHook();
void inkvaneUpdaterRestoreHook();
void inkvaneUpdaterPendingCopyHook(const std::filesystem::path &pending, const std::filesystem::path &target);
#endif

namespace updater {

namespace fs = std::filesystem;

namespace {

constexpr int applyTries = 40;
constexpr int rollbackTries = 20;
constexpr int retryPauseMs = 250;

void retryPause()
{
    timespec wanted{0, long(retryPauseMs) * 1000000L};
    timespec left{};
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR)
        wanted = left;
}

fs::path under(const fs::path &folder, const std::string &name)
{
    return folder / pathFromUtf8(name);
}

bool pathExists(const fs::path &path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::exists(status);
}

// A failed try, or a thrown file-system error, is followed by a pause.
template<typename Try>
bool retry(int tries, Try attempt)
{
    for (int i = 0; i < tries; ++i) {
        bool ok = false;
        try {
            ok = attempt();
        } catch (const fs::filesystem_error &) {
            ok = false;
        }
        if (ok)
            return true;
        if (i + 1 < tries)
            retryPause();
    }
    return false;
}

// The names of `new` once each, in plan order: a name listed twice must not
// be backed up a second time over its first (old) backup.
std::vector<std::string> uniqueNames(const std::vector<std::string> &names)
{
    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const std::string &name : names) {
        if (seen.insert(name).second)
            result.push_back(name);
    }
    return result;
}

} // namespace

bool isSafeRelativePath(const std::string &name)
{
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() > 1 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == ".." || part.find('\\') != std::string::npos || part.find('\n') != std::string::npos)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

fs::path pendingCopyPath(const fs::path &target)
{
    fs::path copy = target;
    copy += ".inkvane-new";
    return copy;
}

bool replaceFile(const fs::path &source, const fs::path &target)
{
    std::error_code error;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), error);
    const fs::path pending = pendingCopyPath(target);
    fs::remove(pending, error);
    if (!fs::copy_file(source, pending, fs::copy_options::none, error)) {
        fs::remove(pending, error);
        return false;
    }
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    inkvaneUpdaterPendingCopyHook(pending, target);
#endif
    fs::rename(pending, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(target, ignored);
        error.clear();
        fs::rename(pending, target, error);
        if (error) {
            fs::remove(pending, ignored);
            return false;
        }
    }
    return true;
}

std::vector<std::string> readJournal(const fs::path &journalPath)
{
    std::vector<std::string> lines;
    std::ifstream in(journalPath);
    std::string line;
    while (in.is_open() && std::getline(in, line)) {
        line = trim(line);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

void writeJournalLine(std::ofstream &journal, const std::string &tag, const std::string &name)
{
    journal << tag;
    if (!name.empty())
        journal << ' ' << name;
    journal << '\n';
    journal.flush();
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    inkvaneUpdaterJournalHook();
#endif
}

bool backupFile(FileStepContext &context, const std::string &name)
{
    const fs::path installed = under(context.plan.install, name);
    if (pathExists(installed)) {
        const fs::path backup = under(context.plan.backup, name);
        if (!retry(applyTries, [&] { return replaceFile(installed, backup); })) {
            context.message = "could not back up " + name;
            return false;
        }
        writeJournalLine(context.journal, "B", name);
    } else {
        writeJournalLine(context.journal, "A", name);
    }
    return true;
}

bool applyFiles(const UpdatePlan &plan, std::string &message)
{
    std::error_code error;
    fs::create_directories(plan.backup, error);
    if (plan.journal.has_parent_path())
        fs::create_directories(plan.journal.parent_path(), error);
    std::ofstream journal(plan.journal, std::ios::out | std::ios::trunc);
    if (!journal.is_open()) {
        message = "cannot write the journal";
        return false;
    }
    writeJournalLine(journal, "BEGIN");

    for (const std::vector<std::string> *list : {&plan.newFiles, &plan.oldFiles}) {
        for (const std::string &name : *list) {
            if (!isSafeRelativePath(name)) {
                message = "unsafe file name in the plan: " + name;
                return false;
            }
        }
    }
    for (const std::string &name : plan.newFiles) {
        std::error_code stateError;
        if (!fs::is_regular_file(under(plan.stage, name), stateError)) {
            message = "a new file is missing from the download: " + name;
            return false;
        }
    }

    FileStepContext context{plan, {}, message, journal};
    const std::vector<std::string> newNames = uniqueNames(plan.newFiles);
    for (const std::string &name : newNames) {
        const fs::path target = under(plan.install, name);
        std::vector<fs::path> missing;
        for (fs::path folder = target.parent_path(); !folder.empty() && folder != plan.install;
             folder = folder.parent_path()) {
            std::error_code stateError;
            const bool exists = fs::exists(folder, stateError);
            if (exists && !stateError)
                break;
            missing.push_back(folder);
            if (folder == folder.parent_path())
                break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            writeJournalLine(journal, "M", it->lexically_relative(plan.install).generic_string());
            std::error_code createError;
            fs::create_directory(*it, createError);
        }
        if (!backupFile(context, name))
            return false;
        const fs::path staged = under(plan.stage, name);
        if (!retry(applyTries, [&] { return replaceFile(staged, target); })) {
            message = "could not replace " + name;
            return false;
        }
        writeJournalLine(journal, "R", name);
    }

    const std::set<std::string> newSet(plan.newFiles.begin(), plan.newFiles.end());
    for (const std::string &name : uniqueNames(plan.oldFiles)) {
        if (newSet.count(name) || !pathExists(under(plan.install, name)))
            continue;
        if (!backupFile(context, name))
            return false;
        const fs::path target = under(plan.install, name);
        if (!retry(applyTries, [&] {
                std::error_code removeError;
                fs::remove(target, removeError);
                return !removeError && !pathExists(target);
            })) {
            message = "could not remove " + name;
            return false;
        }
        writeJournalLine(journal, "D", name);
    }
    writeJournalLine(journal, "APPLIED");
    return true;
}

void rollbackFiles(const UpdatePlan &plan)
{
    const std::vector<std::string> lines = readJournal(plan.journal);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string &line = *it;
        if (line.size() <= 2 || line[1] != ' ')
            continue;
        const char tag = line[0];
        const std::string name = line.substr(2);
        if (!isSafeRelativePath(name))
            continue;
        const fs::path target = under(plan.install, name);
        if (tag == 'B') {
            const fs::path backup = under(plan.backup, name);
            retry(rollbackTries, [&] { return replaceFile(backup, target); });
        } else if (tag == 'A') {
            for (int i = 0; i < rollbackTries; ++i) {
                std::error_code error;
                const fs::file_status status = fs::symlink_status(target, error);
                if (error || !fs::exists(status))
                    break;
                if (fs::remove(target, error) && !error)
                    break;
                retryPause();
            }
            std::error_code ignored;
            fs::remove(pendingCopyPath(target), ignored);
        } else if (tag == 'M') {
            for (fs::path folder = target; !folder.empty() && folder != plan.install; folder = folder.parent_path()) {
                std::error_code error;
                if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) || error)
                    break;
                fs::remove(folder, error);
                if (folder == folder.parent_path())
                    break;
            }
        }
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
        if (tag == 'B' || tag == 'A' || tag == 'M')
            inkvaneUpdaterRestoreHook();
#endif
    }
    for (const std::string &name : plan.newFiles) {
        if (!isSafeRelativePath(name))
            continue;
        std::error_code ignored;
        fs::remove(pendingCopyPath(under(plan.install, name)), ignored);
    }
    std::ofstream journal(plan.journal, std::ios::out | std::ios::app);
    if (journal.is_open())
        writeJournalLine(journal, "ROLLEDBACK");
}

bool installFolderWritable(const UpdatePlan &plan)
{
    std::error_code error;
    if (!fs::is_directory(plan.install, error))
        return false;
    const fs::path probe = plan.install / ".inkvane-write-test";
    std::ofstream out(probe, std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.close();
    fs::remove(probe, error);
    return true;
}

bool runFileStep(const Platform &platform, const UpdatePlan &plan, const std::string &planPath, bool apply,
                 std::string &message)
{
    if (installFolderWritable(plan)) {
        if (apply)
            return applyFiles(plan, message);
        rollbackFiles(plan);
        return true;
    }
    if (platform.runElevated) {
        const int code = platform.runElevated(apply ? "--apply-files" : "--rollback-files", planPath);
        if (code != 0) {
            message = "the file step was not allowed or failed";
            return false;
        }
        return true;
    }
    message = "the Inkvane folder cannot be written to by this account";
    return false;
}

} // namespace updater
