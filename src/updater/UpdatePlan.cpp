#include "updater/UpdatePlan.h"

#include "updater/FolderHandle.h"
#include "updater/RelativeName.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

namespace updater {

namespace {

int leadingInteger(const std::string &text)
{
    // strtol stops at the first character that is not part of the number.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > 2147483647L)
        return 2147483647;
    if (value < -2147483647L - 1)
        return -2147483647 - 1;
    return int(value);
}

bool readPlanFrom(std::istream &in, UpdatePlan &plan, std::string &message)
{
    UpdatePlan read = plan;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (key == "install")
            read.install = pathFromUtf8(value);
        else if (key == "stage")
            read.stage = pathFromUtf8(value);
        else if (key == "backup")
            read.backup = pathFromUtf8(value);
        else if (key == "journal")
            read.journal = pathFromUtf8(value);
        else if (key == "result")
            read.result = pathFromUtf8(value);
        else if (key == "marker")
            read.marker = pathFromUtf8(value);
        else if (key == "log")
            read.log = pathFromUtf8(value);
        else if (key == "exe")
            read.exe = value;
        else if (key == "from")
            read.from = value;
        else if (key == "to")
            read.to = value;
        else if (key == "pid")
            read.pid = leadingInteger(value);
        else if (key == "exitWait")
            read.exitWait = leadingInteger(value);
        else if (key == "markerWait")
            read.markerWait = leadingInteger(value);
        else if (key == "new")
            read.newFiles.push_back(value);
        else if (key == "old")
            read.oldFiles.push_back(value);
    }
    if (read.install.empty() || read.stage.empty() || read.backup.empty() || read.journal.empty() || read.exe.empty()) {
        message = "the plan file is incomplete";
        return false;
    }
    plan = read;
    return true;
}

} // namespace

std::string trim(const std::string &text)
{
    const char *blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::filesystem::path pathFromUtf8(const std::string &text)
{
    // The file system takes UTF-8 bytes as they stand on this platform.
    return std::filesystem::path(text);
}

std::string pathToUtf8(const std::filesystem::path &path)
{
    return path.generic_string();
}

bool readPlan(const std::filesystem::path &planPath, UpdatePlan &plan, std::string &message)
{
    std::string text;
    if (!FolderHandle::readFileAt(planPath, text, planSizeLimit)) {
        message = "cannot open the plan file";
        return false;
    }
    std::istringstream in(text);
    return readPlanFrom(in, plan, message);
}

bool readPlan(const FolderHandle &folder, const std::string &name, UpdatePlan &plan, std::string &message)
{
    std::string text;
    if (!folder.readFile(name, text, planSizeLimit)) {
        message = "cannot open the plan file";
        return false;
    }
    std::istringstream in(text);
    return readPlanFrom(in, plan, message);
}

bool writeResult(const UpdatePlan &plan, const std::string &status, const std::string &reason, int *error)
{
    if (plan.result.empty())
        return true;
    std::error_code ignored;
    if (plan.result.has_parent_path())
        std::filesystem::create_directories(plan.result.parent_path(), ignored);
    const FolderHandle folder = FolderHandle::open(plan.result.parent_path());
    const std::string name = plan.result.filename().string();
    // The file is read line by line: a reason holds no line end of its own.
    const std::string text = "status=" + status + "\nfrom=" + printableName(plan.from) + "\nto="
        + printableName(plan.to) + "\nreason=" + printableName(reason) + "\n";
    int failure = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        failure = folder.replaceWholeFile(name, text);
        if (failure == 0)
            return true;
    }
    if (error)
        *error = failure;
    return false;
}

std::string readResultStatus(const UpdatePlan &plan)
{
    std::string text;
    if (plan.result.empty() || !FolderHandle::readFileAt(plan.result, text, planSizeLimit))
        return {};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.rfind("status=", 0) == 0)
            return line.substr(7);
    }
    return {};
}

bool resultFileExists(const UpdatePlan &plan)
{
    std::error_code error;
    return !plan.result.empty() && std::filesystem::exists(std::filesystem::symlink_status(plan.result, error));
}

} // namespace updater
